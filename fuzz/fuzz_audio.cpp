// Fuzzes the audio chunk readers: stream headers and sample data decoded into the audio
// queue, read from a memory file as the chunk reader leaves it at the payload.
//
// Input: records as in fuzz_common.h (the two set-up bytes are unused). Record type:
// bit 0 clear a header chunk, set a data chunk; bit 1 the fixed "SOXD" parameters
// first; bit 2 a payload length that claims bytes past the end of the file.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "audio/audio.h"
#include "fuzz/fuzz_common.h"
#include "fuzz/fuzz_targets.h"
#include "platform/memory/memory_file.h"

using namespace kinemor;

int kinemor::fuzz::FuzzAudio(const uint8_t* data, size_t size) {
  const fuzz::Input in = fuzz::ParseInput(data, size);
  MovieDesc desc{};
  desc.hasAudio = 1;
  std::unique_ptr<PlayContext> ctx = std::make_unique<PlayContext>();
  std::vector<uint8_t> area(kAudioAreaBytes);
  ctx->desc = &desc;
  ctx->audioArea = area.data();
  ctx->audioWrite = area.data();
  for (const fuzz::Record& r : in.records) {
    const std::unique_ptr<uint8_t[]> payload = fuzz::ExactCopy(r.payload);
    const int32_t length = static_cast<int32_t>(r.payload.size());
    desc.file = OpenMemoryReader(payload.get(), r.payload.size());
    const int32_t claimed = (r.type & 4) ? length + 1 + r.type * 16 : length;
    if (r.type & 2) SetFixedAudioParams(ctx.get());
    if ((r.type & 1) == 0) {
      ReadAudioHeader(ctx.get(), claimed);
    } else {
      ReadAudioData(ctx.get(), claimed);
      // Take every queued slot, as a feeder with endless room would.
      while (const AudioSlot* s = NextAudioSlot(ctx.get())) {
        fuzz::Check(s->bytes >= 0 && s->bytes <= kAudioAreaBytes);
        if (s->data != nullptr) {
          fuzz::Check(s->data >= area.data() && s->data + s->bytes <= area.data() + area.size());
        }
        TakeAudioSlot(ctx.get());
      }
    }
    desc.file->Close();
    desc.file = nullptr;
  }
  return 0;
}
