// Palettes for KRN movies made from RGB pictures.
#pragma once

#include <cstdint>
#include <unordered_map>
#include <vector>

#include "tools/rgb_image.h"

namespace kinemor::tool {

constexpr int32_t kPaletteColours = 256;

// At most 256 colours (3 bytes each, r g b) for the pictures: every colour
// they use when they use no more, in ascending order, so that those pictures
// map exactly; otherwise a median cut weighted by pixel counts.
std::vector<uint8_t> MakePalette(const std::vector<const RgbImage*>& pictures);

// Maps pixels to the nearest palette entry (squared RGB distance, the lower
// index on a tie); remembers the colours it has seen.
class PaletteMapper {
 public:
  explicit PaletteMapper(std::vector<uint8_t> palette);
  // width x height indices for the picture.
  void Map(const RgbImage& picture, uint8_t* indices);
  const std::vector<uint8_t>& palette() const { return palette_; }

 private:
  std::vector<uint8_t> palette_;
  std::unordered_map<uint32_t, uint8_t> seen_;
};

}  // namespace kinemor::tool
