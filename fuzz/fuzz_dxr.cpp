// Fuzzes the DXR frame decode into a guarded destination, in RGB or YUY2 (format byte
// bit 2), several frames an input.
#include <cstddef>
#include <cstdint>

#include "codecs/dxr/dxr.h"
#include "fuzz/fuzz_common.h"
#include "fuzz/fuzz_targets.h"

using namespace kinemor;

// Replays the input's records as successive DXR frames through one playback context, so whatever a
// frame leaves in the context is there for the next. Each header sets the picture size and the
// decoder's settings before a guarded target is built and decoded into; a refused header or size
// skips only that record.
int kinemor::fuzz::FuzzDxr(const uint8_t* data, size_t size) {
  const fuzz::Input in = fuzz::ParseInput(data, size);
  fuzz::Player p(in, /*allowPal8=*/false);
  PlayContext* ctx = p.ctx.get();
  MovieDesc& desc = p.desc;
  const bool yuy2 = (in.format & 4) != 0;
  if (yuy2) ctx->outputMode = (in.format & 8) ? OUTPUT_YUY2_BLIT : OUTPUT_OVERLAY;
  for (const fuzz::Record& r : in.records) {
    const std::unique_ptr<uint8_t[]> payload = fuzz::ExactCopy(r.payload);
    const int32_t length = static_cast<int32_t>(r.payload.size());
    // The dispatch's header step.
    FrameHeader h;
    if (!PeekFrameHeader(FRAME_DXR, payload.get(), length, &h)) continue;
    if (!PictureSizeValid(h.width, h.height)) continue;
    // Widened to 64 bits before multiplying, so that the product cannot wrap.
    if (static_cast<int64_t>(h.width) * h.height > fuzz::kMaxFuzzPixels) continue;
    desc.movieWidth = h.width;
    desc.movieHeight = h.height;
    ctx->frameQuantiser = h.quantiser;
    ctx->dxrClampOutput = h.dxrFlags & 2;
    int32_t pixelBytes = 2, unitBytes = 2, rowStep = 1;
    if (!yuy2) {
      const bool doubleX = (desc.flags & MOVIE_DOUBLE_X) != 0;
      pixelBytes = desc.bitsPerPixel > 16 ? 4 : 2;
      // With 16-bit pixels, doubling makes a unit 4 bytes (two pixels of 2); 32-bit pixels keep 4
      // either way.
      unitBytes = doubleX || desc.bitsPerPixel > 16 ? 4 : 2;
      rowStep = (desc.flags & MOVIE_LINE_DOUBLE) ? 2 : 1;
    }
    fuzz::GuardedTarget target =
        fuzz::MakeTarget(p, h.width, h.height, pixelBytes, unitBytes, rowStep, !yuy2);
    DxrDecodeFrame(ctx, payload.get(), length, target.target());
    fuzz::Check(fuzz::GuardsIntact(target, pixelBytes));
  }
  return 0;
}
