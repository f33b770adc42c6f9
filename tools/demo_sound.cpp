// Additive synthesis of the demo sound track.
#include "tools/demo_sound.h"

#include <algorithm>
#include <cmath>

namespace kinemor::tool {
namespace {

constexpr double kTwoPi = 6.283185307179586;
constexpr double kGain = 20000.0;  // the loudest moment of the mix peaks near 23,000

// MIDI note numbers of each chord, lowest first: C, A minor, F, G major.
constexpr int kChords[4][3] = {{60, 64, 67}, {57, 60, 64}, {53, 57, 60}, {55, 59, 62}};
// The arpeggio's eight notes a bar, as indices into the chord an octave up
// (3: the root two octaves up).
constexpr int kArpeggio[8] = {0, 1, 2, 3, 2, 1, 0, 1};

double Frequency(int note) { return 440.0 * std::pow(2.0, (note - 69) / 12.0); }

// Rises linearly over `seconds` from t = 0.
double Attack(double t, double seconds) { return std::min(1.0, t / seconds); }

}  // namespace

std::vector<int16_t> DemoSoundTrack(int32_t rate, int32_t frames) {
  std::vector<int16_t> out(2 * static_cast<size_t>(std::max(frames, 0)));
  if (rate <= 0) return out;
  const double fadeIn = 0.01 * rate, fadeOut = 0.05 * rate;
  for (int32_t i = 0; i < frames; ++i) {
    const double t = static_cast<double>(i) / rate;
    const int bar = static_cast<int>(t);
    const double inBar = t - bar;  // 0 to 1 s
    const int* chord = kChords[bar % 4];

    // Pad: the chord, soft, fading in and out within its bar.
    double pad = 0;
    for (int k = 0; k < 3; ++k) {
      const double x = kTwoPi * Frequency(chord[k]) * t;
      pad += std::sin(x) + 0.3 * std::sin(2 * x);
    }
    pad *= 0.10 * Attack(inBar, 0.05) * std::min(1.0, (1.0 - inBar) / 0.08);

    // Bass: the root an octave below the chord, plucked on both beats.
    const double inBeat = std::fmod(inBar, 0.5);
    const double xb = kTwoPi * Frequency(chord[0] - 12) * t;
    const double bass = 0.30 * Attack(inBeat, 0.01) * std::exp(-4.0 * inBeat) *
                        (std::sin(xb) + 0.5 * std::sin(2 * xb));

    // Arpeggio: eighth notes of the bar, bell-like, left and right in turn.
    const int step = static_cast<int>(inBar * 8);
    const double inNote = inBar - step / 8.0;
    const int idx = kArpeggio[step];
    const int note = idx < 3 ? chord[idx] + 12 : chord[0] + 24;
    const double xa = kTwoPi * Frequency(note) * t;
    const double arp = 0.25 * Attack(inNote, 0.005) * std::exp(-12.0 * inNote) *
                       (std::sin(xa) + 0.25 * std::sin(3 * xa));
    const double arpLeft = (step & 1) ? 0.3 : 1.0;

    const double fade = std::min({1.0, i / fadeIn, (frames - i) / fadeOut});
    const double left = kGain * fade * (pad + 0.55 * bass + arpLeft * arp);
    const double right = kGain * fade * (pad + 0.45 * bass + (1.3 - arpLeft) * arp);
    out[2 * static_cast<size_t>(i)] = static_cast<int16_t>(std::clamp(left, -32768.0, 32767.0));
    out[2 * static_cast<size_t>(i) + 1] =
        static_cast<int16_t>(std::clamp(right, -32768.0, 32767.0));
  }
  return out;
}

}  // namespace kinemor::tool
