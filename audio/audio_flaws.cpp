// Texts of the audio flaw bits.
#include "audio/audio_flaws.h"

namespace kinemor {

// Matches the whole value against single bits, so a combined mask such as 0x220 must be split and
// asked for as 0x20 and 0x200; the returned literals are never freed.
const char* AudioFlawText(uint32_t flaw) {
  switch (flaw) {
    case AUDIO_FLAW_PAYLOAD_CUT:
      return "payload over 49152 bytes, the rest is skipped";
    case AUDIO_FLAW_SHORT_READ:
      return "the file ends inside the payload";
    case AUDIO_FLAW_NO_MARKER:
      return "audio header without its 0xFD marker";
    case AUDIO_FLAW_NO_END:
      return "audio header without its 0x8A end";
    case AUDIO_FLAW_UNKNOWN_CODEC:
      return "audio codec not 0, 7 or 10: nothing decoded";
    case AUDIO_FLAW_PCM_COUNT:
      return "PCM sample count beyond the payload";
    case AUDIO_FLAW_ADPCM_SHORT:
      return "ADPCM payload shorter than its 12-byte header";
    case AUDIO_FLAW_ADPCM_FILTER:
      return "ADPCM filter index above 3";
    case AUDIO_FLAW_AREA_CUT:
      return "decoded audio larger than the audio area, cut";
    // ReadAudioData sets this one bit both for a full slot queue and for output that would overlap
    // queued audio.
    case AUDIO_FLAW_DROPPED:
      return "audio chunk dropped: queue or audio area full";
    // Zero and masks with several bits also land here.
    default:
      return "";
  }
}

}  // namespace kinemor
