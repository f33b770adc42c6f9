// SIMD forms of the screen conversions to 0xAARRGGBB: 16-bit rows without a
// colour key and palettised rows through their look-up table (Google Highway,
// compiled once per instruction set and chosen at run time). They give exactly
// the words of their scalar twins in sdl_pixels.cpp.
#ifdef KINEMOR_HAVE_HWY

#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "platform/sdl/sdl_pixels_simd.cpp"
#include <hwy/foreach_target.h>  // IWYU pragma: keep
// Must follow foreach_target.h.
#include <hwy/highway.h>

#include <cstddef>
#include <cstdint>

#include "platform/sdl/sdl_pixels.h"

HWY_BEFORE_NAMESPACE();
namespace kinemor {
namespace HWY_NAMESPACE {
namespace hn = hwy::HWY_NAMESPACE;

#if HWY_TARGET == HWY_SCALAR
// The baseline build (x86-64's SSE2, where Highway offers no vector target)
// is the scalar form itself.
void ExpandRgb16Impl(bool rgb565, const uint8_t* row, uint32_t* out, uint32_t width) {
  pixel_rows::ExpandRgb16Scalar(rgb565, row, out, width);
}
void LookUpPal8Impl(const uint8_t* row, const uint32_t* lut, uint32_t* out, uint32_t width) {
  pixel_rows::LookUpPal8Scalar(row, lut, out, width);
}
#else

// A field f of n bits widened to 8 by repeating its top bits below it,
// f << (8 - n) | f >> (2n - 8), is f (2^n + 1) >> (2n - 8) (the two copies of f
// in f 2^n + f do not overlap). With f at bit s of its lane, the high half of
// the lane's product with K = (2^n + 1) 2^(24 - s - 2n) is exactly that:
//   5-6-5: red at 11 (K 264), green at 5 (K 8320), blue moved to 11 (K 264);
//   5-5-5: red at 10 (K 528), green at 5 (K 16896), blue moved to 11 (K 264).
// The levels then make the words' two halves, blue | green << 8 and red |
// 0xFF00, which the interleave puts side by side.
template <bool kRgb565>
void ExpandRows(const uint8_t* row, uint32_t* out, uint32_t width) {
  // At most 256 bits: the interleave works within 128-bit blocks, and the
  // halves of a 256-bit pair are put back in order below.
  const hn::CappedTag<uint16_t, 16> d16;
  const hn::Repartition<uint32_t, decltype(d16)> d32;
  const size_t n16 = hn::Lanes(d16);
  const auto redMask = hn::Set(d16, kRgb565 ? 0xF800 : 0x7C00);
  const auto greenMask = hn::Set(d16, kRgb565 ? 0x07E0 : 0x03E0);
  const auto redScale = hn::Set(d16, kRgb565 ? 264 : 528);
  const auto greenScale = hn::Set(d16, kRgb565 ? 8320 : 16896);
  const auto blueScale = hn::Set(d16, 264);
  const auto alpha = hn::Set(d16, 0xFF00);
  const uint16_t* src = reinterpret_cast<const uint16_t*>(row);
  size_t x = 0;
  for (; x + n16 <= width; x += n16) {
    const auto v = hn::LoadU(d16, src + x);
    const auto red = hn::MulHigh(hn::And(v, redMask), redScale);
    const auto green = hn::MulHigh(hn::And(v, greenMask), greenScale);
    const auto blue = hn::MulHigh(hn::ShiftLeft<11>(v), blueScale);
    const auto low = hn::Or(blue, hn::ShiftLeft<8>(green));
    const auto high = hn::Or(red, alpha);
    const auto first = hn::BitCast(d32, hn::InterleaveLower(d16, low, high));
    const auto second = hn::BitCast(d32, hn::InterleaveUpper(d16, low, high));
    const size_t n32 = hn::Lanes(d32);
    if (n16 > 8) {
      hn::StoreU(hn::ConcatLowerLower(d32, second, first), d32, out + x);
      hn::StoreU(hn::ConcatUpperUpper(d32, second, first), d32, out + x + n32);
    } else {
      hn::StoreU(first, d32, out + x);
      hn::StoreU(second, d32, out + x + n32);
    }
  }
  if (x < width)
    pixel_rows::ExpandRgb16Scalar(kRgb565, row + 2 * x, out + x, static_cast<uint32_t>(width - x));
}

void ExpandRgb16Impl(bool rgb565, const uint8_t* row, uint32_t* out, uint32_t width) {
  if (rgb565) {
    ExpandRows<true>(row, out, width);
  } else {
    ExpandRows<false>(row, out, width);
  }
}

// Eight words at a time looked up one by one and put together in two
// four-word vectors, each stored whole. The scalar loop looks up as fast into
// a warm destination, but the window's surface is cold memory: one word
// stored at a time keeps few of its lines in flight, whole vectors many more.
// (The processor's gather of eight words takes longer than the eight loads.)
void LookUpPal8Impl(const uint8_t* row, const uint32_t* lut, uint32_t* out, uint32_t width) {
  const hn::CappedTag<uint32_t, 4> d;
  size_t x = 0;
  for (; x + 8 <= width; x += 8) {
    const uint8_t* i = row + x;
    auto low = hn::Set(d, lut[i[0]]);
    low = hn::InsertLane(low, 1, lut[i[1]]);
    low = hn::InsertLane(low, 2, lut[i[2]]);
    low = hn::InsertLane(low, 3, lut[i[3]]);
    auto high = hn::Set(d, lut[i[4]]);
    high = hn::InsertLane(high, 1, lut[i[5]]);
    high = hn::InsertLane(high, 2, lut[i[6]]);
    high = hn::InsertLane(high, 3, lut[i[7]]);
    hn::StoreU(low, d, out + x);
    hn::StoreU(high, d, out + x + 4);
  }
  if (x < width) pixel_rows::LookUpPal8Scalar(row + x, lut, out + x, static_cast<uint32_t>(width - x));
}

#endif

}  // namespace HWY_NAMESPACE
}  // namespace kinemor
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
namespace kinemor {
HWY_EXPORT(ExpandRgb16Impl);
HWY_EXPORT(LookUpPal8Impl);

namespace pixel_rows {
void ExpandRgb16Simd(bool rgb565, const uint8_t* row, uint32_t* out, uint32_t width) {
  HWY_DYNAMIC_DISPATCH(ExpandRgb16Impl)(rgb565, row, out, width);
}
void LookUpPal8Simd(const uint8_t* row, const uint32_t* lut, uint32_t* out, uint32_t width) {
  HWY_DYNAMIC_DISPATCH(LookUpPal8Impl)(row, lut, out, width);
}
}  // namespace pixel_rows
}  // namespace kinemor
#endif  // HWY_ONCE

#endif  // KINEMOR_HAVE_HWY
