// Lays a movie's chunks out in the order its game reads them: the leading
// chunks (audio header and whatever else comes first), then sound and
// pictures interleaved frame by frame, then the end chunk. Used by the
// encoding tools; the player never writes movies.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace kinemor {

struct MovieLayout {
  struct Chunk {
    std::string tag;  // four characters as they stand in the file
    std::vector<uint8_t> payload;
  };
  // Chunks before the first audio data or video chunk, written as given.
  std::vector<Chunk> leading;
  // Audio data chunks before the first picture (a sound lead-in).
  int32_t audioLead = 0;
  // Within a frame: its audio data chunk before its picture, or after it.
  bool audioFirst = true;
  std::string audioDataTag = "SCDl";
  std::string endTag = "SCEl";
};

class MovieWriter {
 public:
  // Writes bytes on; false when they could not be written.
  using Sink = std::function<bool(const uint8_t* bytes, size_t length)>;
  // The next audio data payload, false when the sound has no more. Without
  // sound, a function that always returns false (or an empty one).
  using AudioSource = std::function<bool(std::vector<uint8_t>* payload)>;

  MovieWriter(MovieLayout layout, Sink sink, AudioSource audio);

  // The leading chunks and the sound's lead-in. False on a failed write, as
  // for every call; after a failure the writer writes nothing more.
  bool Begin();
  // One picture with its share of the sound as the layout places it.
  bool AddFrame(const char* tag, const std::vector<uint8_t>& payload);
  // The rest of the sound and the end chunk.
  bool Finish();

  int64_t bytes() const { return bytes_; }
  int64_t frames() const { return frames_; }
  int64_t audioChunks() const { return audioChunks_; }
  // Largest video payload so far, and the frame it belongs to.
  size_t largestVideo() const { return largestVideo_; }
  int64_t largestFrame() const { return largestFrame_; }

 private:
  bool Put(const char* tag, const uint8_t* payload, size_t length);
  bool PutAudio();  // one audio chunk if the sound has one; true when none is left

  MovieLayout layout_;
  Sink sink_;
  AudioSource audio_;
  bool ok_ = true;
  bool audioDone_ = false;
  std::vector<uint8_t> audioPayload_;
  int64_t bytes_ = 0, frames_ = 0, audioChunks_ = 0;
  size_t largestVideo_ = 0;
  int64_t largestFrame_ = 0;
};

}  // namespace kinemor
