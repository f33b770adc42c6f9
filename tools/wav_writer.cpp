// 16-bit stereo PCM WAV writer.
#include "tools/wav_writer.h"

namespace kinemor::tool {
namespace {

constexpr uint32_t kHeaderBytes = 44;
constexpr uint64_t kMaxDataBytes = 0xFFFFFFFFull - kHeaderBytes;

void Put32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}
void Put16(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}

// RIFF header of a canonical PCM WAV file: 2 channels, 16 bits.
void Header(uint8_t* h, uint32_t rate, uint32_t dataBytes) {
  const uint8_t tags[] = "RIFF....WAVEfmt ";
  for (int i = 0; i < 16; ++i) h[i] = tags[i];
  Put32(h + 4, 36 + dataBytes);
  Put32(h + 16, 16);        // fmt chunk size
  Put16(h + 20, 1);         // PCM
  Put16(h + 22, 2);         // channels
  Put32(h + 24, rate);      // samples per second
  Put32(h + 28, rate * 4);  // bytes per second
  Put16(h + 32, 4);         // block alignment
  Put16(h + 34, 16);        // bits per sample
  h[36] = 'd';
  h[37] = 'a';
  h[38] = 't';
  h[39] = 'a';
  Put32(h + 40, dataBytes);
}

}  // namespace

WavWriter::~WavWriter() {
  if (f_ != nullptr) std::fclose(f_);
}

bool WavWriter::Open(const char* path, uint32_t rate) {
  f_ = std::fopen(path, "wb");
  if (f_ == nullptr) return false;
  rate_ = rate;
  uint8_t h[kHeaderBytes];
  Header(h, rate, 0);
  return std::fwrite(h, 1, kHeaderBytes, f_) == kHeaderBytes;
}

bool WavWriter::Write(const std::vector<uint8_t>& pcm) {
  if (f_ == nullptr || dataBytes_ + pcm.size() > kMaxDataBytes) return false;
  if (pcm.empty()) return true;
  if (std::fwrite(pcm.data(), 1, pcm.size(), f_) != pcm.size()) return false;
  dataBytes_ += pcm.size();
  return true;
}

bool WavWriter::Close() {
  if (f_ == nullptr) return false;
  uint8_t h[kHeaderBytes];
  Header(h, rate_, static_cast<uint32_t>(dataBytes_));
  bool ok = std::fseek(f_, 0, SEEK_SET) == 0 && std::fwrite(h, 1, kHeaderBytes, f_) == kHeaderBytes;
  ok = std::fclose(f_) == 0 && ok;
  f_ = nullptr;
  return ok;
}

}  // namespace kinemor::tool
