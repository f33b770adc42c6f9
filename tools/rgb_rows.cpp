// Display pixel formats to 8-bit RGB, a row at a time.
#include "tools/rgb_rows.h"

#include "platform/memory/memory_display.h"

namespace kinemor::tool {

// Turns rows of one source pixel layout into packed red, green, blue bytes. The constructor
// settles on a kind and, for mask formats, prepares a shift, a bit count and a level table per
// channel. Convert switches on that kind once per row and, for mask formats, looks each channel up
// through Level. A null format keeps the member defaults, kRgb with 3 bytes.
RgbRows::RgbRows(const PixelFormat* format) {
  if (format == nullptr) return;
  bytes_ = FormatBytesPerPixel(*format);
  if ((format->flags & DDPF_FOURCC) != 0) {
    kind_ = Kind::kYuy2;
    return;
  }
  if (format->rgbBitCount == 8) {
    kind_ = Kind::kPal8;
    return;
  }
  kind_ = Kind::kMasks;
  const uint32_t masks[3] = {format->redMask, format->greenMask, format->blueMask};
  for (int c = 0; c < 3; ++c) {
    Channel& ch = channels_[c];
    ch.mask = masks[c];
    if (ch.mask == 0) continue;
    while (((ch.mask >> ch.shift) & 1u) == 0) ++ch.shift;
    // Each round clears the lowest set bit, so 0xF800 gives shift 11 and bits 5. The mask has to
    // be one unbroken run, or shifted values could pass the 2^bits filled levels.
    for (uint32_t m = ch.mask; m != 0; m &= m - 1) ++ch.bits;
    if (ch.bits <= 8) {
      // A field of n bits scaled to 0..255 with rounding, as PixelToRgb does.
      const uint32_t top = (1u << ch.bits) - 1;
      // With 5 bits, 16 becomes (16 * 255 + 15) / 31 = 132, and 31 becomes 255.
      for (uint32_t v = 0; v <= top; ++v) {
        ch.level[v] = ch.bits == 8 ? static_cast<uint8_t>(v)
                                   : static_cast<uint8_t>((v * 255 + top / 2) / top);
      }
    }
  }
}

// A channel without a mask reads as 0. Fields wider than 8 bits have no table and keep their top 8
// bits: 1023 in 10 bits gives 1023 >> 2 = 255.
uint8_t RgbRows::Level(const Channel& c, uint32_t value) const {
  if (c.mask == 0) return 0;
  const uint32_t v = (value & c.mask) >> c.shift;
  return c.bits <= 8 ? c.level[v] : static_cast<uint8_t>(v >> (c.bits - 8));
}

void RgbRows::Convert(const uint8_t* row, int32_t width, const uint8_t* paletteRgb,
                      uint8_t* rgb) const {
  switch (kind_) {
    case Kind::kRgb:
      for (int32_t i = 0; i < width * 3; ++i) rgb[i] = row[i];
      return;
    case Kind::kPal8:
      for (int32_t x = 0; x < width; ++x, rgb += 3) {
        const uint8_t index = row[x];
        for (int c = 0; c < 3; ++c) {
          rgb[c] = paletteRgb != nullptr ? paletteRgb[index * 3 + c] : index;
        }
      }
      return;
    case Kind::kYuy2:
      for (int32_t x = 0; x < width; ++x, rgb += 3) {
        // Pixel 3 takes the second group and its byte 2, Y1. An odd width still reads the last
        // group's V, so the row must hold that group whole.
        const uint8_t* pair = row + (x / 2) * 4;  // Y0 U Y1 V
        YuvToRgb(pair[(x & 1) * 2], pair[1], pair[3], rgb);
      }
      return;
    case Kind::kMasks:
      for (int32_t x = 0; x < width; ++x, rgb += 3, row += bytes_) {
        uint32_t value = 0;
        for (int32_t i = 0; i < bytes_; ++i) value |= static_cast<uint32_t>(row[i]) << (8 * i);
        rgb[0] = Level(channels_[0], value);
        rgb[1] = Level(channels_[1], value);
        rgb[2] = Level(channels_[2], value);
      }
      return;
  }
}

}  // namespace kinemor::tool
