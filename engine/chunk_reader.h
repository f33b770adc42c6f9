// The chunk reader: opening a movie file (audio-led detection and priming of
// the queues), reading one chunk, the read-ahead step and looping.
//
// Threads: the opener's thread while priming, then only the playback thread.
#pragma once

#include <cstdint>

#include "base/play_context.h"

namespace kinemor {

// Priming stops at these queue levels.
constexpr int32_t kPrimeAudioChunks = 21;  // audio-led: audio chunks queued
constexpr int32_t kPrimeVideoChunks = 20;  // video-led: frames queued
// Audio-led priming also stops here, so that frames never reuse a slot that is
// still queued (the audio count alone does not bound them).
constexpr int32_t kPrimeAudioLedFrames = 22;
// The read-ahead reads only while both queues are below this.
constexpr int32_t kReadAheadLimit = 22;

// Opens the file (unless MOVIE_USER_FILE) through the platform's file service,
// gives it its buffer, decides hasAudio from the first tag, sets up the ring
// and the queues, primes them and sets audioOnly. 0; 1 when the file cannot be
// opened or buffered; 2 when the buffers cannot be allocated. On failure the
// caller releases what was set up (ReleaseChunkBuffers).
int32_t OpenMovieFile(const char* fileName, PlayContext* ctx);

// Reads one chunk at the file position: ChunkResult (engine/chunk_tags.h).
int32_t ReadChunk(PlayContext* ctx);

// One read-ahead step of the playback loop: one or two chunks, or none while
// a queue is full; loops the file with MOVIE_LOOP.
void ReadAhead(PlayContext* ctx);

}  // namespace kinemor
