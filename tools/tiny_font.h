// A tiny built-in bitmap font (5 x 7 pixels) for the labels of contact sheets: the
// digits, the signs # : . / - and the letters k s x. Other characters draw as a space.
#pragma once

#include <cstdint>
#include <string>

namespace kinemor::tool {

constexpr int32_t kGlyphWidth = 5;
constexpr int32_t kGlyphHeight = 7;
constexpr int32_t kGlyphAdvance = 6;  // one column of space after each glyph

// Width in pixels of text drawn by DrawText (no trailing space).
int32_t TextWidth(const std::string& text);

// Draws text with its top left corner at (x, y) into a picture of width x height RGB
// pixels (3 bytes each, rows packed); pixels outside the picture are not touched.
void DrawText(uint8_t* rgb, int32_t width, int32_t height, int32_t x, int32_t y,
              const std::string& text, const uint8_t colour[3]);

}  // namespace kinemor::tool
