// Output files of kinemor-tool: complete or not there at all, and never over an input.
//
// Every output (a PNG, a WAV, a movie) is written to a temporary file beside its final
// name (".NAME.XXXXXX" in the same folder) and renamed over the final name only when it
// is complete and closed without an error. A full disk, a failed write or a command that
// stops early leaves nothing behind (the destructor removes a temporary not committed);
// a file that was already there stays as it was until the new one replaces it whole.
// Files are not synced to the disk: the promise is against failures the program sees,
// not against a power cut.
//
// Where the final name is a symbolic link, also a dangling one, the link is followed and
// its target is written (as opening the name would); the link stays. An existing name
// that is not a regular file (a device such as /dev/null, a FIFO) is written directly,
// without a temporary. A folder is refused.
//
// An output that is one of the command's inputs (the same device and inode, whether
// named by the same path, through a symbolic link or by a hard link) is refused before
// anything is written. "-" is standard output where the command allows it (never a
// terminal: binary data would only garble it).
//
// Errors are one line, "cannot write 'NAME': REASON" with strerror's reason.
//
// Test hook: with KINEMOR_TEST_WRITE_LIMIT=N in the environment, writes through
// OutputFile fail with "No space left on device" once the process has written N bytes
// to its output files in all (as on a disk that fills up).
//
// Threads: one OutputFile is used by one thread at a time; different OutputFiles may be
// used on different threads at once.
#pragma once

#include <cstddef>
#include <cstdio>
#include <span>
#include <string>

namespace kinemor::tool {

// The message when output is one of inputs (the same file by device and inode, through
// symbolic links, also an output path that does not exist yet but is a link), else "".
std::string OutputOverInput(const std::string& output, std::span<const std::string> inputs);

// The reason (an errno value, never 0) of the write that just failed on a stream of an
// OutputFile on this thread; for writers that call fwrite on file() themselves (set errno
// to 0 before the write).
int StreamErrno();

class OutputFile {
 public:
  OutputFile() = default;
  ~OutputFile();
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;

  // Opens path for writing (see above). inputs are the files the command reads; an
  // output that is one of them is refused. "-" is standard output when allowStdout.
  // false with the one-line reason in *error.
  bool Open(const std::string& path, std::span<const std::string> inputs, std::string* error,
            bool allowStdout = false);

  // The open stream; null before Open and after Commit or Discard.
  FILE* file() const { return file_; }
  bool isStdout() const { return stdout_; }
  const std::string& path() const { return path_; }

  // Writes bytes; false with *error (the output is then only good for Discard).
  bool Write(const void* data, size_t bytes, std::string* error);

  // Flushes and closes the stream and gives the file its final name. false with *error,
  // and then nothing is left behind.
  bool Commit(std::string* error);

  // Closes the stream and removes the temporary (nothing is renamed).
  void Discard();

  // "cannot write 'NAME': " + strerror(error), the message of a failed write.
  std::string WriteError(int error) const;

 private:
  FILE* file_ = nullptr;
  bool stdout_ = false;
  std::string path_;       // as given
  std::string target_;     // where it ends up (symbolic links followed)
  std::string temporary_;  // empty when written directly
};

}  // namespace kinemor::tool
