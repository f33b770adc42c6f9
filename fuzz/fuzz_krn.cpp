// Fuzzes the KRN frame decode: key-frame header, key and inter frames, pixel output.
//
// Records (fuzz_common.h) of type bit 0 clear are key frames (KrnReadKeyHeader, then
// KrnDecodeKeyFrame as the dispatch runs them), set inter frames on the last picture.
#include <cstddef>
#include <cstdint>

#include "codecs/krn/krn.h"
#include "fuzz/fuzz_common.h"
#include "fuzz/fuzz_targets.h"

using namespace kinemor;

int kinemor::fuzz::FuzzKrn(const uint8_t* data, size_t size) {
  const fuzz::Input in = fuzz::ParseInput(data, size);
  fuzz::Player p(in, /*allowPal8=*/true);
  PlayContext* ctx = p.ctx.get();
  MovieDesc& desc = p.desc;
  for (const fuzz::Record& r : in.records) {
    const std::unique_ptr<uint8_t[]> payload = fuzz::ExactCopy(r.payload);
    const int32_t length = static_cast<int32_t>(r.payload.size());
    if ((r.type & 1) == 0) {
      if (KrnReadKeyHeader(ctx, payload.get(), length) != 0) continue;
      if (static_cast<int64_t>(desc.movieWidth) * desc.movieHeight > fuzz::kMaxFuzzPixels) {
        continue;
      }
      KrnDecodeKeyFrame(ctx, payload.get(), length);
      if (desc.bitsPerPixel != 8) KrnBuildPixelTable(ctx);
    } else {
      if (ctx->krnCurrent == nullptr) continue;
      KrnDecodeInterFrame(ctx, payload.get(), length);
    }
    if (!PictureSizeValid(desc.movieWidth, desc.movieHeight)) continue;
    const int32_t bpp = desc.bitsPerPixel;
    const bool doubleX = (desc.flags & MOVIE_DOUBLE_X) != 0;
    const int32_t pixelBytes = bpp == 8 ? 1 : bpp > 16 ? 4 : 2;
    const int32_t unitBytes = doubleX && bpp <= 16 ? 2 * pixelBytes : pixelBytes;
    fuzz::GuardedTarget target = fuzz::MakeTarget(p, desc.movieWidth, desc.movieHeight, pixelBytes,
                                                  unitBytes, 1, /*offset=*/true);
    KrnWriteFrame(ctx, target.target());
    fuzz::Check(fuzz::GuardsIntact(target, pixelBytes));
  }
  KrnReleaseBuffers(ctx);
  return 0;
}
