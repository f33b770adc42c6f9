// Reads a movie's structure for encode --like: the chunks before its first
// data chunk, how its sound and pictures interleave, and what its first
// picture and its audio header say.
#include "tools/movie_like.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "base/byte_order.h"
#include "base/play_context.h"
#include "engine/chunk_tags.h"
#include "tools/movie_scan.h"

namespace kinemor::tool {
namespace {

// Leading chunks other than the audio header are copied as they are, up to
// this size each (they are skipped by the player; their content is the game's).
constexpr int64_t kMaxCopiedPayload = 1 << 20;

}  // namespace

// Gathers everything in one walk whose visitor returns false to stop. Until the first sound or
// picture chunk it collects the leading chunks; after that it counts sound and notes the first
// picture. *like must be freshly constructed, since leading chunks are appended and
// audioHeaderIndex is tested for -1; on failure it may be partly filled.
bool ProbeMovie(const std::string& path, MovieLike* like, std::string* error) {
  MovieFile movie;
  if (!movie.Open(path.c_str(), error)) return false;
  // Shares the movie's reader. That works because Walk seeks to each header by its own offset,
  // wherever the visitor left the file position.
  AudioDecoder audio(movie.reader());
  std::vector<Problem> problems;
  bool seenData = false, seenVideo = false, afterFirstVideo = false, decided = false;
  bool audioAfterFirstVideo = false;
  int32_t audioBeforeVideo = 0;
  int64_t firstVideoAt = -1;
  int64_t audioChunks = 0, soundFrames = 0;
  std::string failure;
  movie.Walk(
      [&](const ChunkRecord& c) {
        // A chunk that is cut short or has an impossible size ends the probe; what was gathered
        // before it still counts.
        if (c.payloadLength < 0 || c.payloadAvailable < c.payloadLength) return false;
        const auto length = static_cast<int32_t>(c.payloadLength);
        const ChunkKind kind = c.info.kind;
        const bool data = kind == ChunkKind::kAudioData || kind == ChunkKind::kVideo;
        // Runs before the picture branch below sets afterFirstVideo, so the first picture cannot
        // decide this itself; the next sound or picture chunk does.
        if (afterFirstVideo && !decided && c.offset > firstVideoAt && data) {
          audioAfterFirstVideo = kind == ChunkKind::kAudioData;
          decided = true;
        }
        if (!seenData && !data) {
          MovieLayout::Chunk chunk{c.tagText, {}};
          if (kind == ChunkKind::kEnd) {
            like->layout.endTag = c.tagText;
            return false;
          }
          if (kind == ChunkKind::kAudioHeader || kind == ChunkKind::kFixedAudioHeader) {
            if (like->audioHeaderIndex >= 0) return true;  // the first header counts
            // The index this chunk will have once it is pushed below: after two other leading
            // chunks it is 2.
            like->audioHeaderIndex = static_cast<int32_t>(like->layout.leading.size());
            like->hasSound = true;
            like->fixedHeader = kind == ChunkKind::kFixedAudioHeader;
            if (like->fixedHeader) {
              audio.Fixed();
            } else {
              audio.Header(length);
            }
            const PlayContext& a = audio.context();
            like->audioCodec = a.audioCodec;
            like->audioRate = a.audioRate;
            like->audioChannels = a.audioChannels;
          }
          if (like->fixedHeader || kind != ChunkKind::kAudioHeader) {
            if (c.payloadLength > kMaxCopiedPayload) {
              // The visitor can only stop the walk, so the reason is kept here and turned into
              // *error afterwards.
              failure = "its \"" + c.tagText + "\" chunk is too large to copy";
              return false;
            }
            chunk.payload.resize(static_cast<size_t>(length));
            movie.reader()->Seek(static_cast<int32_t>(c.offset + kChunkHeaderBytes),
                                 SeekOrigin::kStart);
            if (length > 0 && movie.reader()->Read(chunk.payload.data(), length) != length) {
              failure = "cannot read its \"" + c.tagText + "\" chunk";
              return false;
            }
          }
          like->layout.leading.push_back(std::move(chunk));
          return true;
        }
        if (kind == ChunkKind::kEnd) {
          like->layout.endTag = c.tagText;
          return false;
        }
        if (kind == ChunkKind::kAudioData) {
          // Set only when the movie's first data chunk is sound; a movie that opens with a picture
          // keeps the layout's default tag.
          if (!seenData) like->layout.audioDataTag = c.tagText;
          seenData = true;
          if (!seenVideo) ++audioBeforeVideo;
          ++audioChunks;
          // With a null buffer the sound is decoded only to be measured, at four bytes a sound
          // frame.
          if (audio.Data(length, nullptr) == kChunkAudio) soundFrames += audio.lastBytes() / 4;
        } else if (kind == ChunkKind::kVideo) {
          seenData = true;
          if (!seenVideo) {
            seenVideo = true;
            afterFirstVideo = true;
            firstVideoAt = c.offset;
            like->hasVideo = true;
            const int32_t ft = c.info.frameType;
            like->codec = ft <= FRAME_KRN_INTER ? DemoCodec::kKrn
                          : ft == FRAME_BLW     ? DemoCodec::kBlw
                          : ft == FRAME_DXR     ? DemoCodec::kDxr
                                                : DemoCodec::kFeh;
            like->secondTag = c.tagText == "MQOf" || c.tagText == "QO2f";
            uint8_t head[12] = {};
            const int32_t want = std::min(length, 12);
            if (want > 0 && movie.reader()->Read(head, want) == want) {
              // The size is two 16-bit little-endian values, at byte 8 for frame types from
              // FRAME_FEH_KEY up and at byte 0 for the others. The former thus need all 12 bytes;
              // a shorter payload leaves width and height 0, which is refused after the walk.
              const int at = ft >= FRAME_FEH_KEY ? 8 : 0;
              if (want >= at + 4) {
                like->width = static_cast<int32_t>(LoadLe16(head + at));
                like->height = static_cast<int32_t>(LoadLe16(head + at + 2));
              }
            }
          }
        }
        return true;
      },
      &problems);
  if (!failure.empty()) {
    *error = "'" + path + "': " + failure;
    return false;
  }
  // A movie with sound only is refused here too.
  if (!like->hasVideo) {
    *error = "'" + path + "' has no pictures to take a layout from";
    return false;
  }
  if (like->width == 0 || like->height == 0) {
    *error = "'" + path + "': its first picture carries no size";
    return false;
  }
  // Sound before the first picture: the first frame's own chunk, the rest a
  // lead-in. A movie that starts with a picture and follows it with sound
  // puts each frame's picture first.
  like->layout.audioFirst = audioBeforeVideo > 0 || !audioAfterFirstVideo;
  // Three sound chunks before the first picture give a lead of 2, as one belongs to the first
  // frame. The max keeps a movie that opens with two pictures at 0 instead of -1.
  like->layout.audioLead = std::max(audioBeforeVideo - (like->layout.audioFirst ? 1 : 0), 0);
  if (!like->hasSound || audioChunks == 0) like->layout.audioLead = 0;
  if (like->hasSound && soundFrames > 0 && audioChunks > 0 && like->audioRate > 0) {
    // Taking one sound chunk per picture, the rate is the sound rate divided by the average frames
    // in a chunk: 22050 Hz with 100 chunks holding 147000 frames gives 15.
    like->fps = static_cast<int32_t>(
        std::lround(static_cast<double>(like->audioRate) * audioChunks / soundFrames));
  }
  return true;
}

}  // namespace kinemor::tool
