// KRN frame encoder: key-frame payloads, and inter frames by motion search and codebook.
#include "codecs/krn/krn_encoder.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <map>

#include "codecs/krn/krn_internal.h"

namespace kinemor {
namespace {

// Turns 8-bit palettised pictures into KRN chunk payloads. A key frame is a header, the palette
// and the whole picture through KrnPackLz. For an inter frame, InterEncoder first walks the 4x4
// blocks in row order, choosing a motion vector or a codebook entry for each and collecting the
// tables, then writes header, vectors, codebook and block indices. The two stages stay apart
// because an index depends on the final table sizes. KrnEncodeFrame tries the inter form first and
// falls back to a key frame; an empty payload signals failure throughout.
constexpr int32_t kMaxCount = 65535;  // V, F and Q are 16-bit fields
constexpr int32_t kMaxVector = 511;   // 10-bit two's complement: -512 to 511

void PutU16(std::vector<uint8_t>* out, int32_t v) {
  out->push_back(static_cast<uint8_t>(v));
  out->push_back(static_cast<uint8_t>(v >> 8));
}

// LSB-first bit string: field bits go to the lowest free bit of the last byte.
class BitPacker {
 public:
  explicit BitPacker(std::vector<uint8_t>* out) : out_(out) {}
  // Fewer than 8 bits wait between calls, so a field of up to 32 bits fits the accumulator.
  // Example: 0x3FF then 1, both 10 bits wide, emit 0xFF, then 0x07 with four zero bits left
  // waiting.
  void Put(uint32_t value, int32_t width) {
    acc_ |= static_cast<uint64_t>(value & ((uint64_t{1} << width) - 1)) << bits_;
    bits_ += width;
    while (bits_ >= 8) {
      out_->push_back(static_cast<uint8_t>(acc_));
      acc_ >>= 8;
      bits_ -= 8;
    }
  }
  // Pads the last partial byte with zero bits. Must run before anything else is appended to the
  // same vector, or the waiting bits would land after it.
  void Flush() {
    if (bits_ > 0) out_->push_back(static_cast<uint8_t>(acc_));
    acc_ = 0;
    bits_ = 0;
  }

 private:
  std::vector<uint8_t>* out_;
  uint64_t acc_ = 0;
  int32_t bits_ = 0;
};

using Block = std::array<uint8_t, 16>;

Block ReadBlock(const uint8_t* p, int32_t stride) {
  Block b;
  for (int32_t r = 0; r < 4; ++r) std::memcpy(&b[4 * r], p + static_cast<size_t>(r) * stride, 4);
  return b;
}

bool SameBlock(const uint8_t* p, int32_t stride, const Block& b) {
  for (int32_t r = 0; r < 4; ++r) {
    if (std::memcmp(p + static_cast<size_t>(r) * stride, &b[4 * r], 4) != 0) return false;
  }
  return true;
}

struct Vector {
  int32_t dx, dy;
  // Gives std::map its key order only; it says nothing about which vector is preferred.
  bool operator<(const Vector& o) const { return dx != o.dx ? dx < o.dx : dy < o.dy; }
};

// A block's at most four colours and its map, or false.
bool FourColours(const Block& b, std::array<uint8_t, 4>* colours, uint32_t* map) {
  // Colours are numbered by first appearance. A block with 7 at the top left and 9 elsewhere gives
  // colours 7, 9, 7, 7 and map 0x15555555.
  int32_t n = 0;
  uint32_t m = 0;
  for (int32_t k = 0; k < 16; ++k) {
    int32_t c = 0;
    while (c < n && (*colours)[c] != b[k]) ++c;
    if (c == n) {
      // A fifth distinct colour: colours is already partly filled here, so the caller must ignore
      // it on false.
      if (n == 4) return false;
      (*colours)[n++] = b[k];
    }
    // Pixel k (row-major) at bits 31-2k and 30-2k: the top-left pixel takes
    // the two most significant bits.
    m |= static_cast<uint32_t>(c) << (30 - 2 * k);
  }
  // Unused slots repeat the first colour, so all four bytes written later are defined; the map
  // never selects them.
  for (int32_t c = n; c < 4; ++c) (*colours)[c] = (*colours)[0];
  *map = m;
  return true;
}

class InterEncoder {
 public:
  InterEncoder(int32_t width, int32_t height, const uint8_t* previous, const uint8_t* current,
               const KrnInterOptions& options)
      : w_(width),
        h_(height),
        prev_(previous),
        cur_(current),
        range_(std::clamp(options.searchRange, 0, kMaxVector)),
        recentLimit_(std::max(options.recentVectors, 0)) {}

  // Appends to payload and works once per object, since the tables are members that are not reset.
  // On false neither payload nor stats has been touched.
  bool Encode(std::vector<uint8_t>* payload, KrnInterStats* stats) {
    const int32_t blocksPerRow = w_ / 4;
    const int32_t blockRows = h_ / 4;
    // Per block: kind 0 vector, 1 full block, 2 four-colour block, and the
    // entry within its kind; indices are assigned once the counts are known.
    std::vector<std::pair<uint8_t, int32_t>> choice;
    choice.reserve(static_cast<size_t>(blocksPerRow) * blockRows);
    int32_t motionBlocks = 0;
    for (int32_t by = 0; by < blockRows; ++by) {
      for (int32_t bx = 0; bx < blocksPerRow; ++bx) {
        const int32_t x = 4 * bx;
        const int32_t y = 4 * by;
        const Block block = ReadBlock(cur_ + static_cast<size_t>(y) * w_ + x, w_);
        const int32_t vector = FindVector(x, y, block);
        if (vector >= 0) {
          choice.emplace_back(0, vector);
          ++motionBlocks;
          continue;
        }
        // Blocks with equal content share one entry. The stored pair includes the kind, so a
        // repeat also skips the colour count.
        auto known = entryOf_.find(block);
        if (known != entryOf_.end()) {
          choice.push_back(known->second);
          continue;
        }
        std::array<uint8_t, 4> colours;
        uint32_t map = 0;
        std::pair<uint8_t, int32_t> entry;
        if (FourColours(block, &colours, &map)) {
          entry = {2, static_cast<int32_t>(fourBlocks_.size())};
          fourBlocks_.push_back({colours, map});
        } else {
          entry = {1, static_cast<int32_t>(fullBlocks_.size())};
          fullBlocks_.push_back(block);
        }
        entryOf_.emplace(block, entry);
        choice.push_back(entry);
      }
    }
    const int32_t v = static_cast<int32_t>(vectorList_.size());
    const int32_t f = static_cast<int32_t>(fullBlocks_.size());
    const int32_t q = static_cast<int32_t>(fourBlocks_.size());
    // Checked before the first byte goes out. Use already caps the vectors, but the two block
    // lists grow freely during the walk.
    if (v > kMaxCount || f > kMaxCount || q > kMaxCount) return false;
    // The narrowest width that holds the largest index; at least 1, since a
    // width of 0 carries no indices.
    const uint32_t largest = static_cast<uint32_t>(std::max(v + f + q - 1, 1));
    // Example: 3 vectors, 2 full and 4 four-colour blocks give a largest index of 8, so 4 bits.
    const int32_t indexWidth = static_cast<int32_t>(std::bit_width(largest));

    std::vector<uint8_t>& out = *payload;
    PutU16(&out, v);
    PutU16(&out, f);
    PutU16(&out, q);
    PutU16(&out, indexWidth);
    out.insert(out.end(), 4, 0);
    const size_t vectorStart = out.size();
    BitPacker vectors(&out);
    for (const Vector& vec : vectorList_) {
      // The mask keeps the low ten bits of the two's complement: -1 becomes 0x3FF, which the
      // decoder sign-extends back.
      vectors.Put(static_cast<uint32_t>(vec.dx) & 0x3FF, kKrnVectorBits);
      vectors.Put(static_cast<uint32_t>(vec.dy) & 0x3FF, kKrnVectorBits);
    }
    vectors.Flush();
    // The decoder computes where the codebook starts from the vector count alone, so this area
    // must be exactly KrnVectorAreaBytes(v) long.
    out.resize(vectorStart + static_cast<size_t>(KrnVectorAreaBytes(v)), 0);
    for (const Block& b : fullBlocks_) out.insert(out.end(), b.begin(), b.end());
    for (const auto& [colours, map] : fourBlocks_) {
      out.insert(out.end(), colours.begin(), colours.end());
      // Low byte first, as the decoder reassembles the map.
      for (int32_t i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(map >> (8 * i)));
    }
    BitPacker indices(&out);
    // Vectors come first, then full blocks, then four-colour blocks. With v = 3 and f = 2,
    // four-colour entry 1 gets index 6.
    const int32_t base[3] = {0, v, v + f};
    for (const auto& [kind, entry] : choice) {
      indices.Put(static_cast<uint32_t>(base[kind] + entry), indexWidth);
    }
    indices.Flush();

    if (stats) {
      stats->vectors = v;
      stats->fullBlocks = f;
      stats->fourColourBlocks = q;
      stats->indexWidth = indexWidth;
      stats->motionBlocks = motionBlocks;
      // Counts blocks, not entries, so reuse can make it larger than f + q.
      stats->codebookBlocks = static_cast<int32_t>(choice.size()) - motionBlocks;
    }
    return true;
  }

 private:
  // The whole source block must lie inside the picture: for a vector leading outside, the decoder
  // copies the block in place instead.
  bool Fits(int32_t x, int32_t y, int32_t dx, int32_t dy) const {
    return x + dx >= 0 && y + dy >= 0 && x + dx + 4 <= w_ && y + dy + 4 <= h_;
  }

  bool Matches(int32_t x, int32_t y, int32_t dx, int32_t dy, const Block& block) const {
    return Fits(x, y, dx, dy) &&
           SameBlock(prev_ + static_cast<size_t>(y + dy) * w_ + (x + dx), w_, block);
  }

  // The index of a vector that copies block at (x, y) exactly, or -1. Tried
  // in order: no motion, the vectors chosen most recently, then the search
  // window ring by ring outwards, so that short vectors win.
  int32_t FindVector(int32_t x, int32_t y, const Block& block) {
    if (Matches(x, y, 0, 0, block)) return Use({0, 0});
    // Use reorders recent_, which is harmless here only because vec is passed by value and the
    // loop ends at once.
    for (const Vector& vec : recent_) {
      if (Matches(x, y, vec.dx, vec.dy, block)) return Use(vec);
    }
    for (int32_t ring = 1; ring <= range_; ++ring) {
      for (int32_t dy = -ring; dy <= ring; ++dy) {
        const bool edge = dy == -ring || dy == ring;
        // Top and bottom rows of the ring test every dx, the rows between only the two sides. Ring
        // 2 tests 5 + 2 + 2 + 2 + 5 = 16 positions.
        for (int32_t dx = -ring; dx <= ring; dx += edge ? 1 : 2 * ring) {
          if (Matches(x, y, dx, dy, block)) return Use({dx, dy});
        }
      }
    }
    return -1;
  }

  // The vector's index, adding it when new; -1 when the table is full.
  int32_t Use(Vector vec) {
    auto it = vectorIndex_.find(vec);
    int32_t index;
    if (it != vectorIndex_.end()) {
      index = it->second;
    } else {
      // The caller treats -1 like a failed search, so the block goes to the codebook.
      if (vectorList_.size() >= static_cast<size_t>(kMaxCount)) return -1;
      index = static_cast<int32_t>(vectorList_.size());
      vectorList_.push_back(vec);
      vectorIndex_.emplace(vec, index);
    }
    // Most recent first.
    auto r = std::find_if(recent_.begin(), recent_.end(),
                          [&](const Vector& o) { return o.dx == vec.dx && o.dy == vec.dy; });
    if (r != recent_.end()) recent_.erase(r);
    recent_.insert(recent_.begin(), vec);
    // The list grows by at most one per call, so one removal suffices; a limit of 0 drops the
    // vector just inserted.
    if (recent_.size() > static_cast<size_t>(recentLimit_)) recent_.pop_back();
    return index;
  }

  int32_t w_, h_;
  // Both pictures are borrowed and must stay valid until Encode returns.
  const uint8_t* prev_;
  const uint8_t* cur_;
  int32_t range_;
  int32_t recentLimit_;
  // A vector's position here is its index in the payload; vectorIndex_ maps back to it and must be
  // kept in step.
  std::vector<Vector> vectorList_;
  std::map<Vector, int32_t> vectorIndex_;
  std::vector<Vector> recent_;
  std::vector<Block> fullBlocks_;
  std::vector<std::pair<std::array<uint8_t, 4>, uint32_t>> fourBlocks_;
  std::map<Block, std::pair<uint8_t, int32_t>> entryOf_;  // codebook entry per block content
};

}  // namespace

std::vector<uint8_t> KrnEncodeKeyFrame(int32_t width, int32_t height, const uint8_t* pixels,
                                       const uint8_t* paletteRgb, int32_t paletteCount,
                                       const KrnLzOptions& options, KrnLzStats* stats) {
  std::vector<uint8_t> out;
  if (width < 1 || width > 65535 || height < 1 || height > 65535 || pixels == nullptr) return out;
  // Multiplied in 64 bits because 65535 x 65535 overflows int32_t; past this check the plain
  // product below fits.
  if (static_cast<int64_t>(width) * height > kKrnMaxPixels) return out;
  if (paletteCount < 0 || paletteCount > kKrnPaletteSlots) return out;
  if (paletteCount > 0 && paletteRgb == nullptr) return out;
  PutU16(&out, width);
  PutU16(&out, height);
  PutU16(&out, 0);
  PutU16(&out, paletteCount);
  out.insert(out.end(), 4, 0);
  // With a count of 0 the palette may be null, and the range is then empty.
  out.insert(out.end(), paletteRgb, paletteRgb + 3 * paletteCount);
  const std::vector<uint8_t> stream = KrnPackLz(pixels, width * height, options, stats);
  out.insert(out.end(), stream.begin(), stream.end());
  return out;
}

std::vector<uint8_t> KrnEncodeInterFrame(int32_t width, int32_t height, const uint8_t* previous,
                                         const uint8_t* current, const KrnInterOptions& options,
                                         KrnInterStats* stats) {
  std::vector<uint8_t> out;
  if (width < 4 || height < 4 || width > 65535 || height > 65535 || width % 4 != 0 ||
      height % 4 != 0 || previous == nullptr || current == nullptr) {
    return out;
  }
  if (static_cast<int64_t>(width) * height > kKrnMaxPixels) return out;
  InterEncoder encoder(width, height, previous, current, options);
  if (!encoder.Encode(&out, stats)) out.clear();
  return out;
}

KrnFrame KrnEncodeFrame(int32_t width, int32_t height, const uint8_t* previous,
                        const uint8_t* current, const uint8_t* paletteRgb, int32_t paletteCount,
                        const KrnInterOptions& options) {
  KrnFrame frame;
  if (previous != nullptr) {
    // Also comes back empty for sizes that are not multiples of 4, so a 30x20 picture becomes a
    // key frame every time.
    frame.payload = KrnEncodeInterFrame(width, height, previous, current, options);
    if (!frame.payload.empty()) return frame;
  }
  // Instead of refusing the frame, start afresh: a key frame carries any picture.
  frame.key = true;
  frame.payload = KrnEncodeKeyFrame(width, height, current, paletteRgb, paletteCount);
  return frame;
}

}  // namespace kinemor
