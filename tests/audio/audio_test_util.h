// Test-side audio fixtures: a PlayContext over an in-memory movie, a small
// chunk reader as the engine runs it, and writers for the three codings.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "audio/audio.h"
#include "audio/audio_tables.h"
#include "base/play_context.h"
#include "engine/chunk_tags.h"
#include "platform/memory/memory_file.h"

namespace kinemor::test {

inline void PutLe16(std::vector<uint8_t>* v, int32_t x) {
  v->push_back(static_cast<uint8_t>(x));
  v->push_back(static_cast<uint8_t>(x >> 8));
}

inline void PutLe32(std::vector<uint8_t>* v, uint32_t x) {
  for (int i = 0; i < 4; ++i) v->push_back(static_cast<uint8_t>(x >> (8 * i)));
}

// A header payload: 4 unread bytes, then the given bytes.
inline std::vector<uint8_t> HeaderPayload(std::vector<uint8_t> fromOffset4) {
  fromOffset4.insert(fromOffset4.begin(), 4, 0);
  return fromOffset4;
}

// Stereo frames of 16-bit samples.
struct Frames {
  std::vector<int16_t> left, right;
  size_t size() const { return left.size(); }
};

// Decoded output (16-bit stereo PCM bytes) as frames.
inline Frames ToFrames(const uint8_t* p, int32_t bytes) {
  Frames f;
  for (int32_t i = 0; i + 4 <= bytes; i += 4) {
    f.left.push_back(static_cast<int16_t>(p[i] | p[i + 1] << 8));
    f.right.push_back(static_cast<int16_t>(p[i + 2] | p[i + 3] << 8));
  }
  return f;
}

// A sum of two sines, different per channel.
inline Frames TestWave(int32_t frames, double amplitude = 9000.0) {
  Frames f;
  for (int32_t i = 0; i < frames; ++i) {
    double t = i / 22050.0;
    f.left.push_back(static_cast<int16_t>(amplitude * std::sin(2 * M_PI * 440 * t) +
                                          amplitude / 3 * std::sin(2 * M_PI * 1250 * t)));
    f.right.push_back(static_cast<int16_t>(amplitude * std::sin(2 * M_PI * 330 * t + 1.0)));
  }
  return f;
}

// Signal-to-noise ratio in dB of decoded against original, over both
// channels, from frame `from` on.
inline double SnrDb(const Frames& original, const Frames& decoded, size_t from = 0) {
  double signal = 0, noise = 0;
  for (size_t i = from; i < original.size() && i < decoded.size(); ++i) {
    signal +=
        double(original.left[i]) * original.left[i] + double(original.right[i]) * original.right[i];
    double dl = double(original.left[i]) - decoded.left[i];
    double dr = double(original.right[i]) - decoded.right[i];
    noise += dl * dl + dr * dr;
  }
  if (noise == 0) return 200.0;
  return 10.0 * std::log10(signal / noise);
}

// ---- writers -----------------------------------------------------------------

// Codec 0: count, then the samples (both channels, or the left only).
inline std::vector<uint8_t> WritePcm(const Frames& f, bool stereo) {
  std::vector<uint8_t> p;
  PutLe32(&p, static_cast<uint32_t>(f.size()));
  for (size_t i = 0; i < f.size(); ++i) {
    PutLe16(&p, f.left[i]);
    if (stereo) PutLe16(&p, f.right[i]);
  }
  return p;
}

// Codec 7 encoder: for every 28-frame block and channel, tries each filter
// and shift and keeps the one with the least squared error, running the
// decoder's own sample rule. History starts at zero.
class AdpcmWriter {
 public:
  std::vector<uint8_t> Write(const Frames& f, bool stereo) {
    std::vector<uint8_t> p(4, 0);
    for (int i = 0; i < 4; ++i) PutLe16(&p, 0);
    Channel left, right;
    for (size_t start = 0; start + 28 <= f.size(); start += 28) {
      Choice l = Best(f.left, start, left);
      if (stereo) {
        Choice r = Best(f.right, start, right);
        p.push_back(static_cast<uint8_t>(l.filter << 4 | r.filter));
        p.push_back(static_cast<uint8_t>(l.shift << 4 | r.shift));
        for (int i = 0; i < 28; ++i) {
          p.push_back(static_cast<uint8_t>((l.codes[i] & 0xF) << 4 | (r.codes[i] & 0xF)));
        }
        right = r.end;
      } else {
        p.push_back(static_cast<uint8_t>(l.filter << 4 | l.shift));
        for (int i = 0; i < 28; i += 2) {
          p.push_back(static_cast<uint8_t>((l.codes[i] & 0xF) << 4 | (l.codes[i + 1] & 0xF)));
        }
      }
      left = l.end;
    }
    return p;
  }

 private:
  struct Channel {
    int32_t y1 = 0, y2 = 0;
  };
  struct Choice {
    int filter = 0, shift = 0;
    int codes[28] = {};
    Channel end;
    double error = 1e300;
  };
  static constexpr int kK1[4] = {0, 240, 460, 392};
  static constexpr int kK2[4] = {0, 0, -208, -220};

  static Choice Best(const std::vector<int16_t>& s, size_t start, Channel history) {
    Choice best;
    for (int filter = 0; filter < 4; ++filter) {
      for (int shift = 0; shift <= 15; ++shift) {
        Choice c;
        c.filter = filter;
        c.shift = shift;
        c.error = 0;
        Channel h = history;
        for (int i = 0; i < 28; ++i) {
          int32_t predicted = kK1[filter] * h.y1 + kK2[filter] * h.y2;
          double unit = std::ldexp(1.0, 20 - shift);
          long code = std::lround((s[start + i] * 256.0 - predicted) / unit);
          code = code < -8 ? -8 : (code > 7 ? 7 : code);
          int32_t x = (predicted + static_cast<int32_t>(code) * (1 << (20 - shift)) + 128) >> 8;
          x = x < -32768 ? -32768 : (x > 32767 ? 32767 : x);
          c.codes[i] = static_cast<int>(code);
          c.error += double(x - s[start + i]) * (x - s[start + i]);
          h.y2 = h.y1;
          h.y1 = x;
        }
        c.end = h;
        if (c.error < best.error) best = c;
      }
    }
    return best;
  }
};

// Codec 10 encoder: the usual IMA quantiser, tracking the decoder's state
// across calls the way the decoder carries it across chunks.
class ImaWriter {
 public:
  std::vector<uint8_t> Write(const Frames& f, size_t from, size_t count) {
    std::vector<uint8_t> p;
    for (size_t i = from; i < from + count && i < f.size(); ++i) {
      int l = Code(&left_, f.left[i]);
      int r = Code(&right_, f.right[i]);
      p.push_back(static_cast<uint8_t>(l << 4 | r));
    }
    return p;
  }

 private:
  struct State {
    int32_t predictor = 0, index = 0;
  };
  static int Code(State* s, int32_t target) {
    int32_t step = kImaStepTable[s->index];
    int32_t diff = target - s->predictor;
    int code = 0;
    if (diff < 0) {
      code = 8;
      diff = -diff;
    }
    if (diff >= step) {
      code |= 4;
      diff -= step;
    }
    if (diff >= step >> 1) {
      code |= 2;
      diff -= step >> 1;
    }
    if (diff >= step >> 2) code |= 1;
    // Follow the decoder exactly.
    int32_t d = step >> 3;
    if (code & 4) d += step;
    if (code & 2) d += step >> 1;
    if (code & 1) d += step >> 2;
    if (code & 8) d = -d;
    s->predictor = std::clamp(s->predictor + d, -32768, 32767);
    s->index = std::clamp(s->index + kImaIndexAdjust[code & 7], 0, 88);
    return code;
  }
  State left_, right_;
};

// ---- a PlayContext over an in-memory movie --------------------------------

// The engine's chunk reader and read-ahead step, as far as audio meets them:
// enough to run the audio readers on a container in file order.
class AudioHarness {
 public:
  AudioHarness() : ctx_(std::make_unique<PlayContext>()), area_(kAudioAreaBytes + 64, 0xEE) {
    ctx_->desc = &desc_;
    ctx_->audioArea = area_.data();
    ctx_->audioWrite = area_.data();
    ctx_->readStatus = 4;
    desc_.hasAudio = 1;
  }
  ~AudioHarness() {
    if (desc_.file != nullptr) desc_.file->Close();
  }

  PlayContext* ctx() { return ctx_.get(); }
  MovieDesc* desc() { return &desc_; }
  uint8_t* area() { return area_.data(); }
  // The guard bytes just past the audio area are untouched.
  bool GuardIntact() const {
    for (size_t i = kAudioAreaBytes; i < area_.size(); ++i) {
      if (area_[i] != 0xEE) return false;
    }
    return true;
  }

  // Makes the file the given bytes, positioned at the start.
  void Load(std::vector<uint8_t> bytes) {
    if (desc_.file != nullptr) desc_.file->Close();
    file_ = std::move(bytes);
    desc_.file = OpenMemoryReader(file_.data(), file_.size());
  }
  int32_t Position() { return desc_.file->Seek(0, SeekOrigin::kCurrent); }

  // One payload as its own file, read by the data or header reader.
  int32_t Data(const std::vector<uint8_t>& payload) {
    Load(payload);
    return ReadAudioData(ctx(), static_cast<int32_t>(payload.size()));
  }
  int32_t Header(const std::vector<uint8_t>& payload) {
    Load(payload);
    return ReadAudioHeader(ctx(), static_cast<int32_t>(payload.size()));
  }

  // One chunk, as the engine's reader takes it.
  int32_t ReadChunk() {
    uint8_t h[8];
    int32_t n = desc_.file->Read(h, 8);
    if (n == 0) return kChunkEnd;
    if (n < 8) return kChunkRefused;
    uint32_t tag = static_cast<uint32_t>(h[0] | h[1] << 8 | h[2] << 16 | h[3] << 24);
    int32_t length =
        static_cast<int32_t>(static_cast<uint32_t>(h[4] | h[5] << 8 | h[6] << 16 | h[7] << 24) - 8);
    switch (ClassifyTag(tag).kind) {
      case ChunkKind::kAudioHeader:
        return ReadAudioHeader(ctx(), length);
      case ChunkKind::kFixedAudioHeader:
        desc_.file->Seek(length, SeekOrigin::kCurrent);
        SetFixedAudioParams(ctx());
        return kChunkHeader;
      case ChunkKind::kAudioData:
        if (desc_.hasAudio == 0) {
          desc_.file->Seek(length, SeekOrigin::kCurrent);
          return kChunkRefused;
        }
        return ReadAudioData(ctx(), length);
      case ChunkKind::kVideo:
        desc_.file->Seek(length, SeekOrigin::kCurrent);
        ctx_->frameWriteIndex.fetch_add(1);
        ctx_->framesQueued.fetch_add(1);
        ctx_->frameNumber.fetch_add(1);
        return kChunkVideo;
      case ChunkKind::kEnd:
        return kChunkEnd;
      default:
        desc_.file->Seek(length, SeekOrigin::kCurrent);
        return kChunkRefused;
    }
  }

  // One read-ahead step (without the queue limits and looping).
  void ReadAhead() {
    if (ctx_->readStatus == kChunkEnd) return;
    int32_t r = ReadChunk();
    ctx_->lastReadResult = r;
    if (r == kChunkVideo && desc_.hasAudio) {
      ctx_->readStatus = ReadChunk();
    } else if (r == kChunkAudio) {
      ctx_->readStatus = ReadChunk();
    } else if (r == kChunkEnd) {
      ctx_->readStatus = kChunkEnd;
    }
  }

  // Empties the audio queue as the feeder would, returning the slots' bytes
  // in order.
  std::vector<uint8_t> Drain() {
    std::vector<uint8_t> out;
    while (ctx_->audioQueued.load() > 0) {
      AudioSlot& s = ctx_->audioSlots[ctx_->audioReadIndex.load() % kQueueSlots];
      if (s.data != nullptr) out.insert(out.end(), s.data, s.data + s.bytes);
      s.data = nullptr;
      s.bytes = 0;
      ctx_->audioReadIndex.fetch_add(1);
      ctx_->audioQueued.fetch_sub(1);
    }
    return out;
  }

 private:
  MovieDesc desc_{};
  std::unique_ptr<PlayContext> ctx_;
  std::vector<uint8_t> area_;
  std::vector<uint8_t> file_;
};

}  // namespace kinemor::test
