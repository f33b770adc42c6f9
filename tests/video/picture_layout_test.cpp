// The display options for every codec and depth: the presented picture is the decoded
// frame doubled, skipped or stretched as asked and centred on a dark screen.
#include "video/layout.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "codecs/blw/blw_encoder.h"
#include "codecs/dxr/dxr_encoder.h"
#include "codecs/feh/feh_encoder.h"
#include "codecs/krn/krn_encoder.h"
#include "tests/video/video_rig.h"

namespace kinemor {
namespace {

using testing::DisplayConfig;
using testing::VideoRig;

// Doubled both ways the movie is 64 x 32 and still fits the 96 x 48 display, with a border 16 wide
// at the sides and 8 high above and below to check for darkness.
constexpr int32_t kW = 32, kH = 16;           // the movie
constexpr int32_t kScreenW = 96, kScreenH = 48;  // the display
// Fewer than 256 colours, so that the 8-bit runs have unused slots from which a black one can be
// taken.
constexpr int32_t kPaletteCount = 64;
constexpr uint32_t kDirectFlip = MOVIE_DIRECT | MOVIE_BACK_BUFFER;
constexpr uint32_t kCentred = MOVIE_CENTRE_X | MOVIE_CENTRE_Y;

// A picture whose every pixel differs from its neighbours, within the channel range all
// the codecs keep.
std::vector<uint8_t> Rgb() {
  std::vector<uint8_t> rgb(kW * kH * 3);
  for (int y = 0; y < kH; ++y) {
    for (int x = 0; x < kW; ++x) {
      uint8_t* p = &rgb[static_cast<size_t>((y * kW + x) * 3)];
      // The three channels stay within a byte at the far corner: red reaches 195 and green 190,
      // while blue falls to 62.
      p[0] = static_cast<uint8_t>(40 + x * 5);
      p[1] = static_cast<uint8_t>(40 + y * 10);
      p[2] = static_cast<uint8_t>(200 - (x + y) * 3);
    }
  }
  return rgb;
}

std::vector<uint8_t> KrnPayload() {
  std::vector<uint8_t> indices(kW * kH), palette(kPaletteCount * 3);
  // The i / kW term shifts each row. Without it, rows two apart would be identical, since 64
  // pixels times 7 is a multiple of the 64 colours, and a picture shown two rows off could pass.
  for (int i = 0; i < kW * kH; ++i) indices[static_cast<size_t>(i)] = static_cast<uint8_t>((i * 7 + i / kW) % kPaletteCount);
  for (int i = 0; i < kPaletteCount; ++i) {
    // No colour here is black: red starts at 30, green ends at 94 and blue stays between 40 and
    // 239. A picture pixel therefore cannot pass for the dark border.
    palette[static_cast<size_t>(3 * i)] = static_cast<uint8_t>(30 + 3 * i);
    palette[static_cast<size_t>(3 * i + 1)] = static_cast<uint8_t>(220 - 2 * i);
    palette[static_cast<size_t>(3 * i + 2)] = static_cast<uint8_t>((i * 37) % 200 + 40);
  }
  return KrnEncodeKeyFrame(kW, kH, indices.data(), palette.data(), kPaletteCount);
}

std::vector<uint8_t> Payload(int32_t frameType) {
  const std::vector<uint8_t> rgb = Rgb();
  switch (frameType) {
    case FRAME_KRN_KEY:
      return KrnPayload();
    case FRAME_BLW:
      return BlwEncodeFrame(rgb.data(), kW, kH, kW * 3, nullptr, BlwEncodeOptions{});
    case FRAME_DXR:
      return DxrEncodeFrame(DxrPictureFromRgb(rgb.data(), kW, kH, kW * 3), DxrEncodeOptions{});
    // The default case serves FEH, so a new codec added to the table needs a case of its own here.
    default: {
      FehEncoder encoder;
      return encoder.EncodeKey(FehPlanesFromRgb(rgb.data(), kW, kH, kW * 3));
    }
  }
}

PixelFormat FormatOf(int32_t depth) {
  return depth == 8 ? PixelFormatPal8() : depth == 16 ? PixelFormat565() : PixelFormat888();
}

// The frame as the decoder writes it with no option, packed rows.
std::vector<uint8_t> Reference(int32_t frameType, int32_t depth) {
  // The display has the movie's size, so the back buffer holds the picture and no border, and
  // ExpectPicture can index it with kW pixels to a row.
  VideoRig rig(DisplayConfig(kW, kH, FormatOf(depth)), kDirectFlip);
  FrameSlot s = rig.Open(frameType, Payload(frameType));
  // An EXPECT is used because the ASSERT macros return without a value and cannot be used in a
  // function that returns one.
  EXPECT_TRUE(rig.Decode(s));
  return rig.Back()->Pixels();
}

// The sizes count only when the matching stretch flag is set; the rows without it leave them at 0.
struct Option {
  const char* name;
  uint32_t flags;
  int32_t xSize, ySize;
  bool offscreenToo;  // unstretched: the off-screen path's blit copies one to one
};

const Option kOptions[] = {
    {"plain", 0, 0, 0, true},
    {"-doublex", MOVIE_DOUBLE_X, 0, 0, true},
    {"-doubley", MOVIE_LINE_DOUBLE, 0, 0, true},
    {"-skipy", MOVIE_LINE_SKIP, 0, 0, true},
    {"-doublex -doubley", MOVIE_DOUBLE_X | MOVIE_LINE_DOUBLE, 0, 0, true},
    {"-xsize 80 -ysize 40", MOVIE_STRETCH_X | MOVIE_STRETCH_Y, 80, 40, false},
    {"-xsize 20", MOVIE_STRETCH_X, 20, 0, false},
    {"-doublex -ysize 24", MOVIE_DOUBLE_X | MOVIE_STRETCH_Y, 0, 24, false},
    {"-skipy -xsize 50", MOVIE_LINE_SKIP | MOVIE_STRETCH_X, 50, 0, false},
    {"larger than the display", MOVIE_STRETCH_X | MOVIE_STRETCH_Y, 130, 70, false},
    {"-doublex -doubley, stretched past the edges", MOVIE_DOUBLE_X | MOVIE_LINE_DOUBLE |
         MOVIE_STRETCH_X | MOVIE_STRETCH_Y, 200, 20, false},
};

struct Codec {
  const char* name;
  int32_t frameType;
};
const Codec kCodecs[] = {
    {"KRN", FRAME_KRN_KEY}, {"BLW", FRAME_BLW}, {"DXR", FRAME_DXR}, {"FEH", FRAME_FEH_KEY}};

// Compares the presented picture with the reference laid out as the option asks.
void ExpectPicture(const std::vector<uint8_t>& shown, const std::vector<uint8_t>& reference,
                   int32_t depth, const Option& o, uint32_t dark, int32_t tolerance) {
  const PixelFormat format = FormatOf(depth);
  const int32_t bytes = FormatBytesPerPixel(format);
  // Checked first, because the loops below index the picture by the display's full size. A failure
  // here leaves just this helper.
  ASSERT_EQ(shown.size(), static_cast<size_t>(kScreenW * kScreenH * bytes));
  const int32_t dx = (o.flags & MOVIE_DOUBLE_X) ? 2 : 1;
  // Skipping lines doubles the height just as line doubling does; the difference is that the odd
  // lines stay dark.
  const int32_t dy = (o.flags & (MOVIE_LINE_DOUBLE | MOVIE_LINE_SKIP)) ? 2 : 1;
  const int32_t sw = kW * dx, sh = kH * dy;
  const int32_t aw = (o.flags & MOVIE_STRETCH_X) ? o.xSize : sw;
  const int32_t ah = (o.flags & MOVIE_STRETCH_Y) ? o.ySize : sh;
  // A picture larger than the display starts at a negative position: 130 x 70 on 96 x 48 gives
  // left -17 and top -11, so the screen shows the middle of it.
  const int32_t left = (kScreenW - aw) >> 1, top = (kScreenH - ah) >> 1;
  // Counts the wrong pixels in full, while messages stop after the fifth so that a broken layout
  // doesn't flood the log.
  int32_t wrong = 0;
  for (int32_t y = 0; y < kScreenH; ++y) {
    for (int32_t x = 0; x < kScreenW; ++x) {
      const uint8_t* got = &shown[static_cast<size_t>((y * kScreenW + x) * bytes)];
      const bool inside = x >= left && x < left + aw && y >= top && y < top + ah;
      // Nearest shown pixel by sample centres, then its picture pixel.
      const int32_t tx = static_cast<int32_t>((2 * (x - left) + 1) * sw / (2 * aw));
      const int32_t ty = static_cast<int32_t>((2 * (y - top) + 1) * sh / (2 * ah));
      const bool darkHere = !inside || ((o.flags & MOVIE_LINE_SKIP) && (ty & 1));
      if (darkHere) {
        // Starts at zero because a pixel may fill fewer than four bytes, and the rest must not
        // spoil the comparison.
        uint32_t v = 0;
        std::memcpy(&v, got, static_cast<size_t>(bytes));
        if (v != dark && ++wrong <= 5) ADD_FAILURE() << "not dark at " << x << "," << y;
        continue;
      }
      // Dividing by the factors undoes the doubling: shown columns 4 and 5 both come from picture
      // column 2.
      const uint8_t* want = &reference[static_cast<size_t>(((ty / dy) * kW + tx / dx) * bytes)];
      bool same = std::memcmp(got, want, static_cast<size_t>(bytes)) == 0;
      // Palette indices must match exactly, since neighbouring indices can stand for unrelated
      // colours; a tolerance makes sense for RGB depths alone.
      if (!same && depth != 8) {
        uint8_t a[3], b[3];
        PixelToRgb(format, got, 0, nullptr, a);
        PixelToRgb(format, want, 0, nullptr, b);
        same = std::abs(a[0] - b[0]) <= tolerance && std::abs(a[1] - b[1]) <= tolerance &&
               std::abs(a[2] - b[2]) <= tolerance;
      }
      if (!same && ++wrong <= 5) {
        uint8_t a[3], b[3];
        PixelToRgb(format, got, 0, nullptr, a);
        PixelToRgb(format, want, 0, nullptr, b);
        ADD_FAILURE() << "wrong pixel at " << x << "," << y << ": " << int(a[0]) << " " << int(a[1]) << " " << int(a[2]) << " for " << int(b[0]) << " " << int(b[1]) << " " << int(b[2]);
      }
    }
  }
  EXPECT_EQ(wrong, 0);
}

// The reference is decoded once for each codec and depth and then rearranged by ExpectPicture for
// each option, so decoding errors common to both sides are not what this looks for. It checks
// placement, scaling and the dark surround.
TEST(PictureLayout, EveryOptionShowsTheDecodedFrameCentredForEveryCodecAndDepth) {
  for (const Codec& codec : kCodecs) {
    for (int32_t depth : {8, 16, 32}) {
      if (depth == 8 && codec.frameType != FRAME_KRN_KEY) continue;  // KRN alone writes 8 bits
      const std::vector<uint8_t> reference = Reference(codec.frameType, depth);
      for (const Option& o : kOptions) {
        for (bool offscreen : {false, true}) {
          if (offscreen && !o.offscreenToo) continue;
          SCOPED_TRACE(std::string(codec.name) + " " + std::to_string(depth) + " bits " + o.name +
                       (offscreen ? " off-screen" : " direct"));
          // Without MOVIE_DIRECT the frame goes to an off-screen surface first and PresentFrame
          // blits it to the back buffer.
          const uint32_t path = offscreen ? MOVIE_BACK_BUFFER : kDirectFlip;
          VideoRig rig(DisplayConfig(kScreenW, kScreenH, FormatOf(depth)),
                       path | kCentred | o.flags);
          rig.desc.xSize = o.xSize;
          rig.desc.ySize = o.ySize;
          FrameSlot s = rig.Open(codec.frameType, Payload(codec.frameType));
          // On the direct path the engine draws the whole screen: the back buffer starts out
          // with something other than the dark colour.
          if (!offscreen) rig.Back()->Fill(0x5A);
          ASSERT_TRUE(rig.Decode(s));
          PresentFrame(rig.ctx.get());
          ASSERT_EQ(rig.display.Flips().size(), 1u);
          uint32_t dark = 0;
          if (depth == 8) {
            bool black = false;
            // For RGB depths the dark pixel is 0, but on an 8-bit display it is an index, which
            // has to be asked for after decoding, when the frame's palette is known.
            dark = static_cast<uint32_t>(DarkPaletteSlot(rig.ctx.get(), &black));
            EXPECT_TRUE(black);
            EXPECT_EQ(dark, 255u);  // the palette has 64 colours: slot 255 is free
            const PaletteEntry e = rig.desc.paletteEntries[dark];
            EXPECT_EQ(e.red + e.green + e.blue, 0) << "the free slot shows black";
          }
          // Doubled 16-bit BLW and DXR pixels hold the rounded colour on the left and the
          // truncated one on the right: DXR's clamped tables one step of a 5-bit channel
          // apart, BLW's three summed tables up to three steps.
          int32_t tolerance = 0;
          if (depth == 16 && (o.flags & MOVIE_DOUBLE_X)) {
            // A step of a 5-bit channel is about 8.2 on the 0 to 255 scale. So 26 lets three steps
            // (24.7) through and not four (32.9), and 9 lets one through and not two.
            if (codec.frameType == FRAME_BLW) tolerance = 26;
            if (codec.frameType == FRAME_DXR) tolerance = 9;
          }
          ExpectPicture(rig.display.Flips()[0].pixels, reference, depth, o, dark, tolerance);
          // Pictures larger than the display must be cut to it; the guards would show a write
          // outside the back buffer.
          EXPECT_TRUE(rig.Back()->GuardsIntact());
          EXPECT_TRUE(rig.NoneLocked());
        }
      }
    }
  }
}

TEST(PictureLayout, FullEightBitPaletteFramesThePictureWithItsDarkestColour) {
  struct Case {
    const char* what;
    uint8_t darkest[3];
    bool shownBlack;
  };
  // The two colours differ by one step of green, which pins the limit between dark enough to be
  // turned black and too bright for it.
  const Case cases[] = {
      {"nearly black: shown black", {10, 40, 9}, true},
      {"too bright to pass for black: kept", {10, 41, 9}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The picture uses index 3 throughout and the other slots are a light grey, so index 7 on the
    // screen can only come from the border.
    std::vector<uint8_t> indices(kW * kH, 3), palette(256 * 3, 200);
    std::memcpy(&palette[7 * 3], c.darkest, 3);
    palette[9 * 3] = 0, palette[9 * 3 + 1] = 90, palette[9 * 3 + 2] = 0;  // dark, not darkest
    VideoRig rig(DisplayConfig(kScreenW, kScreenH, PixelFormatPal8()), kDirectFlip | kCentred);
    FrameSlot s =
        rig.Open(FRAME_KRN_KEY, KrnEncodeKeyFrame(kW, kH, indices.data(), palette.data(), 256));
    ASSERT_TRUE(rig.Decode(s));
    PresentFrame(rig.ctx.get());
    // Starts as the opposite of the expected answer, so the check fails if DarkPaletteSlot leaves
    // it unwritten.
    bool black = !c.shownBlack;
    EXPECT_EQ(DarkPaletteSlot(rig.ctx.get(), &black), 7);
    EXPECT_EQ(black, c.shownBlack);
    const std::vector<uint8_t> shown = rig.display.Flips()[0].pixels;
    EXPECT_EQ(shown[0], 7);                                         // the corner of the screen
    EXPECT_EQ(shown[(kScreenH / 2) * kScreenW + kScreenW / 2], 3);  // the picture
    // Showing the slot as black changes its palette entry, not the index in the pixels: the border
    // is 7 in both cases, and green goes from 40 to 0 or stays at 41.
    EXPECT_EQ(rig.desc.paletteEntries[7].green, c.shownBlack ? 0 : 41);
    EXPECT_EQ(rig.desc.paletteEntries[9].green, 90);
  }
}

}  // namespace
}  // namespace kinemor
