// Walking a movie's chunks in file order, as the engine's chunk reader meets
// them, and decoding its audio exactly as the engine does.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "base/movie_desc.h"
#include "base/play_context.h"
#include "engine/chunk_tags.h"
#include "kinemor/reader.h"
#include "platform/file.h"

namespace kinemor::tool {

struct ChunkRecord {
  int64_t offset = 0;   // of the chunk header
  uint32_t tag = 0;     // little-endian value of the four tag bytes
  std::string tagText;  // the four characters, '?' for unprintable ones
  uint32_t size = 0;    // as stored, header included
  TagInfo info;
  int64_t payloadLength = 0;     // size - 8; negative for a size below 8
  int64_t payloadAvailable = 0;  // of the payload, bytes the file holds
};

// The record of the chunk header in bytes (kChunkHeaderBytes of them) at
// offset; payloadAvailable is left 0 for the caller, who knows the file size.
ChunkRecord DecodeChunkHeader(const uint8_t* bytes, int64_t offset);

struct Problem {
  int64_t offset = 0;
  std::string text;
};

// An open movie file with the engine's view of its start.
class MovieFile {
 public:
  ~MovieFile();
  // Opens path; false with a one-line reason in *error when it is missing,
  // unreadable or not a movie (no recognised chunk at its start).
  bool Open(const char* path, std::string* error);
  FileReader* reader() { return reader_; }
  int64_t size() const { return size_; }
  std::string firstTag() const { return firstTag_; }
  bool audioLed() const { return audioLed_; }

  // Calls visit for every chunk in file order with the file at its payload;
  // visit may read any part of it and returns false to stop. Damage the walk
  // itself meets (a cut header, a chunk running past the end) goes to
  // problems. Returns the offset where the walk stopped.
  int64_t Walk(const std::function<bool(const ChunkRecord&)>& visit,
               std::vector<Problem>* problems);

 private:
  FileReader* reader_ = nullptr;
  int64_t size_ = 0;
  std::string firstTag_;
  bool audioLed_ = false;
};

// The engine's audio readers on a context of their own.
class AudioDecoder {
 public:
  explicit AudioDecoder(FileReader* file);
  ~AudioDecoder();
  // With the file at the payload of the chunk; the reader's result. Data
  // appends the decoded 16-bit stereo PCM to pcm (when not null).
  int32_t Header(int32_t payloadLength);
  void Fixed();
  int32_t Data(int32_t payloadLength, std::vector<uint8_t>* pcm);
  const PlayContext& context() const { return *ctx_; }
  // Decoded bytes of the last data chunk.
  int64_t lastBytes() const { return lastBytes_; }

 private:
  MovieDesc desc_{};
  std::unique_ptr<PlayContext> ctx_;
  std::vector<uint8_t> area_;
  int64_t lastBytes_ = 0;
};

// Opens path with MovieReader, the player's reading path. false with a one-line reason in
// *error: "cannot open 'PATH': REASON" (missing, unreadable, a folder, not a regular
// file such as a FIFO or a device) or "'PATH' is not a movie".
bool OpenMovie(const std::string& path, std::unique_ptr<MovieReader>* reader, std::string* error);

// The next picture into surface, as the commands that export pictures take it: a picture
// of another size or codec than the surface's is skipped (the surface keeps the last
// one) and counts as kOk. kOk or kDamaged with *frame set, kEnd, or the reader's error.
ReaderStatus NextPicture(MovieReader* reader, const Surface& surface, Frame* frame);

// Name of an audio codec value ("16-bit PCM", "ADPCM", "IMA ADPCM", "none").
const char* AudioCodecName(int32_t codec);
// Name of the codec of a FrameType ("KRN", "BLW", "DXR", "FEH"; "?" for a
// value outside 1 to 7).
const char* FrameCodecName(int32_t frameType);

}  // namespace kinemor::tool
