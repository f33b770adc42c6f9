// A progress line for long work: "frames 120/900  48.0 frames/s  0:16 left" on standard
// error, redrawn in place (at most ten times a second) and cleared when the work ends.
//
// Shown only when standard error is a terminal and the command was not given --quiet;
// otherwise every call does nothing, so output redirected to a file or a pipe gets no
// progress text. A command that prints a warning while the line is shown calls Clear
// first (the next Update draws the line again).
//
// Threads: one thread calls a Progress.
#pragma once

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <string>

namespace kinemor::tool {

class Progress {
 public:
  using Clock = std::chrono::steady_clock;

  // what names the units ("frames"); total is the amount of work, 0 when unknown.
  Progress(const char* what, int64_t total, bool quiet);
  // For tests: draws on out when enabled, whatever out is.
  Progress(const char* what, int64_t total, FILE* out, bool enabled);
  ~Progress() { Finish(); }
  Progress(const Progress&) = delete;
  Progress& operator=(const Progress&) = delete;

  bool enabled() const { return out_ != nullptr; }

  // done units of total are finished. Draws when a tenth of a second has passed since
  // the last drawing (and always for the last unit).
  void Update(int64_t done) { Update(done, Clock::now()); }
  void Update(int64_t done, Clock::time_point now);

  // Removes the line (a later Update draws it again).
  void Clear();
  // Removes the line for good.
  void Finish();

  // The text of the line for done units after seconds (no escape codes): the units done
  // and the total, the rate, and the time left when the total is known.
  static std::string Line(const char* what, int64_t done, int64_t total, double seconds);

 private:
  const char* what_;
  int64_t total_;
  FILE* out_;
  bool shown_ = false;
  Clock::time_point start_;
  Clock::time_point lastDrawn_;
};

}  // namespace kinemor::tool
