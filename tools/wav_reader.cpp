// RIFF/WAVE parsing: chunks walked within the file's size, fmt checked
// before data is read.
#include "tools/wav_reader.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "base/byte_order.h"

namespace kinemor::tool {
namespace {

// Loads a whole WAV file into 16-bit samples in one forward walk over its chunks. ReadWav checks
// the RIFF header, then reads 8-byte chunk headers in a loop: a format chunk fills the sound's
// rate, channels and bits, a data chunk is converted with them and ends the walk, and other chunks
// are skipped. The format must therefore come before the data.
constexpr uint32_t kFormatPcm = 1;
constexpr uint32_t kFormatExtensible = 0xFFFE;

// Closes the file on every return path of ReadWav, the early failures included.
struct File {
  FILE* f = nullptr;
  ~File() {
    if (f != nullptr) std::fclose(f);
  }
};

bool ReadExact(FILE* f, uint8_t* p, size_t n) { return std::fread(p, 1, n, f) == n; }

}  // namespace

// The fields of sound are set as the chunks are parsed, so after a failure it may hold a partly
// filled format; use it only when this returns true.
bool ReadWav(const std::string& path, WavSound* sound, std::string* error) {
  File file;
  file.f = std::fopen(path.c_str(), "rb");
  if (file.f == nullptr) {
    *error = std::strerror(errno);
    return false;
  }
  int64_t fileSize = -1;
  if (std::fseek(file.f, 0, SEEK_END) == 0) fileSize = std::ftell(file.f);
  std::rewind(file.f);
  uint8_t riff[12];
  // Bytes 4 to 7, the RIFF size, are not compared with anything; the walk relies on the chunk
  // sizes instead.
  if (!ReadExact(file.f, riff, 12) || std::memcmp(riff, "RIFF", 4) != 0 ||
      std::memcmp(riff + 8, "WAVE", 4) != 0) {
    *error = "not a WAV file";
    return false;
  }
  bool haveFormat = false;
  for (;;) {
    uint8_t header[8];
    // Running out of chunk headers is how a file without sound data ends; haveFormat picks the
    // message.
    if (!ReadExact(file.f, header, 8)) {
      *error = haveFormat ? "no sound data" : "no format chunk";
      return false;
    }
    const uint32_t size = LoadLe32(header + 4);
    if (std::memcmp(header, "fmt ", 4) == 0) {
      uint8_t fmt[40] = {};
      // The size is checked before the read because it is also the number of bytes put into the
      // 40-byte array.
      if (size < 16 || size > sizeof fmt || !ReadExact(file.f, fmt, size)) {
        *error = "damaged format chunk";
        return false;
      }
      uint32_t format = LoadLe16(fmt);
      // The extensible form names the coding by its sub-format GUID; the
      // first two bytes are the plain format code.
      if (format == kFormatExtensible && size >= 26) format = LoadLe16(fmt + 24);
      sound->channels = static_cast<int32_t>(LoadLe16(fmt + 2));
      const uint32_t rate = LoadLe32(fmt + 4);
      sound->bits = static_cast<int32_t>(LoadLe16(fmt + 14));
      if (format != kFormatPcm) {
        *error = "not integer PCM (format " + std::to_string(format) + ")";
        return false;
      }
      if (sound->channels != 1 && sound->channels != 2) {
        *error = std::to_string(sound->channels) + " channels (one or two are supported)";
        return false;
      }
      if (sound->bits != 8 && sound->bits != 16) {
        *error = std::to_string(sound->bits) + "-bit samples (8 or 16 are supported)";
        return false;
      }
      if (rate == 0 || rate > 0x7FFFFFFF) {
        *error = "sample rate " + std::to_string(rate) + " out of range";
        return false;
      }
      sound->rate = static_cast<int32_t>(rate);
      haveFormat = true;
      // An odd-sized chunk is followed by a pad byte; left unread, it would shift the next chunk
      // header by one.
      if ((size & 1) != 0) std::fgetc(file.f);
      continue;
    }
    if (std::memcmp(header, "data", 4) == 0) {
      // Without a format, channels and bits could be 0, and the frame size below would be a zero
      // divisor.
      if (!haveFormat) {
        *error = "sound data before the format chunk";
        return false;
      }
      if (size > kMaxWavDataBytes) {
        *error = "sound data too large";
        return false;
      }
      // Allocate no more than the file holds: a cut file keeps what it has,
      // in whole sample frames.
      const int64_t left = fileSize - std::ftell(file.f);
      std::vector<uint8_t> data(left < 0 ? size : std::min<int64_t>(size, left));
      const size_t got = std::fread(data.data(), 1, data.size(), file.f);
      const size_t bytesPerSample = sound->bits / 8;
      const size_t frameBytes = bytesPerSample * sound->channels;
      // Dividing first drops a partial frame: 10 bytes of 16-bit stereo make 10 / 4 = 2 frames, so
      // 4 samples.
      const size_t count = got / frameBytes * sound->channels;
      sound->samples.resize(count);
      for (size_t i = 0; i < count; ++i) {
        // 8-bit samples are unsigned around 128: 0 becomes -32768, 128 becomes 0 and 255 becomes
        // 32512.
        sound->samples[i] = bytesPerSample == 1
                                ? static_cast<int16_t>((data[i] - 128) * 256)
                                : static_cast<int16_t>(LoadLe16Signed(data.data() + 2 * i));
      }
      return true;
    }
    // Any other chunk: step over it (chunks are padded to an even size).
    if (std::fseek(file.f, static_cast<long>(size) + (size & 1), SEEK_CUR) != 0) {
      *error = "damaged chunk";
      return false;
    }
  }
}

}  // namespace kinemor::tool
