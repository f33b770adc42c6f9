// Pieces of the video output shared by its files (not for other folders).
#pragma once

#include <cstdint>

#include "base/output_target.h"
#include "base/play_context.h"
#include "platform/display.h"

namespace kinemor {

// Bytes of storage per pixel of a surface format: 1, 2, 3 or 4 (YUY2: 2); 0 when unknown.
int32_t SurfaceBytesPerPixel(const PixelFormat& format);

// Bytes of a YUY2 row of width pixels: whole Y0 U Y1 V pairs, an odd width's last pixel in
// a pair of its own.
inline int32_t Yuy2RowBytes(int32_t width) { return (width + 1) / 2 * 4; }

// The output rectangle of the current frame (right and bottom exclusive).
Rect OutputRect(const PlayContext* ctx);

// Restores the surface if it reports DDERR_SURFACELOST; false when that restore fails.
// A null surface counts as usable.
bool RestoreIfLost(DisplaySurface* surface);

// The deferred creation of the engine's surfaces (YUY2, overlay or RGB off-screen) for the
// size of the current frame; may lower outputMode to OUTPUT_RGB. Never with
// MOVIE_USER_BUFFERS.
void CreateDeferredSurfaces(PlayContext* ctx);

// Restores lost surfaces and forms the OutputTarget of the current frame: locks the surface
// of the output mode (returned in *locked, null when nothing was locked) or names
// overlayBuffer or the caller's buffer. false when there is no destination this frame
// (restore or lock failed, or none exists); nothing is then left locked.
bool PrepareOutputTarget(PlayContext* ctx, OutputTarget* target, DisplaySurface** locked);
// Unlocks what PrepareOutputTarget locked; a failed unlock is ignored.
void FinishOutputTarget(DisplaySurface* locked);

// The surface decoded into in mode 1 (back, primary or the engine's off-screen surface).
DisplaySurface* RgbDestinationSurface(const PlayContext* ctx);

}  // namespace kinemor
