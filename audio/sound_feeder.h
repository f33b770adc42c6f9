// The sound feeder: one 10 ms cycle moves the next queued AudioSlot (or
// silence) into the streaming buffer and advances the audio clock.
#pragma once

#include <cstdint>

#include "base/play_context.h"

namespace kinemor {

constexpr int32_t kStreamBufferBytes = 32768;     // streaming buffer without MOVIE_PRIMARY_SIZE
constexpr int32_t kSimulatedStreamBytes = 32768;  // ring of the simulated play position
// Simulated play: 88,200 bytes a second (22,050 stereo 16-bit frames), 882
// bytes per 10 ms cycle, whatever the stream's rate.
constexpr int32_t kSimulatedBytesPerCycle = 882;
constexpr uint32_t kFeederCycleMs = 10;
// Tries of the lock that copies a chunk (with a Restore between tries); then
// the chunk is dropped and the clock goes on, so the feeder never hangs.
constexpr int32_t kLockAttempts = 4;

// One feeder cycle, without its sleep. Called by SoundFeeder every 10 ms, and
// directly by tests. Does nothing until streamingStarted is set.
void SoundFeederCycle(PlayContext* ctx);

}  // namespace kinemor
