// Fuzzes the BLW frame decode into a guarded destination, several frames an input.
#include <cstddef>
#include <cstdint>

#include "codecs/blw/blw.h"
#include "fuzz/fuzz_common.h"
#include "fuzz/fuzz_targets.h"

using namespace kinemor;

int kinemor::fuzz::FuzzBlw(const uint8_t* data, size_t size) {
  const fuzz::Input in = fuzz::ParseInput(data, size);
  // With Pal8 refused, format bits of 3 fall back to 5-6-5, so the choice between 2 and 4 bytes
  // below never has to cover 8-bit pixels.
  fuzz::Player p(in, /*allowPal8=*/false);
  PlayContext* ctx = p.ctx.get();
  MovieDesc& desc = p.desc;
  for (const fuzz::Record& r : in.records) {
    const std::unique_ptr<uint8_t[]> payload = fuzz::ExactCopy(r.payload);
    const int32_t length = static_cast<int32_t>(r.payload.size());
    // The dispatch's header step.
    FrameHeader h;
    if (!PeekFrameHeader(FRAME_BLW, payload.get(), length, &h)) continue;
    if (!PictureSizeValid(h.width, h.height)) continue;
    if (static_cast<int64_t>(h.width) * h.height > fuzz::kMaxFuzzPixels) continue;
    // The descriptor and context outlive the record, so size and quantiser are set again before
    // each decode.
    desc.movieWidth = h.width;
    desc.movieHeight = h.height;
    ctx->frameQuantiser = h.quantiser;
    const bool doubleX = (desc.flags & MOVIE_DOUBLE_X) != 0;
    const int32_t pixelBytes = desc.bitsPerPixel > 16 ? 4 : 2;
    // Bytes written per picture pixel. In 16-bit with doubling, 4 bytes cover two 2-byte pixels,
    // so MakeTarget turns width 160 at offset 3 into (3 + 160) * 4 / 2 = 326 pixels, before any
    // shrink.
    const int32_t unitBytes = doubleX || desc.bitsPerPixel > 16 ? 4 : 2;
    const int32_t rowStep = (desc.flags & MOVIE_LINE_DOUBLE) ? 2 : 1;
    fuzz::GuardedTarget target =
        fuzz::MakeTarget(p, h.width, h.height, pixelBytes, unitBytes, rowStep, /*offset=*/true);
    BlwDecodeFrame(ctx, payload.get(), length, target.target());
    fuzz::Check(fuzz::GuardsIntact(target, pixelBytes));
  }
  return 0;
}
