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

// The priming calls MovieDesc::openCallback once per this many chunks.
constexpr int32_t kOpenPollChunks = 256;

// Results of OpenMovieFile.
enum OpenResult : int32_t {
  kOpenOk = 0,
  kOpenUnreadable = 1,  // the file cannot be opened, buffered or read back
  kOpenNoMemory = 2,    // the ring or the audio area cannot be allocated
  kOpenNotMovie = 3,    // fewer than 8 bytes, or a first chunk of no known tag or size
  kOpenAborted = 4,     // abortFlag was set, or openCallback asked to stop, during the priming
};

// Opens the file (unless MOVIE_USER_FILE) through the platform's file service,
// gives it its buffer, checks the first chunk header and decides hasAudio from
// its tag, sets up the ring and the queues, primes them (until a queue is
// full, the end, a failed read, the caller's abort word or its open callback) and sets
// audioOnly. An OpenResult. On failure the caller releases what was set up
// (ReleaseChunkBuffers).
int32_t OpenMovieFile(const char* fileName, PlayContext* ctx);

// Reads one chunk at the file position: ChunkResult (engine/chunk_tags.h).
int32_t ReadChunk(PlayContext* ctx);

// One read-ahead step of the playback loop: one or two chunks, or none while
// a queue is full; loops the file with MOVIE_LOOP.
void ReadAhead(PlayContext* ctx);

}  // namespace kinemor
