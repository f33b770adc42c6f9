// Picture layout (not for other folders): what each codec's writer puts into the target it
// is handed, the picture the display options ask for, and the steps that turn the one into
// the other (line and column doubling, line skipping, stretching, the dark border).
#pragma once

#include <cstdint>

#include "base/output_target.h"
#include "base/play_context.h"
#include "platform/display.h"

namespace kinemor {

// What the decoder of a FrameType writes for the current flags, display and output mode,
// with outputX = outputY = 0: picture pixel (x, y) lands at destination pixel
// (x * xFactor, y * rowStep) of its target, xFactor pixels wide.
struct WriterLayout {
  bool writes = false;     // a decoder runs for this FrameType
  int32_t pixelBytes = 0;  // bytes of one destination pixel
  int32_t xFactor = 1;     // 2 when the writer doubles each pixel across (MOVIE_DOUBLE_X)
  int32_t rowStep = 1;     // 2 when it writes every other row (the line flags)
};
WriterLayout WriterLayoutOf(const PlayContext* ctx, int32_t frameType);

// The picture the options ask for, before any stretch: the movie's size with its columns
// doubled (MOVIE_DOUBLE_X) and its lines doubled or skipped (MOVIE_LINE_DOUBLE,
// MOVIE_LINE_SKIP; skipping leaves every second line dark).
struct ShownPicture {
  int32_t width = 0, height = 0;  // in display pixels
  int32_t xFactor = 1, yFactor = 1;
  bool skip = false;
};
ShownPicture ShownPictureOf(const MovieDesc* desc);

// Writes the picture that the writer left in `staged` (layout w, picture width x height)
// as `shown` into the part of `area` that lies inside `dst`, scaled to the area's size by
// nearest neighbour (sample centres); skipped lines get `dark`. Both targets have the same
// pixel size.
void ExpandPicture(const OutputTarget& staged, const WriterLayout& w, int32_t width,
                   int32_t height, const ShownPicture& shown, const OutputTarget& dst,
                   const Rect& area, uint32_t dark);

// After a writer put every other line of a line-doubled picture at `area` (wholly inside
// dst): each odd line becomes a copy of the line above, or `dark` when skipping.
void FillOddLines(const OutputTarget& dst, const Rect& area, bool skip, uint32_t dark);

// Fills what lies outside `area` in dst with `dark`.
void FillOutside(const OutputTarget& dst, const Rect& area, uint32_t dark);

// The palette slot that frames the picture on an 8-bit display: the last slot when the key
// frame's palette leaves it free, else the palette's darkest colour. *shownBlack tells
// whether the display palette shows the slot as black: always for the free slot, and for
// the darkest colour when it is nearly black already (no channel above 40).
int32_t DarkPaletteSlot(const PlayContext* ctx, bool* shownBlack);

}  // namespace kinemor
