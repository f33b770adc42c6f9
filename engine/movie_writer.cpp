// Movie chunk layout: leading chunks, interleaved sound and pictures, end.
#include "engine/movie_writer.h"

#include <utility>

namespace kinemor {

// Streams a movie to the sink chunk by chunk, through Begin, AddFrame for each picture, then
// Finish. PutAudio pulls sound from the source and hands it to Put, which writes every chunk. A
// failed write leaves ok_ false for good, and audioDone_ ends the calls to the source.
MovieWriter::MovieWriter(MovieLayout layout, Sink sink, AudioSource audio)
    : layout_(std::move(layout)), sink_(std::move(sink)), audio_(std::move(audio)) {
  // Calling an empty std::function throws, so PutAudio must see the sound as finished from the
  // start.
  if (!audio_) audioDone_ = true;
}

bool MovieWriter::Put(const char* tag, const uint8_t* payload, size_t length) {
  if (!ok_) return false;
  uint8_t header[8];
  for (int i = 0; i < 4; ++i) header[i] = static_cast<uint8_t>(tag[i]);
  const uint32_t size = static_cast<uint32_t>(length + 8);
  for (int i = 0; i < 4; ++i) header[4 + i] = static_cast<uint8_t>(size >> (8 * i));
  // The end chunk has a null payload and length 0, so the sink gets its header alone.
  ok_ = sink_(header, 8) && (length == 0 || sink_(payload, length));
  if (ok_) bytes_ += static_cast<int64_t>(length) + 8;
  return ok_;
}

bool MovieWriter::PutAudio() {
  if (audioDone_) return ok_;
  if (!audio_(&audioPayload_)) {
    audioDone_ = true;
    return ok_;
  }
  ++audioChunks_;
  return Put(layout_.audioDataTag.c_str(), audioPayload_.data(), audioPayload_.size());
}

bool MovieWriter::Begin() {
  for (const MovieLayout::Chunk& c : layout_.leading) {
    if (!Put(c.tag.c_str(), c.payload.data(), c.payload.size())) return false;
  }
  for (int32_t i = 0; i < layout_.audioLead; ++i) {
    if (!PutAudio()) return false;
  }
  return ok_;
}

bool MovieWriter::AddFrame(const char* tag, const std::vector<uint8_t>& payload) {
  // Of equal sizes the first stays; frames_ is still this picture's zero-based number here.
  if (payload.size() > largestVideo_) {
    largestVideo_ = payload.size();
    largestFrame_ = frames_;
  }
  ++frames_;
  if (layout_.audioFirst && !PutAudio()) return false;
  if (!Put(tag, payload.data(), payload.size())) return false;
  return layout_.audioFirst || PutAudio();
}

bool MovieWriter::Finish() {
  while (!audioDone_ && ok_) PutAudio();
  return Put(layout_.endTag.c_str(), nullptr, 0);
}

}  // namespace kinemor
