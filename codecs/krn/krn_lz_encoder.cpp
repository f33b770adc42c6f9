// KRN LZ packer: hash-chain match search with one-byte lazy evaluation.
#include <algorithm>
#include <vector>

#include "codecs/krn/krn_encoder.h"
#include "codecs/krn/krn_internal.h"

namespace kinemor {
namespace {

constexpr int32_t kHashBits = 16;
constexpr int32_t kWindowMask = kKrnMaxDistance - 1;  // the window is a power of two
static_assert((kKrnMaxDistance & kWindowMask) == 0);

// A match as it would be coded: the length trimmed to what its token form holds.
struct Match {
  int32_t length = 0;
  int32_t distance = 0;
  int32_t cost = 0;  // token bytes
  int32_t Savings() const { return length - cost; }
};

// The cheapest-per-byte coding of a match of up to maxLength bytes at this
// distance, or an empty match when no form holds it.
Match CodeMatch(int32_t maxLength, int32_t distance) {
  Match best;
  auto consider = [&](int32_t minLen, int32_t maxLen, int32_t maxDist, int32_t cost) {
    if (distance > maxDist || maxLength < minLen) return;
    Match m{std::min(maxLength, maxLen), distance, cost};
    if (best.length == 0 || m.Savings() > best.Savings() ||
        (m.Savings() == best.Savings() && m.length > best.length)) {
      best = m;
    }
  };
  consider(3, 10, 1024, 2);
  consider(4, 67, 16384, 3);
  consider(5, kKrnMaxMatch, kKrnMaxDistance, 4);
  return best;
}

class Packer {
 public:
  Packer(const uint8_t* data, int32_t size, const KrnLzOptions& options, KrnLzStats* stats,
         std::vector<uint8_t>* out)
      : data_(data),
        size_(size),
        options_(options),
        stats_(stats),
        out_(out),
        head_(size_t{1} << kHashBits, -1),
        link_(kKrnMaxDistance, -1) {}

  void Run() {
    int32_t i = 0;
    while (i < size_) {
      const Match m = Find(i);
      Insert(i);
      // Lazy evaluation: when the match one byte later saves more, byte i
      // becomes a literal and the search starts again there.
      if (m.Savings() > 0 && options_.lazy && i + 1 < size_ &&
          Find(i + 1).Savings() > m.Savings()) {
        ++i;
        continue;
      }
      if (m.Savings() > 0) {
        EmitMatch(i, m);
        for (int32_t k = i + 1; k < i + m.length; ++k) Insert(k);
        i += m.length;
        literalStart_ = i;
      } else {
        ++i;
      }
    }
    EmitEnd();
  }

 private:
  uint32_t Hash(int32_t i) const {
    const uint32_t v = data_[i] | (data_[i + 1] << 8) | (data_[i + 2] << 16);
    return (v * 2654435761u) >> (32 - kHashBits);
  }

  // Adds position i to the chains; each position is inserted once.
  void Insert(int32_t i) {
    if (i <= lastInserted_ || i + 2 >= size_) return;
    lastInserted_ = i;
    const uint32_t h = Hash(i);
    link_[i & kWindowMask] = head_[h];
    head_[h] = i;
  }

  Match Find(int32_t i) const {
    Match best;
    if (i + 2 >= size_) return best;
    const int32_t limit = std::min(kKrnMaxMatch, size_ - i);
    int32_t candidate = (i <= lastInserted_) ? link_[i & kWindowMask] : head_[Hash(i)];
    for (int32_t tries = 0; candidate >= 0 && tries < options_.maxChain; ++tries) {
      const int32_t distance = i - candidate;
      if (distance > kKrnMaxDistance) break;
      if (distance > 0 && data_[candidate] == data_[i]) {
        // Overlapping matches compare the input with itself, as the unpacker
        // will copy it: front to back.
        int32_t length = 0;
        while (length < limit && data_[candidate + length] == data_[i + length]) ++length;
        const Match m = CodeMatch(length, distance);
        if (m.length > 0 && (best.length == 0 || m.Savings() > best.Savings())) best = m;
        if (length == limit && m.length == length) break;
      }
      const int32_t next = link_[candidate & kWindowMask];
      if (next >= candidate) break;  // the slot was reused by a later position
      candidate = next;
    }
    return best;
  }

  // Literal runs of the 0xE0 form for all but the last 0-3 pending literals
  // before `end`, which ride on the next match or end token.
  int32_t FlushRuns(int32_t end) {
    int32_t pending = end - literalStart_;
    while (pending > 3) {
      const int32_t run = std::min(kKrnMaxLiteralRun, pending & ~3);
      out_->push_back(static_cast<uint8_t>(kKrnTokenLiterals + run / 4 - 1));
      out_->insert(out_->end(), data_ + literalStart_, data_ + literalStart_ + run);
      literalStart_ += run;
      pending -= run;
      if (stats_) ++stats_->literalRuns;
    }
    return pending;
  }

  void EmitMatch(int32_t at, const Match& m) {
    const uint32_t literals = static_cast<uint32_t>(FlushRuns(at));
    const uint32_t d = static_cast<uint32_t>(m.distance - 1);
    const uint32_t len = static_cast<uint32_t>(m.length);
    if (m.cost == 2) {
      // 0ddlllLL dddddddd: distance bits 8-9 in b0 bits 5-6, length - 3.
      out_->push_back(static_cast<uint8_t>(((d >> 8) << 5) | ((len - 3) << 2) | literals));
      out_->push_back(static_cast<uint8_t>(d));
      if (stats_) ++stats_->shortMatches;
    } else if (m.cost == 3) {
      // 10llllll LLdddddd dddddddd: length - 4, distance bits 8-13 in b1.
      out_->push_back(static_cast<uint8_t>(kKrnTokenMedium | (len - 4)));
      out_->push_back(static_cast<uint8_t>((literals << 6) | (d >> 8)));
      out_->push_back(static_cast<uint8_t>(d));
      if (stats_) ++stats_->mediumMatches;
    } else {
      // 110Dll LL dddddddd dddddddd llllllll: distance bit 16 in b0 bit 4,
      // length - 5 bits 8-9 in b0 bits 2-3.
      const uint32_t l = len - 5;
      out_->push_back(
          static_cast<uint8_t>(kKrnTokenLong | ((d >> 16) << 4) | ((l >> 8) << 2) | literals));
      out_->push_back(static_cast<uint8_t>(d >> 8));
      out_->push_back(static_cast<uint8_t>(d));
      out_->push_back(static_cast<uint8_t>(l));
      if (stats_) ++stats_->longMatches;
    }
    out_->insert(out_->end(), data_ + literalStart_, data_ + at);
  }

  void EmitEnd() {
    const int32_t literals = FlushRuns(size_);
    out_->push_back(static_cast<uint8_t>(kKrnTokenEnd | literals));
    out_->insert(out_->end(), data_ + literalStart_, data_ + size_);
    if (stats_) {
      ++stats_->ends;
      stats_->endLiterals = literals;
    }
  }

  const uint8_t* data_;
  int32_t size_;
  KrnLzOptions options_;
  KrnLzStats* stats_;
  std::vector<uint8_t>* out_;
  std::vector<int32_t> head_;  // latest position per hash of 3 bytes
  std::vector<int32_t> link_;  // previous position with the same hash, by position mod window
  int32_t lastInserted_ = -1;
  int32_t literalStart_ = 0;
};

}  // namespace

std::vector<uint8_t> KrnPackLz(const uint8_t* data, int32_t size, const KrnLzOptions& options,
                               KrnLzStats* stats) {
  std::vector<uint8_t> out;
  if (size < 0 || (size > 0 && data == nullptr)) return out;
  if (stats) *stats = KrnLzStats{};
  out.reserve(static_cast<size_t>(size) + size / 64 + 16);
  // Header: flags, a byte that readers skip, [3-byte field], unpacked length
  // (24 bits, most significant byte first).
  out.push_back(options.extraField ? kKrnLzExtraField : 0);
  out.push_back(0);
  if (options.extraField) out.insert(out.end(), 3, 0);
  out.push_back(static_cast<uint8_t>(size >> 16));
  out.push_back(static_cast<uint8_t>(size >> 8));
  out.push_back(static_cast<uint8_t>(size));
  Packer(data, size, options, stats, &out).Run();
  return out;
}

}  // namespace kinemor
