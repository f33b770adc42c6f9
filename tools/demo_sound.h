// The demo movies' sound track: a four-chord progression (C, A minor, F, G, one
// chord a second) with a plucked bass on the beats and an arpeggio that
// alternates between the left and the right channel.
#pragma once

#include <cstdint>
#include <vector>

namespace kinemor::tool {

// `frames` stereo sample frames at `rate` samples a second, 16-bit, left first,
// interleaved (2 * frames values). The progression repeats every four seconds;
// the track fades in and out over a few milliseconds so that it starts and
// ends without a click.
std::vector<int16_t> DemoSoundTrack(int32_t rate, int32_t frames);

}  // namespace kinemor::tool
