// The engine's video dispatch driven chunk by chunk into a memory display's surface.
#include "tools/frame_decoder.h"

#include <algorithm>
#include <cstring>

#include "video/dispatch.h"
#include "video/frame_header.h"
#include "video/output.h"

namespace kinemor::tool {

// Feeds video chunks one at a time to the engine's output code and copies the destination surface
// back as packed rows. The first Decode opens the output; later calls draw on the same
// destination, so a picture can build on the one before it.
bool CodecWrites(const Format& f, int32_t frameType) {
  if (std::strcmp(f.name, "pal8") == 0) {
    return frameType == FRAME_KRN_KEY || frameType == FRAME_KRN_INTER;
  }
  if (f.yuy2) return frameType == FRAME_DXR;
  return true;
}

FrameDecoder::FrameDecoder(const Format& format, int32_t width, int32_t height)
    : format_(format), width_(width), height_(height), display_(Config(format, width, height)) {
  chain_ = display_.CreateChain(false);
  desc_.flags = MOVIE_DIRECT | MOVIE_KEEP_PALETTE;
  desc_.outputModes = OUTPUT_RGB;
  if (format.yuy2) {
    desc_.flags |= MOVIE_PROBE_YUV;
    desc_.outputModes = OUTPUT_YUY2_BLIT;
  }
  desc_.directDraw2 = chain_.device;
  desc_.primarySurface = chain_.primary;
  // The context keeps a pointer to desc_, a member of this object, so desc_ has to stay in place
  // while the context is in use.
  ctx_->desc = &desc_;
}

FrameDecoder::~FrameDecoder() {
  // The output closes first because desc_ still points at the chain's device and primary surface.
  CloseOutput(ctx_.get());
  MemoryDisplay::ReleaseChain(&chain_);
}

void FrameDecoder::Decode(const VideoChunk& chunk) {
  FrameSlot slot;
  slot.data = chunk.data;
  slot.length = chunk.length;
  slot.frameType = chunk.frameType;
  // The first chunk opens the output even when its data is null; only the decoding below is
  // skipped then.
  if (!opened_) {
    ctx_->frameSlots[0] = slot;
    OpenOutput(ctx_.get());
    opened_ = true;
  }
  if (slot.data != nullptr) DecodeFrame(ctx_.get(), slot);
}

std::vector<uint8_t> FrameDecoder::Pixels() {
  std::vector<uint8_t> out;
  Pixels(&out);
  return out;
}

void FrameDecoder::Pixels(std::vector<uint8_t>* out) {
  const int32_t bpp = FormatBytesPerPixel(format_.pixelFormat());
  const size_t rowBytes = static_cast<size_t>(width_) * static_cast<size_t>(bpp);
  out->assign(rowBytes * static_cast<size_t>(height_), 0);
  DisplaySurface* s = format_.yuy2 ? desc_.frameSurface : desc_.primarySurface;
  SurfaceDesc sd;
  if (s == nullptr || s->Lock(&sd, DDLOCK_WAIT) != kOk) return;
  // Only the area common to surface and picture is copied; the remainder keeps the zeros from
  // assign.
  const uint32_t rows = std::min<uint32_t>(sd.height, static_cast<uint32_t>(height_));
  const size_t bytes = std::min<size_t>(rowBytes, static_cast<size_t>(sd.width) * bpp);
  for (uint32_t y = 0; y < rows; ++y) {
    // Source rows are sd.pitch bytes apart, output rows rowBytes: 5 pixels of rgb565 pack into 10
    // bytes whatever the pitch.
    std::memcpy(out->data() + rowBytes * y, sd.pixels + static_cast<ptrdiff_t>(sd.pitch) * y,
                bytes);
  }
  s->Unlock();
}

MemoryDisplayConfig FrameDecoder::Config(const Format& format, int32_t width, int32_t height) {
  MemoryDisplayConfig c;
  c.width = static_cast<uint32_t>(width);
  c.height = static_cast<uint32_t>(height);
  // For YUY2 the display itself is 565, and Pixels reads the engine's frameSurface instead of the
  // primary.
  c.format = format.yuy2 ? PixelFormat565() : format.pixelFormat();
  if (format.yuy2) c.hardwareCaps = DDCAPS_BLTFOURCC | DDCAPS_BLTSTRETCH;
  return c;
}

}  // namespace kinemor::tool
