// Per-codec encoding for kinemor-tool encode, and the rate control: each
// frame at the finest quality its budget allows, found by bisection over the
// codec's quality scale; a leaky bucket of one second lets a frame use what
// earlier frames saved.
#include "tools/movie_video.h"

#include <algorithm>
#include <functional>
#include <utility>

#include "codecs/blw/blw_encoder.h"
#include "codecs/dxr/dxr_encoder.h"
#include "codecs/feh/feh_encoder.h"
#include "codecs/krn/krn_encoder.h"
#include "engine/chunk_writer.h"
#include "tools/palette.h"

namespace kinemor::tool {
namespace {

constexpr int32_t kKrnSearchRange = 8;
constexpr int32_t kFehSearchRange = 8;
constexpr int32_t kBucketFrames = 15;  // frames' worth of budget the bucket holds
// KRN holds a key interval's pictures back to choose their palette: at most
// this many bytes of them (a key frame starts earlier beyond it).
constexpr size_t kMaxHeldBytes = size_t{128} << 20;

class RateControl {
 public:
  RateControl(const VideoSettings& s, QualityRange range)
      : range_(range),
        start_(s.quality < 0 ? range.fallback : s.quality),
        perFrame_(s.frameBudget),
        maxChunk_(s.maxChunk),
        credit_(s.frameBudget) {}

  // Encodes a frame with encode(quality), finest first; false with *error
  // when even the coarsest quality passes maxChunk.
  bool Encode(const std::function<std::vector<uint8_t>(int32_t)>& encode, int64_t frame,
              std::vector<uint8_t>* payload, std::string* error) {
    int64_t budget = 0;
    if (perFrame_ > 0) budget = std::max<int64_t>(credit_, perFrame_ / 4);
    if (maxChunk_ > 0) budget = budget == 0 ? maxChunk_ : std::min(budget, maxChunk_);
    *payload = encode(start_);
    if (budget > 0 && static_cast<int64_t>(payload->size()) > budget && start_ != range_.coarsest) {
      // Bisect between the start (too large) and the coarsest setting.
      const int32_t dir = range_.coarsest > range_.finest ? 1 : -1;
      int32_t tooLarge = start_, fits = range_.coarsest;
      std::vector<uint8_t> best = encode(fits);
      while ((fits - tooLarge) * dir > 1) {
        const int32_t mid = tooLarge + (fits - tooLarge) / 2;
        std::vector<uint8_t> trial = encode(mid);
        if (static_cast<int64_t>(trial.size()) <= budget) {
          fits = mid;
          best = std::move(trial);
        } else {
          tooLarge = mid;
        }
      }
      *payload = std::move(best);
    }
    if (maxChunk_ > 0 && static_cast<int64_t>(payload->size()) > maxChunk_) {
      *error = "frame " + std::to_string(frame) + " takes " + std::to_string(payload->size()) +
               " bytes even at the coarsest quality, over --max-chunk " + std::to_string(maxChunk_);
      return false;
    }
    if (perFrame_ > 0) {
      credit_ = std::min(credit_ - static_cast<int64_t>(payload->size()) + perFrame_,
                         perFrame_ * kBucketFrames);
    }
    return true;
  }

 private:
  QualityRange range_;
  int32_t start_;
  int64_t perFrame_, maxChunk_, credit_;
};

// BLW and DXR: every frame on its own.
class IntraVideo : public MovieVideoEncoder {
 public:
  // For one picture, the function that encodes it at a quality.
  using Trials = std::function<std::vector<uint8_t>(int32_t quality)>;
  using Prepare = Trials (*)(const RgbImage& picture);
  IntraVideo(const VideoSettings& s, const char* tag, Prepare prepare)
      : rate_(s, QualityRangeOf(s.codec)), tag_(tag), prepare_(prepare) {}
  bool Add(const RgbImage& p, std::vector<VideoChunk>* out, std::string* error) override {
    VideoChunk chunk{tag_, {}};
    if (!rate_.Encode(prepare_(p), frame_++, &chunk.payload, error)) return false;
    out->push_back(std::move(chunk));
    return true;
  }

 private:
  RateControl rate_;
  const char* tag_;
  Prepare prepare_;
  int64_t frame_ = 0;
};

IntraVideo::Trials BlwTrials(const RgbImage& p) {
  return [&p](int32_t q) {
    BlwEncodeOptions o;
    o.quantiser = q;
    return BlwEncodeFrame(p.rgb.data(), p.width, p.height, 3 * p.width, nullptr, o);
  };
}

IntraVideo::Trials DxrTrials(const RgbImage& p) {
  auto planes =
      std::make_shared<DxrPicture>(DxrPictureFromRgb(p.rgb.data(), p.width, p.height, 3 * p.width));
  return [planes](int32_t q) {
    DxrEncodeOptions o;
    o.quantiser = q;
    return DxrEncodeFrame(*planes, o);
  };
}

class FehVideo : public MovieVideoEncoder {
 public:
  explicit FehVideo(const VideoSettings& s)
      : s_(s), rate_(s, QualityRangeOf(s.codec)), encoder_(Options()) {}
  bool Add(const RgbImage& p, std::vector<VideoChunk>* out, std::string* error) override {
    const FehPlanes planes = FehPlanesFromRgb(p.rgb.data(), p.width, p.height, 3 * p.width);
    const bool key = frame_ == 0 || (s_.keyInterval > 0 && frame_ % s_.keyInterval == 0);
    VideoChunk chunk{key ? tags::kFehKey : tags::kFehMotion, {}};
    // Each trial runs on a copy; the one kept becomes the encoder.
    FehEncoder kept;
    auto encode = [&](int32_t q) {
      kept = encoder_;
      kept.SetQuantiser(q);
      return key ? kept.EncodeKey(planes) : kept.EncodeMotion(planes);
    };
    int32_t used = -1;
    auto tracked = [&](int32_t q) {
      used = q;
      return encode(q);
    };
    if (!rate_.Encode(tracked, frame_++, &chunk.payload, error)) return false;
    // The last trial is not always the one kept: encode the kept quality again.
    const int32_t q = chunk.payload.size() > 13 ? chunk.payload[13] : used;
    if (q != used) encode(q);
    encoder_ = kept;
    out->push_back(std::move(chunk));
    return true;
  }

 private:
  static FehEncoderOptions Options() {
    FehEncoderOptions o;
    o.searchRange = kFehSearchRange;
    return o;
  }
  VideoSettings s_;
  RateControl rate_;
  FehEncoder encoder_;
  int64_t frame_ = 0;
};

class KrnVideo : public MovieVideoEncoder {
 public:
  explicit KrnVideo(const VideoSettings& s) : s_(s) {}
  bool Add(const RgbImage& p, std::vector<VideoChunk>* out, std::string* error) override {
    if (s_.keyInterval == 0) {
      // One palette, from the first picture; nothing held back.
      if (!mapper_) mapper_ = std::make_unique<PaletteMapper>(MakePalette({&p}));
      return Encode(p, out, error);
    }
    held_.push_back(p);
    heldBytes_ += p.rgb.size();
    const bool room = heldBytes_ + p.rgb.size() <= kMaxHeldBytes;
    if (static_cast<int32_t>(held_.size()) < s_.keyInterval && room) return true;
    return Flush(out, error);
  }

  bool Flush(std::vector<VideoChunk>* out, std::string* error) override {
    if (held_.empty()) return true;
    std::vector<const RgbImage*> group;
    for (const RgbImage& p : held_) group.push_back(&p);
    mapper_ = std::make_unique<PaletteMapper>(MakePalette(group));
    previous_.clear();  // each group opens with a key frame carrying its palette
    for (const RgbImage& p : held_) {
      if (!Encode(p, out, error)) return false;
    }
    held_.clear();
    heldBytes_ = 0;
    return true;
  }

 private:
  bool Encode(const RgbImage& p, std::vector<VideoChunk>* out, std::string* error) {
    const size_t pixels = static_cast<size_t>(p.width) * p.height;
    current_.resize(pixels);
    mapper_->Map(p, current_.data());
    const std::vector<uint8_t>& palette = mapper_->palette();
    KrnInterOptions options;
    options.searchRange = kKrnSearchRange;
    KrnFrame frame = KrnEncodeFrame(
        p.width, p.height, previous_.empty() ? nullptr : previous_.data(), current_.data(),
        palette.data(), static_cast<int32_t>(palette.size() / 3), options);
    if (s_.maxChunk > 0 && static_cast<int64_t>(frame.payload.size()) > s_.maxChunk) {
      *error = "frame " + std::to_string(frame_) + " takes " +
               std::to_string(frame.payload.size()) + " bytes, over --max-chunk " +
               std::to_string(s_.maxChunk) + " (KRN frames are lossless)";
      return false;
    }
    ++frame_;
    out->push_back({frame.key ? tags::kKrnKey : tags::kKrnInter, std::move(frame.payload)});
    previous_.swap(current_);
    return true;
  }

  VideoSettings s_;
  std::vector<RgbImage> held_;
  size_t heldBytes_ = 0;
  std::unique_ptr<PaletteMapper> mapper_;
  std::vector<uint8_t> previous_, current_;
  int64_t frame_ = 0;
};

}  // namespace

QualityRange QualityRangeOf(DemoCodec codec) {
  switch (codec) {
    case DemoCodec::kBlw:
      return {100, 0, 90};
    case DemoCodec::kDxr:
      return {100, 1, 91};
    case DemoCodec::kFeh:
      return {1, 127, 4};
    case DemoCodec::kKrn:
      break;
  }
  return {0, 0, 0};
}

std::unique_ptr<MovieVideoEncoder> MakeMovieVideoEncoder(const VideoSettings& s) {
  switch (s.codec) {
    case DemoCodec::kKrn:
      return std::make_unique<KrnVideo>(s);
    case DemoCodec::kBlw:
      return std::make_unique<IntraVideo>(s, s.secondTag ? tags::kQo : tags::kBlw, BlwTrials);
    case DemoCodec::kDxr:
      return std::make_unique<IntraVideo>(s, s.secondTag ? tags::kQo2 : tags::kDxr, DxrTrials);
    case DemoCodec::kFeh:
      return std::make_unique<FehVideo>(s);
  }
  return nullptr;
}

}  // namespace kinemor::tool
