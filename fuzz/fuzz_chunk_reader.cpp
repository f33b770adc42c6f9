// Fuzzes the engine end to end: the input is the movie file, played on the memory
// backends (a 160 x 120 display with a flip chain, a virtual clock) on this thread.
//
// The movie's last byte also picks the set-up, so that one corpus covers them all:
// bits 0-1 the display format (565, 555, 888, 8-bit), bit 2 MOVIE_DOUBLE_X, bit 3 line
// doubling, bit 4 line skipping, bit 5 centring, bit 6 the YUY2 output modes, bit 7 the
// engine's off-screen surface instead of MOVIE_DIRECT.
//
// No sound device (no MOVIE_AUDIO) and no MOVIE_LOOP: the movie plays to its end, and the
// virtual clock makes the frame waits free. Inputs with a picture above kMaxFuzzPixels are
// not played, as in the codec fuzzers: the engine decodes pictures up to 4096 x 4096,
// which is correct and slow, and the codec fuzzers cover the decoders at every size.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "engine/chunk_tags.h"
#include "engine/movie.h"
#include "fuzz/fuzz_common.h"
#include "fuzz/fuzz_targets.h"
#include "platform/memory/memory_display.h"
#include "platform/memory/memory_file.h"
#include "platform/memory/memory_thread.h"
#include "platform/memory/memory_window.h"
#include "platform/platform.h"

using namespace kinemor;

namespace {

uint32_t Le32(const uint8_t* p) {
  return p[0] | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
         static_cast<uint32_t>(p[3]) << 24;
}

// True when a video chunk, walked as the chunk reader walks them from the start, declares
// a picture above kMaxFuzzPixels.
bool HasLargePicture(const uint8_t* data, size_t size) {
  size_t pos = 0;
  while (size - pos >= static_cast<size_t>(kChunkHeaderBytes)) {
    const uint32_t chunkBytes = Le32(data + pos + 4);
    if (chunkBytes < static_cast<uint32_t>(kChunkHeaderBytes)) return false;
    const TagInfo info = ClassifyTag(Le32(data + pos));
    const size_t available = size - pos - kChunkHeaderBytes;
    const size_t payload =
        chunkBytes - kChunkHeaderBytes < available ? chunkBytes - kChunkHeaderBytes : available;
    FrameHeader h;
    if (info.kind == ChunkKind::kVideo &&
        PeekFrameHeader(info.frameType, data + pos + kChunkHeaderBytes,
                        static_cast<int32_t>(payload < 64 ? payload : 64), &h) &&
        static_cast<int64_t>(h.width) * h.height > fuzz::kMaxFuzzPixels) {
      return true;
    }
    if (chunkBytes > size - pos) return false;
    pos += chunkBytes;
  }
  return false;
}

}  // namespace

int kinemor::fuzz::FuzzChunkReader(const uint8_t* data, size_t size) {
  if (HasLargePicture(data, size)) return 0;
  MemoryFileSystem files;
  MemoryThreadSystem threads(MemoryThreadSystem::Clock::kVirtual);
  threads.SetRealSleepMicros(0);
  MemoryWindowSystem window(&threads);
  const uint8_t setup = size > 0 ? data[size - 1] : 0;
  MemoryDisplayConfig config;
  config.width = 160;
  config.height = 120;
  const PixelFormat formats[4] = {PixelFormat565(), PixelFormat555(), PixelFormat888(),
                                  PixelFormatPal8()};
  config.format = formats[setup & 3];
  config.hardwareCaps =
      DDCAPS_OVERLAYFOURCC | DDCAPS_OVERLAYSTRETCH | DDCAPS_BLTFOURCC | DDCAPS_BLTSTRETCH;
  MemoryDisplay display(config);
  // The movie as an exact-size copy: a read past its end is caught.
  files.AddFile("fuzz.mov", std::vector<uint8_t>(data, data + size));

  Platform platform;
  platform.files = &files;
  platform.threads = &threads;
  platform.window = &window;
  platform.display = &display;
  SetPlatform(platform);

  MemoryDisplay::Chain chain = display.CreateChain(true);
  MovieDesc desc{};
  desc.flags = MOVIE_BACK_BUFFER | MOVIE_PRIMARY;
  if ((setup & 0x80) == 0) desc.flags |= MOVIE_DIRECT;
  if (setup & 0x04) desc.flags |= MOVIE_DOUBLE_X;
  if (setup & 0x08) desc.flags |= MOVIE_LINE_DOUBLE;
  if (setup & 0x10) desc.flags |= MOVIE_LINE_SKIP;
  if (setup & 0x20) desc.flags |= MOVIE_CENTRE_X | MOVIE_CENTRE_Y;
  desc.outputModes = OUTPUT_RGB;
  if (setup & 0x40) {
    desc.flags |= MOVIE_PROBE_YUV;
    desc.outputModes |= OUTPUT_OVERLAY | OUTPUT_YUY2_BLIT;
  }
  desc.directDraw2 = chain.device;
  desc.primarySurface = chain.primary;
  desc.backSurface = chain.back;
  MovieOpen("fuzz.mov", nullptr, &desc);  // plays to the end on this thread
  if (desc.context != nullptr && desc.playState.load() != PLAY_CLOSED) std::abort();
  MemoryDisplay::ReleaseChain(&chain);
  // Everything the engine made is freed again, and the movie file closed.
  if (display.LiveObjects() != 0 || files.openReaders() != 0) std::abort();
  SetPlatform(Platform());
  return 0;
}
