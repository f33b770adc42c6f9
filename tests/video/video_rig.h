// Test rig for the video output: a memory display, a MovieDesc and a PlayContext with one
// queued frame.
#pragma once

#include <memory>
#include <vector>

#include "base/play_context.h"
#include "platform/memory/memory_display.h"
#include "tests/support/frame_payloads.h"
#include "tests/support/memory_display_config.h"
#include "video/dispatch.h"
#include "video/output.h"

namespace kinemor::testing {

using test::DisplayConfig;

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

using test::BlwPayload;
using test::DxrPayload;
using test::FehPayload;
using test::Put16;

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
