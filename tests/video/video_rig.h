// Test rig for the video output: a memory display, a MovieDesc and a PlayContext with one
// queued frame, and small payload builders.
#pragma once

#include <memory>
#include <vector>

#include "engine/play_context.h"
#include "platform/memory/memory_display.h"
#include "video/dispatch.h"
#include "video/output.h"

namespace kinemor::testing {

inline MemoryDisplayConfig DisplayConfig(uint32_t w, uint32_t h, PixelFormat format,
                                         uint32_t caps = 0) {
  MemoryDisplayConfig c;
  c.width = w;
  c.height = h;
  c.format = format;
  c.hardwareCaps = caps;
  return c;
}

inline DisplayFault Fault(DisplayOp op, Result code, int32_t surface = 0, int32_t skip = 0,
                          int32_t times = 1, bool lose = false) {
  DisplayFault f;
  f.op = op;
  f.code = code;
  f.surface = surface;
  f.skip = skip;
  f.times = times;
  f.loseSurface = lose;
  return f;
}

constexpr uint32_t kAllYuy2Caps =
    DDCAPS_OVERLAYFOURCC | DDCAPS_OVERLAYSTRETCH | DDCAPS_BLTFOURCC | DDCAPS_BLTSTRETCH;

inline void Put16(std::vector<uint8_t>* p, size_t at, int32_t v) {
  if (p->size() < at + 2) p->resize(at + 2);
  (*p)[at] = static_cast<uint8_t>(v);
  (*p)[at + 1] = static_cast<uint8_t>(v >> 8);
}

// BLW frame whose macroblocks are all of a skipped kind (t = 0): a decoder writes nothing.
inline std::vector<uint8_t> BlwPayload(int32_t w, int32_t h, uint8_t quantiser = 50) {
  std::vector<uint8_t> p(8, 0);
  Put16(&p, 0, w);
  Put16(&p, 2, h);
  p[4] = quantiser;
  const int32_t blocks = w > 0 && h > 0 ? ((w + 15) / 16) * ((h + 15) / 16) : 0;
  p.resize(8 + static_cast<size_t>(blocks), 0);
  return p;
}

inline std::vector<uint8_t> DxrPayload(int32_t w, int32_t h, uint8_t quantiser = 50,
                                       uint8_t flags = 0) {
  std::vector<uint8_t> p(64, 0);
  Put16(&p, 0, w);
  Put16(&p, 2, h);
  p[4] = quantiser;
  p[7] = flags;
  return p;
}

inline std::vector<uint8_t> FehPayload(int32_t w, int32_t h) {
  std::vector<uint8_t> p(64, 0);
  Put16(&p, 8, w);
  Put16(&p, 10, h);
  return p;
}

// A display chain, a descriptor that names it, and a context with a queued first frame.
struct VideoRig {
  MemoryDisplay display;
  MemoryDisplay::Chain chain;
  MovieDesc desc{};
  std::unique_ptr<PlayContext> ctx = std::make_unique<PlayContext>();
  std::vector<std::vector<uint8_t>> payloads;  // kept alive for the slots

  explicit VideoRig(const MemoryDisplayConfig& config, uint32_t flags, bool backBuffer = true,
                    int32_t outputModes = OUTPUT_RGB)
      : display(config) {
    chain = display.CreateChain(backBuffer);
    desc.flags = flags;
    desc.outputModes = outputModes;
    desc.directDraw2 = chain.device;
    desc.primarySurface = chain.primary;
    desc.backSurface = chain.back;
    ctx->desc = &desc;
  }
  ~VideoRig() {
    CloseOutput(ctx.get());
    MemoryDisplay::ReleaseChain(&chain);
  }

  // A slot for the payload (kept by the rig).
  FrameSlot Slot(int32_t frameType, std::vector<uint8_t> payload) {
    payloads.push_back(std::move(payload));
    FrameSlot s;
    s.data = payloads.back().data();
    s.length = static_cast<int32_t>(payloads.back().size());
    s.frameType = frameType;
    return s;
  }
  // Queues the first frame (as the priming does) and opens the output.
  FrameSlot Open(int32_t frameType, std::vector<uint8_t> payload) {
    FrameSlot s = Slot(frameType, std::move(payload));
    ctx->frameSlots[0] = s;
    OpenOutput(ctx.get());
    return s;
  }
  // DecodeFrame; true when the dispatch let a decoder write the frame.
  bool Decode(const FrameSlot& s) {
    ctx->shownWidth = 0;
    DecodeFrame(ctx.get(), s);
    return ctx->shownWidth != 0;
  }
  MemorySurface* Primary() { return AsMemorySurface(chain.primary); }
  MemorySurface* Back() { return AsMemorySurface(chain.back); }
  MemorySurface* Frame() { return AsMemorySurface(desc.frameSurface); }
  int32_t Id(DisplaySurface* s) { return s != nullptr ? AsMemorySurface(s)->id() : -1; }
  // No surface of the display is left locked.
  bool NoneLocked() {
    for (int32_t id = 1; id < 64; ++id) {
      MemorySurface* s = display.FindSurface(id);
      if (s != nullptr && s->locked()) return false;
    }
    return true;
  }
};

}  // namespace kinemor::testing
