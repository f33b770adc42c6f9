// Fuzzes the FEH frame decode: key, motion and not-kept frames in a row from one input
// (record type % 3: key, motion, not kept), so motion frames have a reference.
#include <cstddef>
#include <cstdint>

#include "codecs/feh/feh.h"
#include "fuzz/fuzz_common.h"
#include "fuzz/fuzz_targets.h"

using namespace kinemor;

int kinemor::fuzz::FuzzFeh(const uint8_t* data, size_t size) {
  const fuzz::Input in = fuzz::ParseInput(data, size);
  fuzz::Player p(in, /*allowPal8=*/false);
  PlayContext* ctx = p.ctx.get();
  MovieDesc& desc = p.desc;
  for (const fuzz::Record& r : in.records) {
    const std::unique_ptr<uint8_t[]> payload = fuzz::ExactCopy(r.payload);
    const int32_t length = static_cast<int32_t>(r.payload.size());
    const int32_t frameType = FRAME_FEH_KEY + r.type % 3;
    // The dispatch's header step.
    FrameHeader h;
    if (!PeekFrameHeader(frameType, payload.get(), length, &h)) continue;
    if (!PictureSizeValid(h.width, h.height)) continue;
    if (static_cast<int64_t>(h.width) * h.height > fuzz::kMaxFuzzPixels) continue;
    if (frameType != FRAME_FEH_KEY && ctx->fehWidth > 0 &&
        (h.width > ctx->fehWidth || h.height > ctx->fehHeight)) {
      continue;
    }
    desc.movieWidth = h.width;
    desc.movieHeight = h.height;
    const int32_t pixelBytes = desc.bitsPerPixel > 16 ? 4 : 2;
    const int32_t rowStep = (desc.flags & MOVIE_LINE_DOUBLE) ? 2 : 1;
    fuzz::GuardedTarget target =
        fuzz::MakeTarget(p, h.width, h.height, pixelBytes, pixelBytes, rowStep, /*offset=*/true);
    FehDecodeFrame(ctx, payload.get(), length, target.target(), frameType);
    fuzz::Check(fuzz::GuardsIntact(target, pixelBytes));
  }
  FehReleaseBuffers(ctx);
  return 0;
}
