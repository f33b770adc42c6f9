// The progress line: its text, drawn in place only when enabled, cleared at the end.
#include "tools/progress.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

namespace kinemor::tool {
namespace {

// The stream is written and read back through one FILE, so it is flushed and rewound before the
// first fgetc. The int c keeps EOF apart from a real 0xFF byte.
std::string Drawn(FILE* f) {
  std::fflush(f);
  std::rewind(f);
  std::string s;
  for (int c; (c = std::fgetc(f)) != EOF;) s += static_cast<char>(c);
  return s;
}

TEST(Progress, LineText) {
  // 120 units in 2.5 s is 48.0 per second; the 780 left take 16.25 s, shown as 0:16.
  EXPECT_EQ(Progress::Line("frames", 120, 900, 2.5), "frames 120/900  48.0 frames/s  0:16 left");
  EXPECT_EQ(Progress::Line("frames", 0, 900, 0.0), "frames 0/900");
  // 99990 units left at 10 per second is 9999 s, which needs the hours field: 2:46:39.
  EXPECT_EQ(Progress::Line("frames", 10, 100000, 1.0),
            "frames 10/100000  10.0 frames/s  2:46:39 left");
  EXPECT_EQ(Progress::Line("frames", 120, 0, 2.0), "frames 120  60.0 frames/s");  // no total
}

TEST(Progress, DrawsInPlaceAndClearsAtTheEnd) {
  FILE* f = std::tmpfile();
  ASSERT_NE(f, nullptr);
  const auto t0 = Progress::Clock::now();
  {
    // The inner scope destroys p before the file is read, so that the final clearing is already in
    // it.
    Progress p("frames", 3, f, true);
    p.Update(1, t0 + std::chrono::seconds(1));
    p.Update(2, t0 + std::chrono::milliseconds(1010));  // too soon: not drawn
    p.Update(3, t0 + std::chrono::milliseconds(1020));  // the last unit always is
  }
  const std::string s = Drawn(f);
  EXPECT_EQ(s.find("frames 2/3"), std::string::npos);
  EXPECT_NE(s.find("\r\x1b[Kframes 1/3"), std::string::npos) << s;
  EXPECT_NE(s.find("\r\x1b[Kframes 3/3"), std::string::npos) << s;
  // The clearing sequence is four bytes: carriage return, escape, '[' and 'K'.
  EXPECT_EQ(s.substr(s.size() - 4), "\r\x1b[K");  // cleared
  EXPECT_EQ(s.find('\n'), std::string::npos);
  std::fclose(f);
}

TEST(Progress, SilentWhenDisabled) {
  FILE* f = std::tmpfile();
  ASSERT_NE(f, nullptr);
  {
    Progress p("frames", 3, f, false);
    p.Update(3);
    p.Clear();
  }
  EXPECT_EQ(Drawn(f), "");
  std::fclose(f);
}

}  // namespace
}  // namespace kinemor::tool
