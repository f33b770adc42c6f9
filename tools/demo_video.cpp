// Per-codec encoding of the demo pictures. KRN: one key frame, then inter
// frames. BLW and DXR: every frame intra-coded. FEH: one key frame, then
// motion frames, every fourth of them one the decoder does not keep.
#include "tools/demo_video.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "codecs/blw/blw_encoder.h"
#include "codecs/dxr/dxr_encoder.h"
#include "codecs/feh/feh_encoder.h"
#include "codecs/feh/feh_internal.h"
#include "codecs/krn/krn_encoder.h"
#include "codecs/krn/krn_internal.h"
#include "engine/chunk_writer.h"
#include "video/frame_header.h"

namespace kinemor::tool {
namespace {

constexpr const char* kNames[] = {"krn", "blw", "dxr", "feh"};

// Search ranges: the fastest motion in the animation is 3 pixels a frame.
// FEH's search is the costly part of its encoder, so it looks no further; a
// motion frame after a not-kept one, 6 pixels from its reference, codes more
// of its blocks intra instead.
constexpr int32_t kKrnSearchRange = 4;
constexpr int32_t kFehSearchRange = 3;

// Quantisers: the finest is tried first; a frame over kDemoFrameBudget is
// encoded again a step coarser, and later frames keep the coarser setting.
constexpr int32_t kDxrQuantiser = 91;  // the standard intra weights unscaled
constexpr int32_t kDxrQuantiserStep = 8;
constexpr int32_t kDxrCoarsest = 3;
constexpr int32_t kBlwQuantiser = 90;
constexpr int32_t kBlwQuantiserStep = 10;
constexpr int32_t kBlwCoarsest = 0;
constexpr int32_t kFehQuantiser = 4;

class KrnDemo : public DemoVideoEncoder {
 public:
  explicit KrnDemo(const DemoPicture& picture) : picture_(picture) {}
  bool Encode(const uint8_t* indices, const uint8_t*, DemoChunk* chunk) override {
    const int32_t w = picture_.width(), h = picture_.height();
    KrnInterOptions options;
    options.searchRange = kKrnSearchRange;
    KrnFrame frame = KrnEncodeFrame(w, h, previous_.empty() ? nullptr : previous_.data(), indices,
                                    picture_.palette().data(), 256, options);
    chunk->tag = frame.key ? tags::kKrnKey : tags::kKrnInter;
    chunk->payload = std::move(frame.payload);
    previous_.assign(indices, indices + static_cast<size_t>(w) * h);
    return !chunk->payload.empty();
  }

 private:
  const DemoPicture& picture_;
  std::vector<uint8_t> previous_;
};

class DxrDemo : public DemoVideoEncoder {
 public:
  explicit DxrDemo(const DemoPicture& picture) : picture_(picture) {}
  bool Encode(const uint8_t*, const uint8_t* rgb, DemoChunk* chunk) override {
    const int32_t w = picture_.width(), h = picture_.height();
    const DxrPicture planes = DxrPictureFromRgb(rgb, w, h, 3 * w);
    chunk->tag = tags::kDxr;
    for (;;) {
      DxrEncodeOptions options;
      options.quantiser = quantiser_;
      chunk->payload = DxrEncodeFrame(planes, options);
      if (chunk->payload.size() <= kDemoFrameBudget || quantiser_ <= kDxrCoarsest) break;
      quantiser_ = std::max(quantiser_ - kDxrQuantiserStep, kDxrCoarsest);
    }
    return !chunk->payload.empty();
  }

 private:
  const DemoPicture& picture_;
  int32_t quantiser_ = kDxrQuantiser;
};

class BlwDemo : public DemoVideoEncoder {
 public:
  explicit BlwDemo(const DemoPicture& picture) : picture_(picture) {}
  bool Encode(const uint8_t*, const uint8_t* rgb, DemoChunk* chunk) override {
    const int32_t w = picture_.width(), h = picture_.height();
    chunk->tag = tags::kBlw;
    for (;;) {
      // No skipped macroblocks: the player may decode into either buffer of
      // its flip chain, so "unchanged" cannot mean "as the last picture".
      BlwEncodeOptions options;
      options.quantiser = quantiser_;
      chunk->payload = BlwEncodeFrame(rgb, w, h, 3 * w, nullptr, options);
      if (chunk->payload.size() <= kDemoFrameBudget || quantiser_ <= kBlwCoarsest) break;
      quantiser_ = std::max(quantiser_ - kBlwQuantiserStep, kBlwCoarsest);
    }
    return !chunk->payload.empty();
  }

 private:
  const DemoPicture& picture_;
  int32_t quantiser_ = kBlwQuantiser;
};

class FehDemo : public DemoVideoEncoder {
 public:
  explicit FehDemo(const DemoPicture& picture) : picture_(picture), encoder_(Options()) {}
  bool Encode(const uint8_t*, const uint8_t* rgb, DemoChunk* chunk) override {
    const int32_t w = picture_.width(), h = picture_.height();
    const FehPlanes planes = FehPlanesFromRgb(rgb, w, h, 3 * w);
    if (frame_ == 0) {
      chunk->tag = tags::kFehKey;
      chunk->payload = encoder_.EncodeKey(planes);
    } else if (frame_ % 4 == 3) {
      chunk->tag = tags::kFehNotKept;
      chunk->payload = encoder_.EncodeNotKept(planes);
    } else {
      chunk->tag = tags::kFehMotion;
      chunk->payload = encoder_.EncodeMotion(planes);
    }
    ++frame_;
    return !chunk->payload.empty();
  }

 private:
  static FehEncoderOptions Options() {
    FehEncoderOptions o;
    o.quantiser = kFehQuantiser;
    o.searchRange = kFehSearchRange;
    return o;
  }
  const DemoPicture& picture_;
  FehEncoder encoder_;
  int32_t frame_ = 0;
};

}  // namespace

const char* DemoCodecName(DemoCodec codec) { return kNames[static_cast<int>(codec)]; }

bool DemoCodecFromName(const char* name, DemoCodec* codec) {
  for (int i = 0; i < 4; ++i) {
    if (std::strcmp(name, kNames[i]) == 0) {
      *codec = static_cast<DemoCodec>(i);
      return true;
    }
  }
  return false;
}

std::string DemoSizeProblem(DemoCodec codec, int32_t width, int32_t height) {
  // The player decodes pictures up to kMaxPictureSide a side; KRN holds at
  // most kKrnMaxPixels, FEH's decoder kFehMaxDimension a side and
  // kFehMaxPixels in all.
  const std::string size = std::to_string(width) + "x" + std::to_string(height);
  if (width < 1 || height < 1 || width > kMaxPictureSide || height > kMaxPictureSide) {
    return size + " is outside what the player shows (1 to " + std::to_string(kMaxPictureSide) +
           " pixels a side)";
  }
  if (codec == DemoCodec::kKrn && (width % 4 != 0 || height % 4 != 0)) {
    return "KRN pictures need a width and height that are multiples of 4, not " + size;
  }
  if (codec == DemoCodec::kKrn && static_cast<int64_t>(width) * height > kKrnMaxPixels) {
    return "KRN pictures hold at most " + std::to_string(kKrnMaxPixels) + " pixels, not " + size;
  }
  if (codec == DemoCodec::kFeh && (width % 16 != 0 || height % 16 != 0)) {
    return "FEH pictures need a width and height that are multiples of 16, not " + size;
  }
  if (codec == DemoCodec::kFeh && (width > kFehMaxDimension || height > kFehMaxDimension ||
                                   static_cast<int64_t>(width) * height > kFehMaxPixels)) {
    return "FEH pictures are at most " + std::to_string(kFehMaxDimension) + " pixels a side and " +
           std::to_string(kFehMaxPixels) + " in all, not " + size;
  }
  return "";
}

std::unique_ptr<DemoVideoEncoder> MakeDemoVideoEncoder(DemoCodec codec,
                                                       const DemoPicture& picture) {
  if (!DemoSizeProblem(codec, picture.width(), picture.height()).empty()) return nullptr;
  switch (codec) {
    case DemoCodec::kKrn:
      return std::make_unique<KrnDemo>(picture);
    case DemoCodec::kDxr:
      return std::make_unique<DxrDemo>(picture);
    case DemoCodec::kBlw:
      return std::make_unique<BlwDemo>(picture);
    case DemoCodec::kFeh:
      return std::make_unique<FehDemo>(picture);
  }
  return nullptr;
}

}  // namespace kinemor::tool
