// PNG sequences and Y4M streams as frame sources.
#include "tools/frame_source.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

#include "tools/png_reader.h"
#include "tools/y4m_reader.h"

namespace kinemor::tool {
namespace {

namespace fs = std::filesystem;

// Turns the command's arguments into a source that hands out one RGB picture per call of Next.
// OpenFrameSource looks at the arguments and picks a PNG list, a numbered PNG pattern or a Y4M
// stream; PNG files are decoded only when Next reaches them. ExpandPattern serves both sides:
// OpenFrameSource uses it to check a pattern and find its first number, and PngPattern uses it to
// name each later file.
constexpr int32_t kMaxPatternWidth = 18;    // digits a %0Nd may ask for
constexpr int64_t kMaxFrames = 10'000'000;  // far beyond any movie

// Compares backwards from the last character and ignores case, so "A.PNG" ends with ".png". The
// size check keeps the comparison from running past the front of s.
bool EndsWith(const std::string& s, const char* suffix) {
  const std::string t(suffix);
  if (s.size() < t.size()) return false;
  return std::equal(t.rbegin(), t.rend(), s.rbegin(),
                    [](char a, char b) { return std::tolower(a) == std::tolower(b); });
}

class PngList : public FrameSource {
 public:
  explicit PngList(std::vector<std::string> files) : files_(std::move(files)) {}
  bool Next(RgbImage* picture, std::string* name, std::string* error) override {
    error->clear();
    if (next_ >= files_.size()) return false;
    *name = files_[next_++];
    return ReadPngRgb(*name, picture, error);
  }

 private:
  std::vector<std::string> files_;
  size_t next_ = 0;
};

// The sequence ends at the first missing number: with files 0, 1, 2 and 4 it gives three pictures
// and then a plain end with an empty error.
class PngPattern : public FrameSource {
 public:
  PngPattern(std::string pattern, int64_t first) : pattern_(std::move(pattern)), n_(first) {}
  bool Next(RgbImage* picture, std::string* name, std::string* error) override {
    error->clear();
    std::string file;
    std::error_code ec;
    // With ec given, exists reports a failed lookup as false instead of throwing, so that too ends
    // the sequence.
    if (n_ >= kMaxFrames || !ExpandPattern(pattern_, n_, &file) || !fs::exists(file, ec)) {
      return false;
    }
    // Counted before decoding, so a call after an unreadable file goes on to the next number.
    ++n_;
    *name = file;
    return ReadPngRgb(file, picture, error);
  }

 private:
  std::string pattern_;
  int64_t n_;
};

class Y4mSource : public FrameSource {
 public:
  Y4mSource(std::string path, std::unique_ptr<Y4mReader> reader)
      : path_(std::move(path)), reader_(std::move(reader)) {}
  bool Next(RgbImage* picture, std::string* name, std::string* error) override {
    *name = path_ == "-" ? "standard input" : path_;
    return reader_->Next(picture, error);
  }
  int32_t fps() const override {
    const int32_t num = reader_->rateNumerator(), den = reader_->rateDenominator();
    if (num <= 0 || den <= 0) return 0;
    // Rounds to the nearest whole rate: 30000/1001 gives (30000 + 500) / 1001 = 30. The sum is
    // 64-bit because num + den / 2 could overflow 32 bits.
    return static_cast<int32_t>((static_cast<int64_t>(num) + den / 2) / den);
  }

 private:
  std::string path_;
  std::unique_ptr<Y4mReader> reader_;
};

}  // namespace

// Copies the pattern while replacing its conversion: "f%03d.png" with 7 gives "f007.png". When it
// returns false, *name may hold the part built so far.
bool ExpandPattern(const std::string& pattern, int64_t n, std::string* name) {
  name->clear();
  bool converted = false;
  for (size_t i = 0; i < pattern.size(); ++i) {
    if (pattern[i] != '%') {
      name->push_back(pattern[i]);
      continue;
    }
    if (i + 1 < pattern.size() && pattern[i + 1] == '%') {
      name->push_back('%');
      ++i;
      continue;
    }
    if (converted) return false;
    size_t j = i + 1;
    const bool zeros = j < pattern.size() && pattern[j] == '0';
    if (zeros) ++j;
    int32_t width = 0;
    while (j < pattern.size() && pattern[j] >= '0' && pattern[j] <= '9') {
      width = width * 10 + (pattern[j++] - '0');
      // Tested after each digit, which also keeps a long run of digits from overflowing width.
      if (width > kMaxPatternWidth) return false;
    }
    if (j >= pattern.size() || pattern[j] != 'd') return false;
    std::string digits = std::to_string(n);
    // The width is a minimum: 1234 under %03d stays "1234".
    if (static_cast<int32_t>(digits.size()) < width) {
      digits.insert(0, width - digits.size(), zeros ? '0' : ' ');
    }
    name->append(digits);
    converted = true;
    // Leaves i on the 'd'; the loop's own step moves past it.
    i = j;
  }
  return converted;
}

std::unique_ptr<FrameSource> OpenFrameSource(const std::vector<std::string>& args,
                                             std::string* error) {
  if (args.empty()) {
    *error = "no FRAMES given";
    return nullptr;
  }
  const std::string& first = args[0];
  std::error_code ec;
  if (args.size() == 1 && (first == "-" || EndsWith(first, ".y4m"))) {
    auto reader = std::make_unique<Y4mReader>();
    std::string reason;
    if (!reader->Open(first, &reason)) {
      *error = "'" + (first == "-" ? std::string("standard input") : first) + "': " + reason;
      return nullptr;
    }
    return std::make_unique<Y4mSource>(first, std::move(reader));
  }
  if (args.size() == 1 && first.find('%') != std::string::npos) {
    std::string name;
    // Whether a pattern is well formed does not depend on the number, so this one check with 0
    // lets the loop below ignore the result.
    if (!ExpandPattern(first, 0, &name)) {
      *error = "'" + first + "': a pattern takes one %d conversion (such as %05d)";
      return nullptr;
    }
    for (int64_t start = 0; start <= 4; ++start) {
      ExpandPattern(first, start, &name);
      if (fs::exists(name, ec)) return std::make_unique<PngPattern>(first, start);
    }
    *error = "'" + first + "': no file matches the pattern (numbers 0 to 4 tried first)";
    return nullptr;
  }
  // A single path that is no folder falls through to the list at the end, where its first Next
  // tries to read it.
  if (args.size() == 1 && fs::is_directory(first, ec)) {
    std::vector<std::string> files;
    for (const fs::directory_entry& e : fs::directory_iterator(first, ec)) {
      if (EndsWith(e.path().filename().string(), ".png")) files.push_back(e.path().string());
    }
    if (ec) {
      *error = "'" + first + "': " + ec.message();
      return nullptr;
    }
    if (files.empty()) {
      *error = "'" + first + "': no .png files in the folder";
      return nullptr;
    }
    // Directory order is unspecified, so sort. The order is by character, not by number: "f10.png"
    // comes before "f2.png".
    std::sort(files.begin(), files.end());
    return std::make_unique<PngList>(std::move(files));
  }
  return std::make_unique<PngList>(args);
}

}  // namespace kinemor::tool
