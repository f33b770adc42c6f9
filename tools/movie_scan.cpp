// Chunk walking and engine-exact audio decoding for the tools.
#include "tools/movie_scan.h"

#include <algorithm>
#include <cstdio>

#include "audio/audio.h"
#include "base/byte_order.h"
#include "tools/stdio_reader.h"

namespace kinemor::tool {
namespace {

// Reads a movie at two levels for the tools. MovieFile::Open checks the first chunk, then Walk
// decodes each header with DecodeChunkHeader and passes the record to a visitor, which may use the
// same reader for the payload, for instance through an AudioDecoder. OpenMovie and NextPicture
// work on the engine's MovieReader instead, adding fuller error texts and a way past pictures that
// do not suit the surface. The remaining functions turn codec numbers and frame types into names.
std::string TagText(const uint8_t* p) {
  std::string s;
  // Bytes outside printable ASCII become '?', so different tags can share one text; compare tag,
  // not tagText, where that matters.
  for (int i = 0; i < 4; ++i) s += p[i] >= 0x20 && p[i] < 0x7F ? static_cast<char>(p[i]) : '?';
  return s;
}

// Reads up to n bytes; the count read.
int32_t ReadSome(FileReader* f, uint8_t* to, int32_t n) {
  // Read may return less than asked, so keep on until n bytes are in. An error and the end of the
  // file both just stop the loop, and the count is never negative.
  int32_t got = 0;
  while (got < n) {
    int32_t r = f->Read(to + got, n - got);
    if (r <= 0) break;
    got += r;
  }
  return got;
}

}  // namespace

ChunkRecord DecodeChunkHeader(const uint8_t* bytes, int64_t offset) {
  ChunkRecord c;
  c.offset = offset;
  c.tag = LoadLe32(bytes);
  c.tagText = TagText(bytes);
  c.size = LoadLe32(bytes + 4);
  c.info = ClassifyTag(c.tag);
  // The stored size includes the 8 header bytes. The signed 64-bit result lets a bad size show as
  // negative: size 4 gives -4. Callers must test for that before using it as a length.
  c.payloadLength = static_cast<int64_t>(c.size) - kChunkHeaderBytes;
  return c;
}

MovieFile::~MovieFile() {
  if (reader_ != nullptr) reader_->Close();
}

// Must succeed before Walk or any use of the reader. If a check fails after the file was opened,
// the destructor still closes it.
bool MovieFile::Open(const char* path, std::string* error) {
  std::string reason;
  reader_ = OpenStdioReader(path, &size_, &reason);
  if (reader_ == nullptr) {
    *error = std::string("cannot open '") + path + "': " + reason;
    return false;
  }
  uint8_t head[8];
  int32_t n = ReadSome(reader_, head, 8);
  // Back to the start, since the check of the first header has moved the position.
  if (n < 0 || reader_->Seek(0, SeekOrigin::kStart) != 0) {
    *error = std::string("cannot read '") + path + "'";
    return false;
  }
  if (n < 8) {
    *error = std::string("'") + path + "' is not a movie (" + std::to_string(n) + " bytes)";
    return false;
  }
  const ChunkRecord first = DecodeChunkHeader(head, 0);
  firstTag_ = first.tagText;
  if (first.info.kind == ChunkKind::kUnknown || first.payloadLength < 0) {
    *error = std::string("'") + path + "' is not a movie (it starts with \"" + firstTag_ +
             "\", no chunk of the format)";
    return false;
  }
  audioLed_ = IsAudioLeadTag(first.tag);
  return true;
}

// Returns the offset where the walk stopped: the chunk the visitor refused, a header that could
// not be read, or the end. When the last chunk claims more bytes than the file has, that end lies
// beyond the file size.
int64_t MovieFile::Walk(const std::function<bool(const ChunkRecord&)>& visit,
                        std::vector<Problem>* problems) {
  int64_t offset = 0;
  while (offset < size_) {
    // An absolute seek each round, so the visitor is free to move the reader.
    if (reader_->Seek(static_cast<int32_t>(offset), SeekOrigin::kStart) < 0) {
      problems->push_back({offset, "cannot seek to the chunk"});
      return offset;
    }
    uint8_t head[8];
    int32_t n = ReadSome(reader_, head, 8);
    if (n < 8) {
      problems->push_back({offset, "chunk header cut off by the end of the file (" +
                                       std::to_string(n) + " of 8 bytes)"});
      return offset;
    }
    ChunkRecord c = DecodeChunkHeader(head, offset);
    int64_t left = size_ - offset - kChunkHeaderBytes;
    // In a file of 100 bytes, a chunk at 80 with size 50 claims 42 payload bytes, but only 100 -
    // 80 - 8 = 12 are available.
    c.payloadAvailable = c.payloadLength < 0 ? 0 : std::min(c.payloadLength, left);
    if (c.payloadLength < 0) {
      problems->push_back({offset, "chunk size " + std::to_string(c.size) + " below 8"});
    } else if (c.payloadLength > left) {
      problems->push_back({offset, "chunk of " + std::to_string(c.size) +
                                       " bytes runs past the end of the file (" +
                                       std::to_string(left) + " payload bytes left)"});
    }
    // Problems are recorded before the visit, so they are kept even when the visitor stops at this
    // very chunk.
    if (!visit(c)) return offset;
    // A size below 8 cannot be stepped over by its size: the next header
    // follows these 8 bytes.
    offset += kChunkHeaderBytes + (c.payloadLength > 0 ? c.payloadLength : 0);
  }
  return offset;
}

// Sets up just enough of a play context for the engine's audio functions to run without a player.
// The FileReader stays the caller's and must outlive its use here.
AudioDecoder::AudioDecoder(FileReader* file)
    : ctx_(std::make_unique<PlayContext>()), area_(kAudioAreaBytes) {
  desc_.file = file;
  desc_.hasAudio = 1;
  ctx_->desc = &desc_;
  ctx_->audioArea = area_.data();
  ctx_->audioWrite = area_.data();
}

AudioDecoder::~AudioDecoder() { desc_.file = nullptr; }

int32_t AudioDecoder::Header(int32_t payloadLength) {
  return ReadAudioHeader(ctx_.get(), payloadLength);
}

void AudioDecoder::Fixed() { SetFixedAudioParams(ctx_.get()); }

// Returns the engine's status for the chunk and appends the decoded bytes to *pcm; a null pcm only
// measures them through lastBytes_.
int32_t AudioDecoder::Data(int32_t payloadLength, std::vector<uint8_t>* pcm) {
  int32_t r = ReadAudioData(ctx_.get(), payloadLength);
  // Take every queued slot at once, as a feeder with endless room would.
  lastBytes_ = 0;
  while (const AudioSlot* s = NextAudioSlot(ctx_.get())) {
    // A slot without data adds nothing to *pcm, yet its bytes are still counted, so lastBytes_ can
    // exceed what was appended.
    if (pcm != nullptr && s->data != nullptr) pcm->insert(pcm->end(), s->data, s->data + s->bytes);
    lastBytes_ += s->bytes;
    TakeAudioSlot(ctx_.get());
  }
  return r;
}

bool OpenMovie(const std::string& path, std::unique_ptr<MovieReader>* reader, std::string* error) {
  // The reasons of the file system first (the reader's statuses are coarser).
  int64_t size = 0;
  std::string reason;
  FileReader* probe = OpenStdioReader(path.c_str(), &size, &reason);
  if (probe == nullptr) {
    *error = "cannot open '" + path + "': " + reason;
    return false;
  }
  // This reader served only to get the reason; MovieReader opens the path again for itself.
  probe->Close();
  const ReaderStatus s = MovieReader::OpenFile(path.c_str(), reader);
  if (s == ReaderStatus::kOk) return true;
  if (s == ReaderStatus::kNotAMovie) {
    *error = "'" + path + "' is not a movie (no chunk of the format at its start)";
  } else {
    *error = "cannot open '" + path + "': " + ReaderStatusText(s);
  }
  return false;
}

// A picture that does not suit the surface is skipped rather than ending the loop of the caller,
// who then gets the status of SkipFrame. Other statuses pass through unchanged.
ReaderStatus NextPicture(MovieReader* reader, const Surface& surface, Frame* frame) {
  const ReaderStatus s = reader->NextFrame(surface, frame);
  if (s != ReaderStatus::kSurfaceTooSmall && s != ReaderStatus::kUnsupportedFormat) return s;
  return reader->SkipFrame(frame);
}

const char* AudioCodecName(int32_t codec) {
  switch (codec) {
    case 0:
      return "16-bit PCM";
    case 7:
      return "4-bit ADPCM";
    case 10:
      return "IMA ADPCM";
    default:
      return "unknown: no samples";
  }
}

const char* FrameCodecName(int32_t frameType) {
  switch (frameType) {
    case FRAME_KRN_KEY:
    case FRAME_KRN_INTER:
      return "KRN";
    case FRAME_BLW:
      return "BLW";
    case FRAME_DXR:
      return "DXR";
    case FRAME_FEH_KEY:
    case FRAME_FEH_MOTION:
    case FRAME_FEH_NOT_KEPT:
      return "FEH";
    default:
      return "?";
  }
}

}  // namespace kinemor::tool
