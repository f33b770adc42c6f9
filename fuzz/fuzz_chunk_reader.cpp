// Fuzzes the engine end to end: the input is the movie file, played on the memory
// backends (a 160 x 120 display with a flip chain, a virtual clock) on this thread.
//
// The movie's last byte also picks the set-up, so that one corpus covers them all:
// bits 0-1 the display format (565, 555, 888, 8-bit), bit 2 MOVIE_DOUBLE_X, bit 3 line
// doubling, bit 4 line skipping, bit 5 centring, bit 6 the YUY2 output modes, bit 7 the
// engine's off-screen surface instead of MOVIE_DIRECT.
//
// No sound device (no MOVIE_AUDIO) and no MOVIE_LOOP: the movie plays to its end, and the
// virtual clock makes the frame waits free.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "engine/movie.h"
#include "platform/memory/memory_display.h"
#include "platform/memory/memory_file.h"
#include "platform/memory/memory_thread.h"
#include "platform/memory/memory_window.h"
#include "platform/platform.h"

using namespace kinemor;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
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
