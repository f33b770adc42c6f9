// The JSON document of kinemor-tool info --json.
#include "tools/info_json.h"

#include <nlohmann/json.hpp>

#include "engine/chunk_tags.h"

namespace kinemor::tool {
namespace {

using Json = nlohmann::ordered_json;  // keys in the order written, for people reading it

// Length of the valid UTF-8 sequence at s[i] (RFC 3629: no overlong forms, no
// surrogates, nothing above U+10FFFF), or 0 when the byte there starts none.
size_t SequenceLength(const std::string& s, size_t i) {
  // char may be signed; as uint8_t, bytes from 0x80 up compare as intended.
  const auto byte = [&](size_t k) { return static_cast<uint8_t>(s[k]); };
  const uint8_t b = byte(i);
  if (b < 0x80) return 1;
  size_t n = 0;
  uint8_t low = 0x80, high = 0xBF;  // the range of the second byte
  // 0xC0 and 0xC1 are left out because they could only start overlong forms of ASCII; 0x80 to 0xBF
  // only continue a sequence and reach the final else.
  if (b >= 0xC2 && b <= 0xDF) {
    n = 2;
  } else if (b >= 0xE0 && b <= 0xEF) {
    n = 3;
    if (b == 0xE0) low = 0xA0;   // no overlong forms
    if (b == 0xED) high = 0x9F;  // no surrogates
  } else if (b >= 0xF0 && b <= 0xF4) {
    n = 4;
    if (b == 0xF0) low = 0x90;   // no overlong forms
    if (b == 0xF4) high = 0x8F;  // nothing above U+10FFFF
  } else {
    return 0;
  }
  // Must come before the bytes after the first are read: it rejects a sequence cut off by the end
  // of the string.
  if (i + n > s.size()) return 0;
  // Only the second byte has a narrowed range: E0 80 80 fails here because 0x80 is below the 0xA0
  // set for E0.
  if (byte(i + 1) < low || byte(i + 1) > high) return 0;
  for (size_t k = 2; k < n; ++k) {
    if (byte(i + k) < 0x80 || byte(i + k) > 0xBF) return 0;
  }
  return n;
}

// Two digits a byte, high half first: 0xE9 becomes "e9". The cast to uint8_t keeps a negative char
// from giving an index outside kDigits.
std::string Hex(const std::string& bytes) {
  static const char kDigits[] = "0123456789abcdef";
  std::string out;
  for (const char c : bytes) {
    const auto b = static_cast<uint8_t>(c);
    out += kDigits[b >> 4];
    out += kDigits[b & 15];
  }
  return out;
}

}  // namespace

// After a bad byte it moves on by one byte only, so that what follows is examined afresh: 0xE9
// followed by "t" gives U+FFFD and then "t", and the two bytes E2 82 at the end of the string give
// two U+FFFD.
std::string ValidUtf8(const std::string& bytes, bool* replaced) {
  std::string out;
  bool any = false;
  for (size_t i = 0; i < bytes.size();) {
    const size_t n = SequenceLength(bytes, i);
    if (n == 0) {
      out += "\xEF\xBF\xBD";  // U+FFFD
      any = true;
      ++i;
    } else {
      out.append(bytes, i, n);
      i += n;
    }
  }
  if (replaced != nullptr) *replaced = any;
  return out;
}

// Builds the document section by section; since Json keeps insertion order, the order of the
// assignments here is the order of the keys in the output. Text that comes from the file or its
// name goes through ValidUtf8 first.
std::string InfoJson(const Info& info, bool chunks) {
  Json j;
  bool replaced = false;
  j["file"] = ValidUtf8(info.path, &replaced);
  if (replaced) j["fileHex"] = Hex(info.path);
  j["bytes"] = info.bytes;
  j["firstTag"] = ValidUtf8(info.firstTag);
  j["audioLed"] = info.audioLed;
  // Derived from the picture count alone, so it is also true for a movie that has no sound either.
  j["audioOnly"] = info.videoFrames == 0;

  Json video;
  video["frames"] = info.videoFrames;
  video["frameTypes"] = Json::array();
  // A std::map is walked in key order, so the types come out ascending, as do the sizes below by
  // width and then height.
  for (const auto& [ft, n] : info.frameTypes) {
    video["frameTypes"].push_back(
        {{"frameType", ft}, {"codec", FrameCodecName(ft)}, {"frames", n}});
  }
  video["sizes"] = Json::array();
  for (const auto& [size, n] : info.sizes) {
    video["sizes"].push_back({{"width", size.first}, {"height", size.second}, {"frames", n}});
  }
  // quantMin keeps its initial -1 when no quantiser was recorded; the key is then absent rather
  // than filled with -1.
  if (info.quantMin >= 0) video["quantiser"] = {{"min", info.quantMin}, {"max", info.quantMax}};
  j["video"] = std::move(video);

  Json audio;
  audio["headers"] = Json::array();
  for (const HeaderInfo& h : info.headers) {
    audio["headers"].push_back({{"offset", h.offset},
                                {"fixed", h.fixed},
                                {"channels", h.channels},
                                {"rate", h.rate},
                                {"bits", h.bits},
                                {"codec", h.codec},
                                {"codecName", AudioCodecName(h.codec)}});
  }
  audio["dataChunks"] = info.audioChunks;
  audio["decodedFrames"] = info.decodedFrames;
  audio["rate"] = info.playRate;
  // Seconds of decoded sound: 44100 frames at 22050 give 2.0. A rate of 0 gives 0.0 instead of a
  // division by zero.
  audio["durationSeconds"] =
      info.playRate > 0 ? static_cast<double>(info.decodedFrames) / info.playRate : 0.0;
  j["audio"] = std::move(audio);
  j["player"] = {{"frames", info.playerFrames},
                 {"framesPerSecond", info.framesPerSecond},
                 {"durationSeconds", info.durationSeconds}};

  // The total and the counts per tag are written even when the full chunk list is not asked for.
  j["chunkTotal"] = info.chunkTotal;
  j["chunkCounts"] = Json::array();
  for (const TagCount& t : info.counts) {
    j["chunkCounts"].push_back({{"tag", ValidUtf8(t.tag)}, {"kind", t.kind}, {"count", t.count}});
  }
  j["problems"] = Json::array();
  for (const Problem& p : info.problems) {
    j["problems"].push_back({{"offset", p.offset}, {"text", ValidUtf8(p.text)}});
  }
  if (chunks) {
    j["chunks"] = Json::array();
    for (const ChunkRecord& c : info.chunks) {
      Json chunk = {{"offset", c.offset},
                    {"tag", ValidUtf8(c.tagText)},
                    {"size", c.size},
                    {"kind", ChunkKindName(c.info.kind)}};
      // Other kinds of chunk have no frameType key, so a consumer must look at "kind" first.
      if (c.info.kind == ChunkKind::kVideo) chunk["frameType"] = c.info.frameType;
      j["chunks"].push_back(std::move(chunk));
    }
  }
  // Every string is valid UTF-8 by now; replace is the guard that dump never throws.
  return j.dump(2, ' ', false, Json::error_handler_t::replace) + "\n";
}

}  // namespace kinemor::tool
