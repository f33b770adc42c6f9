// Placeholder until the engine lands: no movie can be opened.
#include "engine/movie.h"

namespace kinemor {
MovieDesc* MovieOpen(const char*, WindowHandle, MovieDesc*) { return nullptr; }
int32_t MovieStop(MovieDesc*) { return 0; }
int32_t MovieTogglePause(MovieDesc*) { return 0; }
int32_t MovieSetGamma(MovieDesc* desc, int32_t level) {
  desc->gamma = level;
  return 0;
}
int32_t MovieIsPlaying(MovieDesc*) { return 0; }
}  // namespace kinemor
