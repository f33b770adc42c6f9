// The movie engine's public interface: the five calls on a MovieDesc.
#pragma once

#include <cstdint>

#include "base/movie_desc.h"
#include "platform/types.h"

namespace kinemor {

// Opens the movie and starts it. With MOVIE_BACKGROUND returns desc while the
// movie plays on its own thread; null when it cannot be opened, and also null
// after a movie played on the caller's thread has run to its end.
MovieDesc* MovieOpen(const char* fileName, WindowHandle window, MovieDesc* desc);
// Stops the movie; returns 0 once it has reached PLAY_CLOSED.
int32_t MovieStop(MovieDesc* desc);
// 1 when the call paused the movie, else 0.
int32_t MovieTogglePause(MovieDesc* desc);
// Sets the gamma level in percent; 0.
int32_t MovieSetGamma(MovieDesc* desc, int32_t level);
// 1 while the movie has a context and is not PLAY_CLOSED, else 0.
int32_t MovieIsPlaying(MovieDesc* desc);

// Before MovieOpen: the size of the movie's first picture, so that the caller can size its
// buffers (MOVIE_USER_BUFFERS). Reads the movie as MovieOpen does (the platform's files, or
// desc->file with MOVIE_USER_FILE, which is sought back to where it was) up to its first
// video chunks, and sets desc->movieWidth and desc->movieHeight from the first frame header
// that gives a decoded size. 0; 1 when the movie cannot be opened, 2 when no queued frame
// gives a size. Nothing else in desc changes.
int32_t MovieProbe(const char* fileName, MovieDesc* desc);

}  // namespace kinemor
