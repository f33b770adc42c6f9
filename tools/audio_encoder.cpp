// IMA ADPCM and 4-bit predictive ADPCM encoders, and the audio header payload.
#include "tools/audio_encoder.h"

#include <algorithm>
#include <cstdlib>

#include "audio/audio_tables.h"

namespace kinemor::tool {
namespace {

constexpr int32_t kAdpcmHeaderBytes = 12;
constexpr int32_t kAdpcmStereoBlockBytes = 30;
constexpr int32_t kAdpcmMaxShift = 15;

int32_t Clamp16(int32_t x) { return std::clamp(x, -32768, 32767); }

void PutLe16(std::vector<uint8_t>* out, int32_t v) {
  out->push_back(static_cast<uint8_t>(v));
  out->push_back(static_cast<uint8_t>(v >> 8));
}

// The decoder's step for code c (0 to 15) at step index `index`: the
// predictor change, before clamping.
int32_t ImaDelta(int32_t index, int32_t code) {
  const int32_t step = kImaStepTable[index];
  int32_t d = step >> 3;
  if (code & 4) d += step;
  if (code & 2) d += step >> 1;
  if (code & 1) d += step >> 2;
  return (code & 8) ? -d : d;
}

// One channel's code for `sample`: of the 16 codes, the one whose decoded
// value comes closest (the first of equals); advances the state as the
// decoder will.
template <typename Channel>
uint32_t ImaCode(Channel* c, int32_t sample) {
  int32_t best = 0, bestError = INT32_MAX, bestValue = 0;
  for (int32_t code = 0; code < 16; ++code) {
    const int32_t value = Clamp16(c->predictor + ImaDelta(c->index, code));
    const int32_t error = std::abs(value - sample);
    if (error < bestError) {
      best = code;
      bestError = error;
      bestValue = value;
    }
  }
  c->predictor = bestValue;
  c->index = std::clamp(c->index + kImaIndexAdjust[best & 7], 0, kImaMaxStepIndex);
  return static_cast<uint32_t>(best);
}

struct AdpcmBlock {
  int32_t filter = 0;
  int32_t shift = 0;
  int8_t codes[kAdpcmFramesPerBlock] = {};
  int32_t y1 = 0, y2 = 0;  // history after the block
  int64_t error = INT64_MAX;
};

// Codes of one channel's block (samples `stride` apart) for one filter and
// shift, as the decoder rebuilds them: x = (k1 y1 + k2 y2 + c 2^(20 - shift)
// + 128) >> 8, clamped. Gives up once the squared error reaches `limit`.
AdpcmBlock TryAdpcm(const int16_t* s, int32_t stride, int32_t y1, int32_t y2, int32_t filter,
                    int32_t shift, int64_t limit) {
  AdpcmBlock b;
  b.filter = filter;
  b.shift = shift;
  const int32_t k1 = kAdpcmFilters[filter].k1, k2 = kAdpcmFilters[filter].k2;
  const int32_t unit = 1 << (20 - shift);  // one code step in 1/256 of a sample
  int64_t error = 0;
  for (int32_t i = 0; i < kAdpcmFramesPerBlock; ++i) {
    const int32_t target = s[i * stride];
    // |k1 y1| + |k2 y2| < 2^24: 32-bit products as in the decoder.
    const int32_t predicted = k1 * y1 + k2 * y2;
    const int32_t diff = target * 256 - predicted;
    int32_t code = (diff + (diff >= 0 ? unit / 2 : -unit / 2)) / unit;
    code = std::clamp(code, -8, 7);
    const int32_t x = Clamp16((predicted + code * unit + 128) >> 8);
    error += static_cast<int64_t>(x - target) * (x - target);
    if (error >= limit) return b;  // b.error stays at its maximum
    b.codes[i] = static_cast<int8_t>(code);
    y2 = y1;
    y1 = x;
  }
  b.y1 = y1;
  b.y2 = y2;
  b.error = error;
  return b;
}

// The best filter and shift for one channel's block. For each filter the shift
// is chosen around the one whose seven steps just cover the largest
// prediction residual; the neighbours on either side are tried too.
AdpcmBlock EncodeAdpcmBlock(const int16_t* s, int32_t stride, int32_t y1, int32_t y2) {
  AdpcmBlock best;
  for (int32_t filter = 0; filter < kAdpcmFilterCount; ++filter) {
    const int32_t k1 = kAdpcmFilters[filter].k1, k2 = kAdpcmFilters[filter].k2;
    int32_t peak = 0;  // in 1/256 of a sample
    int32_t p1 = y1, p2 = y2;
    for (int32_t i = 0; i < kAdpcmFramesPerBlock; ++i) {
      const int32_t target = s[i * stride];
      peak = std::max(peak, std::abs(target * 256 - (k1 * p1 + k2 * p2)));
      p2 = p1;
      p1 = target;
    }
    int32_t shift = kAdpcmMaxShift;
    while (shift > 0 && (7 << (20 - shift)) < peak) --shift;
    for (int32_t sh = std::max(shift - 1, 0); sh <= std::min(shift + 1, kAdpcmMaxShift); ++sh) {
      AdpcmBlock b = TryAdpcm(s, stride, y1, y2, filter, sh, best.error);
      if (b.error < best.error) best = b;
    }
  }
  return best;
}

}  // namespace

std::vector<uint8_t> ImaEncoder::Encode(const int16_t* stereo, int32_t frames) {
  std::vector<uint8_t> out(static_cast<size_t>(std::max(frames, 0)));
  for (int32_t i = 0; i < frames; ++i) {
    const uint32_t left = ImaCode(&channels_[0], stereo[2 * i]);
    const uint32_t right = ImaCode(&channels_[1], stereo[2 * i + 1]);
    out[i] = static_cast<uint8_t>(left << 4 | right);
  }
  return out;
}

std::vector<uint8_t> AdpcmEncoder::Encode(const int16_t* stereo, int32_t frames) {
  const int32_t blocks = std::max(frames, 0) / kAdpcmFramesPerBlock;
  std::vector<uint8_t> out;
  out.reserve(kAdpcmHeaderBytes + static_cast<size_t>(blocks) * kAdpcmStereoBlockBytes);
  out.insert(out.end(), 4, 0);
  PutLe16(&out, history_[0].y1);
  PutLe16(&out, history_[0].y2);
  PutLe16(&out, history_[1].y1);
  PutLe16(&out, history_[1].y2);
  for (int32_t b = 0; b < blocks; ++b) {
    const int16_t* s = stereo + 2 * b * kAdpcmFramesPerBlock;
    const AdpcmBlock l = EncodeAdpcmBlock(s, 2, history_[0].y1, history_[0].y2);
    const AdpcmBlock r = EncodeAdpcmBlock(s + 1, 2, history_[1].y1, history_[1].y2);
    out.push_back(static_cast<uint8_t>(l.filter << 4 | r.filter));
    out.push_back(static_cast<uint8_t>(l.shift << 4 | r.shift));
    for (int32_t i = 0; i < kAdpcmFramesPerBlock; ++i) {
      out.push_back(static_cast<uint8_t>((l.codes[i] & 0xF) << 4 | (r.codes[i] & 0xF)));
    }
    history_[0] = {l.y1, l.y2};
    history_[1] = {r.y1, r.y2};
  }
  return out;
}

std::vector<uint8_t> AudioHeaderPayload(int32_t rate, int32_t channels, int32_t codec) {
  std::vector<uint8_t> p(4, 0);
  p.push_back(0xFD);
  // A record's value is big-endian in the fewest bytes whose top bit is clear,
  // since one to three bytes with the top bit set read as a negative number.
  auto record = [&p](uint8_t tag, int32_t value) {
    const auto v = static_cast<uint32_t>(value);
    int32_t n = 1;
    while (n < 4 && (v >> (8 * n - 1)) != 0) ++n;
    p.push_back(tag);
    p.push_back(static_cast<uint8_t>(n));
    for (int32_t i = n - 1; i >= 0; --i) p.push_back(static_cast<uint8_t>(v >> (8 * i)));
  };
  record(0x84, rate);
  record(0x82, channels);
  record(0x83, codec);
  p.push_back(0x8A);
  return p;
}

}  // namespace kinemor::tool
