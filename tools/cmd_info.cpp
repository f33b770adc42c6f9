// kinemor-tool info: what a movie holds, as text or JSON.
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "audio/audio_flaws.h"
#include "base/byte_order.h"
#include "tools/args.h"
#include "tools/commands.h"
#include "tools/info_json.h"
#include "tools/movie_scan.h"
#include "video/frame_header.h"

namespace kinemor::tool {
namespace {

// Compares what a movie file holds with what the player takes of it, and prints both with a list
// of problems. RunInfo opens the movie twice, once for a walk over its chunks and once through the
// player's reader, and both fill the same Info. The order of the calls matters: GatherPlayed comes
// first because Gather needs the player's frame count for its remark on bytes after the end tag,
// and ComparePlayed comes last because it needs the totals of both. The finished Info then goes to
// PrintText or to InfoJson.
void Count(Info* info, const ChunkRecord& c) {
  const char* kind = ChunkKindName(c.info.kind);
  for (TagCount& t : info->counts) {
    // Tag and kind must both match, so one tag text seen as two kinds gets two entries. Entries
    // stay in the order in which they first appear in the file.
    if (t.tag == c.tagText && std::strcmp(t.kind, kind) == 0) {
      ++t.count;
      return;
    }
  }
  info->counts.push_back({c.tagText, kind, 1});
}

// Size (and quantiser) from the frame header of a video payload, read with the engine's
// own frame-header reader: a size the decoders refuse is a problem, not a picture size.
void ReadFrameHeader(Info* info, const ChunkRecord& c, FileReader* file) {
  uint8_t head[12] = {};
  // At most 12 bytes are wanted, and fewer when the payload is cut short: with 5 bytes available,
  // 5 are read. The count read is passed on, so the zeros left in head are not taken for data.
  int32_t want = static_cast<int32_t>(std::min<int64_t>(c.payloadAvailable, 12));
  int32_t got = want > 0 ? file->Read(head, want) : 0;
  const int32_t ft = c.info.frameType;
  if (ft == FRAME_KRN_INTER) return;  // inter frames carry no size
  FrameHeader h;
  // A failed read gives a negative count, which is passed as 0 and so handled like an empty
  // payload.
  if (!PeekFrameHeader(ft, head, got < 0 ? 0 : got, &h)) {
    info->problems.push_back({c.offset, "video payload too short for its frame header"});
    return;
  }
  if (!PictureSizeValid(h.width, h.height)) {
    info->problems.push_back(
        {c.offset, "picture size " + std::to_string(h.width) + "x" + std::to_string(h.height) +
                       " is not decoded (each side 1 to " + std::to_string(kMaxPictureSide) +
                       "): the player skips this frame"});
    return;
  }
  // Reached only by sizes that passed the check above, so refused frames appear among the problems
  // and not in this tally.
  ++info->sizes[std::make_pair(h.width, h.height)];
  if (ft == FRAME_BLW || ft == FRAME_DXR) {
    // A negative quantMin means that no quantiser has been seen yet, and PrintText leaves the line
    // out on the same test.
    if (info->quantMin < 0 || h.quantiser < info->quantMin) info->quantMin = h.quantiser;
    if (h.quantiser > info->quantMax) info->quantMax = h.quantiser;
  }
}

void AddFlaws(Info* info, const ChunkRecord& c, uint32_t flaws) {
  // The single bit moves up until it is shifted out of the 32-bit value and becomes 0, which ends
  // the loop. Flaws of 5 give two problems, for bits 1 and 4, both at the offset of this chunk.
  for (uint32_t bit = 1; bit != 0; bit <<= 1) {
    if ((flaws & bit) != 0) info->problems.push_back({c.offset, AudioFlawText(bit)});
  }
}

void Gather(MovieFile* movie, Info* info, bool keepChunks) {
  AudioDecoder audio(movie->reader());
  int32_t firstRate = 0;
  // The warned flags limit each of these messages to one per movie, at the first chunk concerned;
  // otherwise a long movie could repeat them for chunk after chunk.
  bool previousVideo = false, warnedVideoLed = false, warnedRate = false, warnedPairs = false;
  int64_t endAt = -1, endNext = 0;
  movie->Walk(
      [&](const ChunkRecord& c) {
        ++info->chunkTotal;
        if (keepChunks) info->chunks.push_back(c);
        Count(info, c);
        // A negative length leaves nothing to examine: the chunk is counted and listed, but
        // previousVideo keeps its value from the chunk before. Returning true goes on with the
        // walk.
        if (c.payloadLength < 0) return true;
        const auto length = static_cast<int32_t>(c.payloadLength);
        const bool empty = c.payloadLength == 0;
        const bool video = c.info.kind == ChunkKind::kVideo;
        // Empty audio data matters only in an audio-led stream, while an empty video chunk or
        // audio header is reported in both kinds of stream.
        if (empty && (video || c.info.kind == ChunkKind::kAudioHeader ||
                      c.info.kind == ChunkKind::kFixedAudioHeader ||
                      (c.info.kind == ChunkKind::kAudioData && info->audioLed))) {
          info->problems.push_back({c.offset, "empty payload: the player ends the stream here"});
        }
        switch (c.info.kind) {
          case ChunkKind::kUnknown:
            info->problems.push_back(
                {c.offset, "unrecognised tag \"" + c.tagText + "\": the player skips it"});
            break;
          case ChunkKind::kVideo:
            ++info->videoFrames;
            ++info->frameTypes[c.info.frameType];
            if (c.payloadLength > kRingBytes) {
              info->problems.push_back(
                  {c.offset, "video payload larger than the 1,200,000-byte chunk ring"});
            }
            // previousVideo is set at the end of each examined chunk, so a skipped or unknown
            // chunk between two video chunks is enough to break the pair.
            if (previousVideo && info->audioLed && !warnedPairs) {
              warnedPairs = true;
              info->problems.push_back(
                  {c.offset,
                   "two video chunks in a row in an audio-led stream: the player may stop "
                   "audio pacing here and skip the audio that follows"});
            }
            ReadFrameHeader(info, c, movie->reader());
            break;
          case ChunkKind::kAudioHeader: {
            // Only a result of 0 records the header; the context is read after the call, when it
            // describes this header.
            if (audio.Header(length) == 0) {
              const PlayContext& a = audio.context();
              info->headers.push_back(
                  {c.offset, false, a.audioChannels, a.audioRate, a.audioBits, a.audioCodec});
              AddFlaws(info, c, a.audioFlaws);
            }
            break;
          }
          case ChunkKind::kFixedAudioHeader: {
            audio.Fixed();
            const PlayContext& a = audio.context();
            info->headers.push_back(
                {c.offset, true, a.audioChannels, a.audioRate, a.audioBits, a.audioCodec});
            break;
          }
          case ChunkKind::kAudioData: {
            ++info->audioChunks;
            if (!info->audioLed && !warnedVideoLed) {
              warnedVideoLed = true;
              info->problems.push_back(
                  {c.offset, "audio data in a video-led stream: the player does not play it"});
            }
            // With a result other than 2 the chunk still counts in audioChunks, but adds no sound
            // frames and no flaws.
            if (audio.Data(length, nullptr) == 2) {
              const PlayContext& a = audio.context();
              if (info->audioChunks == 1) firstRate = a.audioRate;
              if (a.audioRate != firstRate && !warnedRate) {
                warnedRate = true;
                info->problems.push_back(
                    {c.offset, "the sample rate changes; the sound buffer keeps " +
                                   std::to_string(firstRate) + " Hz"});
              }
              // Four decoded bytes make one sound frame, so 4096 bytes add 1024. ComparePlayed
              // later sets this total against the player's own count.
              info->heldFrames += audio.lastBytes() / 4;
              AddFlaws(info, c, a.audioFlaws);
            }
            break;
          }
          case ChunkKind::kEnd:
            endAt = c.offset;
            // The position just past the end tag and the payload present in the file. Returning
            // false stops the walk here, so chunks behind the tag are in none of the counts.
            endNext = c.offset + kChunkHeaderBytes + c.payloadAvailable;
            return false;
          case ChunkKind::kSkipped:
            break;
        }
        previousVideo = video;
        return true;
      },
      &info->problems);
  // endAt is still -1 when the walk met no end tag. With a tag, a file of 1000 bytes and an
  // endNext of 900 is reported as 100 bytes after it.
  if (endAt < 0) {
    info->problems.push_back({movie->size(), "no end tag"});
  } else if (endNext < movie->size()) {
    // The player meets an end tag while it primes its queues without stopping its
    // read-ahead: what follows is then read (the reader shows more frames than the walk).
    const bool readOn = info->playerFrames > info->videoFrames;
    info->problems.push_back(
        {endNext, std::to_string(movie->size() - endNext) + " bytes after the end tag" +
                      (readOn ? ": the player reads on into them" : " are never read")});
  }
}

// What the player takes of the movie, by its own reading path.
void GatherPlayed(const MovieInfo& played, Info* info) {
  info->playerFrames = played.frameCount;
  info->framesPerSecond = played.framesPerSecond;
  info->durationSeconds = played.durationSeconds;
  // Despite its name, decodedFrames is the player's count of sound frames; the sound decoded
  // during the chunk walk is added up in heldFrames.
  info->decodedFrames = played.audioFrames;
  info->playRate = played.audioRate;
}

// The differences between what the file holds and what the player takes of it.
void ComparePlayed(Info* info) {
  // Only a shortfall is reported here, such as 97 of 100 chunks; a player that shows more frames
  // is covered by the end tag remark in Gather. The offset is 0 because no single chunk is to
  // blame.
  if (info->playerFrames < info->videoFrames) {
    info->problems.push_back({0, "the player shows " + std::to_string(info->playerFrames) +
                                     " of the " + std::to_string(info->videoFrames) +
                                     " video chunks (its frame queue runs dry)"});
  }
  // Limited to audio-led movies, since Gather already reports that the sound of a video-led one is
  // not played.
  if (info->audioLed && info->decodedFrames < info->heldFrames) {
    info->problems.push_back({0, "the player takes " + std::to_string(info->decodedFrames) +
                                     " of the " + std::to_string(info->heldFrames) +
                                     " sound frames (it stops taking sound where two video "
                                     "chunks follow each other)"});
  }
}

constexpr OptionSpec kOptions[] = {
    {"chunks", nullptr, "list every chunk", nullptr, OptionType::kFlag},
    {"json", nullptr, "JSON instead of text", nullptr, OptionType::kFlag},
    {"strict", nullptr, "exit status 1 when problems are listed", nullptr, OptionType::kFlag},
};

constexpr CommandSpec kSpec = {
    "info",   "MOVIE", 1, 1, "what a movie holds, and what the player shows and plays of it",
    kOptions, nullptr};

// ---- text ---------------------------------------------------------------------

std::string FrameTypeName(int32_t ft) {
  static const char* const kNames[] = {"",       "key frames", "inter frames",  "frames",
                                       "frames", "key frames", "motion frames", "frames not kept"};
  // The names are indexed by frame type, with an empty entry for 0. The range test keeps other
  // values out of the array, so a new type needs both a name and a wider test.
  return std::string(FrameCodecName(ft)) + " " + (ft >= 1 && ft <= 7 ? kNames[ft] : "");
}

double Duration(const Info& info) {
  // The test avoids a division by zero for a movie without sound; 441000 frames at 44100 Hz give
  // 10 seconds.
  return info.playRate > 0 ? static_cast<double>(info.decodedFrames) / info.playRate : 0.0;
}

void PrintPlayed(const Info& info) {
  std::printf("player: %d frames", info.playerFrames);
  // A frame rate is printed with the duration; without a rate, a known duration can still be given
  // as the length of the sound, and with neither the line says that it is unknown.
  if (info.framesPerSecond > 0) {
    std::printf(" at %.3f frames a second, %.3f s\n", info.framesPerSecond, info.durationSeconds);
  } else if (info.durationSeconds > 0) {
    std::printf(", %.3f s of sound\n", info.durationSeconds);
  } else {
    std::printf(", duration unknown (video-led: shown as fast as the display flips)\n");
  }
}

void PrintText(const Info& info, bool chunks) {
  std::printf("file: %s (%" PRId64 " bytes)\n", info.path.c_str(), info.bytes);
  std::printf("stream: %s (first tag \"%s\")%s\n", info.audioLed ? "audio-led" : "video-led",
              info.firstTag.c_str(), info.videoFrames == 0 ? ", audio only" : "");
  PrintPlayed(info);
  std::printf("video: %" PRId64 " frames\n", info.videoFrames);
  for (const auto& [ft, n] : info.frameTypes) {
    std::printf("  FrameType %d, %s: %" PRId64 "\n", ft, FrameTypeName(ft).c_str(), n);
  }
  for (const auto& [size, n] : info.sizes) {
    std::printf("  picture size %dx%d: %" PRId64 " frames\n", size.first, size.second, n);
  }
  if (info.quantMin >= 0) std::printf("  quantiser: %d to %d\n", info.quantMin, info.quantMax);
  if (info.headers.empty()) {
    std::printf("audio: no audio header\n");
  }
  for (const HeaderInfo& h : info.headers) {
    std::printf("audio%s at %" PRId64 ": %d channels, %d Hz, %d bits, codec %d (%s)\n",
                h.fixed ? " (fixed SOXD)" : "", h.offset, h.channels, h.rate, h.bits, h.codec,
                AudioCodecName(h.codec));
  }
  std::printf("  data chunks: %" PRId64 ", %" PRId64 " frames decoded", info.audioChunks,
              info.decodedFrames);
  if (info.playRate > 0) {
    std::printf(", %.3f s at %d Hz\n", Duration(info), info.playRate);
  } else {
    std::printf("\n");
  }
  std::printf("chunks: %" PRId64 "\n", info.chunkTotal);
  for (const TagCount& t : info.counts) {
    std::printf("  %s (%s): %" PRId64 "\n", t.tag.c_str(), t.kind, t.count);
  }
  if (info.problems.empty()) {
    std::printf("problems: none\n");
  } else {
    std::printf("problems: %zu\n", info.problems.size());
    for (const Problem& p : info.problems) {
      std::printf("  at %" PRId64 ": %s\n", p.offset, p.text.c_str());
    }
  }
  if (chunks) {
    // The widths here repeat those of the row format below, so the two must be changed together to
    // keep the columns aligned.
    std::printf("%-10s %-4s %10s  %s\n", "offset", "tag", "size", "kind");
    for (const ChunkRecord& c : info.chunks) {
      std::printf("%-10" PRId64 " %-4s %10u  %s\n", c.offset, c.tagText.c_str(), c.size,
                  ChunkKindName(c.info.kind));
    }
  }
}

}  // namespace

int RunInfo(int argc, char** argv) {
  Args args;
  if (const int status = ParseCommandLine(kSpec, argc, argv, &args); status >= 0) return status;
  const std::string path = args.positional()[0];
  MovieFile movie;
  std::string error;
  if (!movie.Open(path.c_str(), &error)) return Fail("info", error);
  std::unique_ptr<MovieReader> reader;
  if (!OpenMovie(path, &reader, &error)) return Fail("info", error);
  Info info;
  info.path = path;
  info.bytes = movie.size();
  info.firstTag = movie.firstTag();
  info.audioLed = movie.audioLed();
  GatherPlayed(reader->Info(), &info);
  // The chunk records are kept only when they will be listed, so a long movie does not fill memory
  // with them otherwise.
  Gather(&movie, &info, args.Flag("chunks"));
  ComparePlayed(&info);
  if (args.Flag("json")) {
    const std::string json = InfoJson(info, args.Flag("chunks"));
    // Written by length and not as a format string, so percent signs in a path or tag come out
    // unchanged.
    std::fwrite(json.data(), 1, json.size(), stdout);
  } else {
    PrintText(info, args.Flag("chunks"));
  }
  // Output is buffered, so a full disk may show only when it is flushed; without this test such a
  // run could still return 0.
  if (std::fflush(stdout) != 0) return Fail("info", "cannot write the output");
  // Problems alone do not change the exit status: it is 1 only with --strict, and then for remarks
  // from Gather and ComparePlayed alike.
  return args.Flag("strict") && !info.problems.empty() ? 1 : 0;
}

}  // namespace kinemor::tool
