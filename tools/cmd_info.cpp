// kinemor-tool info: what a movie holds, as text or JSON.
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "audio/audio_flaws.h"
#include "base/byte_order.h"
#include "tools/commands.h"
#include "tools/info_json.h"
#include "tools/movie_scan.h"

namespace kinemor::tool {
namespace {

void Count(Info* info, const ChunkRecord& c) {
  const char* kind = ChunkKindName(c.info.kind);
  for (TagCount& t : info->counts) {
    if (t.tag == c.tagText && std::strcmp(t.kind, kind) == 0) {
      ++t.count;
      return;
    }
  }
  info->counts.push_back({c.tagText, kind, 1});
}

// Size (and quantiser) from the frame header of a video payload.
void ReadFrameHeader(Info* info, const ChunkRecord& c, FileReader* file) {
  uint8_t head[12] = {};
  int32_t want = static_cast<int32_t>(std::min<int64_t>(c.payloadAvailable, 12));
  int32_t got = want > 0 ? file->Read(head, want) : 0;
  int32_t ft = c.info.frameType;
  int32_t need =
      ft == FRAME_KRN_INTER ? 0 : (ft >= FRAME_FEH_KEY ? 12 : (ft <= FRAME_KRN_KEY ? 4 : 5));
  if (got < need) {
    info->problems.push_back({c.offset, "video payload too short for its frame header"});
    return;
  }
  if (ft == FRAME_KRN_INTER) return;  // inter frames carry no size
  int32_t at = ft >= FRAME_FEH_KEY ? 8 : 0;
  auto size = std::make_pair(static_cast<int32_t>(LoadLe16(head + at)),
                             static_cast<int32_t>(LoadLe16(head + at + 2)));
  ++info->sizes[size];
  if (ft == FRAME_BLW || ft == FRAME_DXR) {
    int32_t q = head[4];
    if (info->quantMin < 0 || q < info->quantMin) info->quantMin = q;
    if (q > info->quantMax) info->quantMax = q;
  }
}

void AddFlaws(Info* info, const ChunkRecord& c, uint32_t flaws) {
  for (uint32_t bit = 1; bit != 0; bit <<= 1) {
    if ((flaws & bit) != 0) info->problems.push_back({c.offset, AudioFlawText(bit)});
  }
}

void Gather(MovieFile* movie, Info* info, bool keepChunks) {
  AudioDecoder audio(movie->reader());
  bool previousVideo = false, warnedVideoLed = false, warnedRate = false, warnedPairs = false;
  int64_t endAt = -1, endNext = 0;
  movie->Walk(
      [&](const ChunkRecord& c) {
        ++info->chunkTotal;
        if (keepChunks) info->chunks.push_back(c);
        Count(info, c);
        if (c.payloadLength < 0) return true;
        const auto length = static_cast<int32_t>(c.payloadLength);
        const bool empty = c.payloadLength == 0;
        const bool video = c.info.kind == ChunkKind::kVideo;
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
            if (audio.Data(length, nullptr) == 2) {
              const PlayContext& a = audio.context();
              if (info->audioChunks == 1) info->playRate = a.audioRate;
              if (a.audioRate != info->playRate && !warnedRate) {
                warnedRate = true;
                info->problems.push_back(
                    {c.offset, "the sample rate changes; the sound buffer keeps " +
                                   std::to_string(info->playRate) + " Hz"});
              }
              info->decodedFrames += audio.lastBytes() / 4;
              AddFlaws(info, c, a.audioFlaws);
            }
            break;
          }
          case ChunkKind::kEnd:
            endAt = c.offset;
            endNext = c.offset + kChunkHeaderBytes + c.payloadAvailable;
            return false;
          case ChunkKind::kSkipped:
            break;
        }
        previousVideo = video;
        return true;
      },
      &info->problems);
  if (endAt < 0) {
    info->problems.push_back({movie->size(), "no end tag"});
  } else if (endNext < movie->size()) {
    info->problems.push_back({endNext, std::to_string(movie->size() - endNext) +
                                           " bytes after the end tag are never read"});
  }
}

// ---- text ---------------------------------------------------------------------

std::string FrameTypeName(int32_t ft) {
  static const char* const kNames[] = {"",       "key frames", "inter frames",  "frames",
                                       "frames", "key frames", "motion frames", "frames not kept"};
  return std::string(FrameCodecName(ft)) + " " + (ft >= 1 && ft <= 7 ? kNames[ft] : "");
}

double Duration(const Info& info) {
  return info.playRate > 0 ? static_cast<double>(info.decodedFrames) / info.playRate : 0.0;
}

void PrintText(const Info& info, bool chunks) {
  std::printf("file: %s (%" PRId64 " bytes)\n", info.path.c_str(), info.bytes);
  std::printf("stream: %s (first tag \"%s\")%s\n", info.audioLed ? "audio-led" : "video-led",
              info.firstTag.c_str(), info.videoFrames == 0 ? ", audio only" : "");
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
    std::printf("%-10s %-4s %10s  %s\n", "offset", "tag", "size", "kind");
    for (const ChunkRecord& c : info.chunks) {
      std::printf("%-10" PRId64 " %-4s %10u  %s\n", c.offset, c.tagText.c_str(), c.size,
                  ChunkKindName(c.info.kind));
    }
  }
}

}  // namespace

int RunInfo(int argc, char** argv) {
  const char* path = nullptr;
  bool chunks = false, json = false;
  for (int i = 0; i < argc; ++i) {
    if (std::strcmp(argv[i], "--chunks") == 0) {
      chunks = true;
    } else if (std::strcmp(argv[i], "--json") == 0) {
      json = true;
    } else if (argv[i][0] == '-' && argv[i][1] != 0) {
      std::fprintf(stderr, "kinemor-tool info: unknown option '%s'\n", argv[i]);
      return 2;
    } else if (path == nullptr) {
      path = argv[i];
    } else {
      std::fprintf(stderr, "kinemor-tool info: one movie at a time\n");
      return 2;
    }
  }
  if (path == nullptr) {
    std::fprintf(stderr, "usage: kinemor-tool info MOVIE [--chunks] [--json]\n");
    return 2;
  }
  MovieFile movie;
  std::string error;
  if (!movie.Open(path, &error)) {
    std::fprintf(stderr, "kinemor-tool info: %s\n", error.c_str());
    return 1;
  }
  Info info;
  info.path = path;
  info.bytes = movie.size();
  info.firstTag = movie.firstTag();
  info.audioLed = movie.audioLed();
  Gather(&movie, &info, chunks);
  if (json) {
    const std::string json = InfoJson(info, chunks);
    std::fwrite(json.data(), 1, json.size(), stdout);
  } else {
    PrintText(info, chunks);
  }
  return 0;
}

}  // namespace kinemor::tool
