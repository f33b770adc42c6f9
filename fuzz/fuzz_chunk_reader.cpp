// Fuzzes the engine end to end: the input is the movie file, played on the memory
// backends (a 160 x 120 16-bit display with a flip chain, a virtual clock) on this thread.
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
  MemoryDisplayConfig config;
  config.width = 160;
  config.height = 120;
  config.format = PixelFormat565();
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
  desc.flags = MOVIE_DIRECT | MOVIE_BACK_BUFFER | MOVIE_PRIMARY;
  desc.outputModes = OUTPUT_RGB;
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
