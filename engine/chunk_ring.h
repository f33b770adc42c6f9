// The chunk ring and the frame queue: video payloads are read from the file
// straight into one ring of kRingBytes and queued in 24 FrameSlots; the audio
// area and its AudioSlots are set up and released here too.
//
// Threads: the opener's thread while priming, then only the playback thread
// (the reader is the producer and the playback loop the consumer).
#pragma once

#include <cstdint>

#include "base/play_context.h"

namespace kinemor {

// Allocates the ring, the audio area and the scratch area (zeroed), empties the
// slots and zeroes the queue counters. 0, or 2 when an allocation fails.
int32_t SetUpChunkBuffers(PlayContext* ctx);

// Reads the payload at the file position into the ring and queues it with the
// frameType. 1 when queued; -1 when the read delivered no bytes; -2 when the
// read failed, or when the payload is refused: longer than the ring, the
// queue full, or its place in the ring overlapping a payload still queued. A
// refused payload is skipped over in the file and nothing queued is touched.
int32_t QueueVideoChunk(PlayContext* ctx, int32_t payloadLength, int32_t frameType);

// Steps over length bytes of the file (a payload not taken). False when the
// file could not seek.
bool SkipPayload(PlayContext* ctx, uint32_t length);

// The queued frame the playback loop takes next: frameSlots[frameReadIndex mod 24], or
// null when it holds no payload.
FrameSlot* NextFrameSlot(PlayContext* ctx);
// Empties that slot once it has been used: data to null, then frameReadIndex up and
// framesQueued down.
void TakeFrameSlot(PlayContext* ctx);

// Closes the file (unless the caller's, MOVIE_USER_FILE), frees the ring, the
// audio area and the scratch area, and empties the slots.
void ReleaseChunkBuffers(PlayContext* ctx);

}  // namespace kinemor
