// The progress line of long kinemor-tool commands.
#include "tools/progress.h"

#include <unistd.h>

namespace kinemor::tool {
namespace {

// Draws a one-line status that overwrites itself on a terminal and limits how often it does so.
// Update checks the time since the last drawing, has Line build the text and prints it after a
// code that clears the old one. A null out_ is the off switch: it is set at construction when
// output is disabled, and by Finish for good.
constexpr auto kRedrawInterval = std::chrono::milliseconds(100);

// "\r" back to the line's start, "\x1b[K" clears to its end.
constexpr const char kClearLine[] = "\r\x1b[K";

// Rounds to whole seconds before choosing the form, so 3599.6 gives 1:00:00 and 75.4 gives 1:15.
std::string Duration(double seconds) {
  const auto s = static_cast<int64_t>(seconds + 0.5);
  char text[32];
  if (s >= 3600) {
    std::snprintf(text, sizeof text, "%lld:%02lld:%02lld", static_cast<long long>(s / 3600),
                  static_cast<long long>(s / 60 % 60), static_cast<long long>(s % 60));
  } else {
    std::snprintf(text, sizeof text, "%lld:%02lld", static_cast<long long>(s / 60),
                  static_cast<long long>(s % 60));
  }
  return text;
}

}  // namespace

Progress::Progress(const char* what, int64_t total, bool quiet)
    : Progress(what, total, stderr, !quiet && isatty(STDERR_FILENO) == 1) {}

// lastDrawn_ starts one interval in the past so that the first Update draws at once. It is
// computed from start_, which therefore has to stay declared before it.
Progress::Progress(const char* what, int64_t total, FILE* out, bool enabled)
    : what_(what),
      total_(total),
      out_(enabled ? out : nullptr),
      start_(Clock::now()),
      lastDrawn_(start_ - kRedrawInterval) {}

// With 120 of 900 frames done in 2.5 seconds the rate is 48.0, and 780 / 48 = 16.25 seconds are
// shown as 0:16. While the rate is 0 the time left is omitted, which also avoids dividing by zero.
std::string Progress::Line(const char* what, int64_t done, int64_t total, double seconds) {
  char text[160];
  const double rate = seconds > 0 ? static_cast<double>(done) / seconds : 0.0;
  if (total > 0) {
    int n = std::snprintf(text, sizeof text, "%s %lld/%lld", what, static_cast<long long>(done),
                          static_cast<long long>(total));
    std::string line(text, static_cast<size_t>(n));
    if (rate > 0) {
      std::snprintf(text, sizeof text, "  %.1f %s/s  %s left", rate, what,
                    Duration(static_cast<double>(total - done) / rate).c_str());
      line += text;
    }
    return line;
  }
  std::snprintf(text, sizeof text, "%s %lld  %.1f %s/s", what, static_cast<long long>(done), rate,
                what);
  return text;
}

void Progress::Update(int64_t done, Clock::time_point now) {
  if (out_ == nullptr) return;
  const bool last = total_ > 0 && done >= total_;
  if (!last && now - lastDrawn_ < kRedrawInterval) return;
  lastDrawn_ = now;
  const double seconds = std::chrono::duration<double>(now - start_).count();
  std::fprintf(out_, "%s%s", kClearLine, Line(what_, done, total_, seconds).c_str());
  std::fflush(out_);
  shown_ = true;
}

void Progress::Clear() {
  if (out_ == nullptr || !shown_) return;
  std::fputs(kClearLine, out_);
  std::fflush(out_);
  shown_ = false;
  // Moves the last drawing back by one interval, so that the next Update restores the line without
  // waiting.
  lastDrawn_ = Clock::now() - kRedrawInterval;
}

void Progress::Finish() {
  Clear();
  // Turns later Update and Clear calls into no-ops, so the destructor may call Finish again.
  out_ = nullptr;
}

}  // namespace kinemor::tool
