// Exact palettes where the colours fit, median cut where they do not.
#include "tools/palette.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace kinemor::tool {
namespace {

// Builds a shared palette for a set of pictures and turns pictures into indices into a palette.
// MakePalette counts how often each packed colour occurs, returns the colours as they are when
// they fit, and otherwise keeps splitting one sorted colour list into boxes, each a half-open
// range of that list. Measure gives a box the spread and pixel count that decide which box is
// split next and along which channel; the weighted mean of each final box becomes an entry.
// PaletteMapper then searches the palette once per distinct colour and answers repeats from its
// cache.
struct Colour {
  uint32_t rgb;  // r << 16 | g << 8 | b
  uint64_t count;
  // Channel 0 is red, 1 green, 2 blue, by shifts of 16, 8 and 0: for rgb 0x102030, Channel(1) is
  // 0x1020 & 0xFF = 0x20.
  int Channel(int c) const { return (rgb >> (16 - 8 * c)) & 0xFF; }
};

struct Box {
  size_t begin, end;  // in the colour list
  int axis = 0;
  int range = 0;
  uint64_t count = 0;
};

// Recomputes axis, range and count from the colours in the box, so it must run again whenever
// begin or end changes. The range starts at -1 so that the first channel is taken even with no
// spread; on a tie the earlier channel stays.
void Measure(const std::vector<Colour>& colours, Box* box) {
  int lo[3] = {255, 255, 255}, hi[3] = {0, 0, 0};
  box->count = 0;
  for (size_t i = box->begin; i < box->end; ++i) {
    for (int c = 0; c < 3; ++c) {
      lo[c] = std::min(lo[c], colours[i].Channel(c));
      hi[c] = std::max(hi[c], colours[i].Channel(c));
    }
    box->count += colours[i].count;
  }
  box->range = -1;
  for (int c = 0; c < 3; ++c) {
    if (hi[c] - lo[c] > box->range) {
      box->range = hi[c] - lo[c];
      box->axis = c;
    }
  }
}

}  // namespace

std::vector<uint8_t> MakePalette(const std::vector<const RgbImage*>& pictures) {
  std::unordered_map<uint32_t, uint64_t> counts;
  for (const RgbImage* p : pictures) {
    const size_t n = static_cast<size_t>(p->width) * p->height;
    for (size_t i = 0; i < n; ++i) {
      const uint8_t* px = p->rgb.data() + 3 * i;
      ++counts[static_cast<uint32_t>(px[0]) << 16 | px[1] << 8 | px[2]];
    }
  }
  std::vector<Colour> colours;
  colours.reserve(counts.size());
  for (const auto& [rgb, count] : counts) colours.push_back({rgb, count});
  // Sorted, so that nothing depends on the hash table's order.
  std::sort(colours.begin(), colours.end(),
            [](const Colour& a, const Colour& b) { return a.rgb < b.rgb; });

  std::vector<uint8_t> palette;
  auto put = [&palette](uint32_t rgb) {
    palette.insert(palette.end(), {static_cast<uint8_t>(rgb >> 16), static_cast<uint8_t>(rgb >> 8),
                                   static_cast<uint8_t>(rgb)});
  };
  if (colours.size() <= static_cast<size_t>(kPaletteColours)) {
    for (const Colour& c : colours) put(c.rgb);
    return palette;
  }
  std::vector<Box> boxes(1, Box{0, colours.size()});
  Measure(colours, &boxes[0]);
  while (boxes.size() < static_cast<size_t>(kPaletteColours)) {
    // The box with the widest spread, weighted by the pixels it holds.
    size_t pick = 0;
    double best = -1;
    for (size_t b = 0; b < boxes.size(); ++b) {
      // A box with one colour cannot be split and scores -1, which never beats the starting best.
      // Colours in the list are distinct, so a box with two or more has a range of at least 1 and
      // a positive score.
      const double score = boxes[b].end - boxes[b].begin < 2
                               ? -1
                               : static_cast<double>(boxes[b].range) * std::sqrt(boxes[b].count);
      if (score > best) {
        best = score;
        pick = b;
      }
    }
    if (best <= 0) break;
    Box box = boxes[pick];
    const int axis = box.axis;
    // Reorders only this box's part of the list. Boxes never overlap, so the ranges of the others
    // stay valid. Equal channel values fall back to the whole colour, which keeps the result
    // repeatable.
    std::sort(colours.begin() + box.begin, colours.begin() + box.end,
              [axis](const Colour& a, const Colour& b) {
                return a.Channel(axis) != b.Channel(axis) ? a.Channel(axis) < b.Channel(axis)
                                                          : a.rgb < b.rgb;
              });
    // Split at the weighted median, leaving at least one colour on each side.
    uint64_t half = 0;
    size_t split = box.begin + 1;
    // Stops before the last colour so that the second half is never empty. Counts 5, 1, 2 (8 in
    // all) split after the first colour, as 2 * 5 >= 8; counts 1, 1, 6 never reach half and split
    // before the 6.
    for (size_t i = box.begin; i + 1 < box.end; ++i) {
      half += colours[i].count;
      split = i + 1;
      if (2 * half >= box.count) break;
    }
    Box a{box.begin, split}, b{split, box.end};
    Measure(colours, &a);
    Measure(colours, &b);
    boxes[pick] = a;
    boxes.push_back(b);
  }
  for (const Box& box : boxes) {
    uint64_t sum[3] = {0, 0, 0};
    for (size_t i = box.begin; i < box.end; ++i) {
      for (int c = 0; c < 3; ++c) sum[c] += colours[i].count * colours[i].Channel(c);
    }
    uint32_t rgb = 0;
    for (int c = 0; c < 3; ++c) {
      // Adding half the count rounds to nearest: one pixel each of 10 and 13 gives (23 + 1) / 2 =
      // 12. The count is never 0, because each box holds at least one counted colour.
      rgb = rgb << 8 | static_cast<uint32_t>((sum[c] + box.count / 2) / box.count);
    }
    put(rgb);
  }
  return palette;
}

PaletteMapper::PaletteMapper(std::vector<uint8_t> palette) : palette_(std::move(palette)) {}

// The cache lasts across calls, which is valid because the palette is fixed at construction. Calls
// change it, so two threads must not share a mapper without a lock.
void PaletteMapper::Map(const RgbImage& picture, uint8_t* indices) {
  const size_t n = static_cast<size_t>(picture.width) * picture.height;
  const int32_t entries = static_cast<int32_t>(palette_.size() / 3);
  for (size_t i = 0; i < n; ++i) {
    const uint8_t* px = picture.rgb.data() + 3 * i;
    const uint32_t key = static_cast<uint32_t>(px[0]) << 16 | px[1] << 8 | px[2];
    auto it = seen_.find(key);
    if (it == seen_.end()) {
      // The largest possible distance is 3 * 255 * 255 = 195075, well below 1 << 30, so the first
      // entry is always accepted.
      int32_t best = 0, bestDistance = 1 << 30;
      for (int32_t e = 0; e < entries; ++e) {
        const uint8_t* c = palette_.data() + 3 * e;
        const int32_t dr = px[0] - c[0], dg = px[1] - c[1], db = px[2] - c[2];
        const int32_t d = dr * dr + dg * dg + db * db;
        if (d < bestDistance) {
          bestDistance = d;
          best = e;
        }
      }
      it = seen_.emplace(key, static_cast<uint8_t>(best)).first;
    }
    indices[i] = it->second;
  }
}

}  // namespace kinemor::tool
