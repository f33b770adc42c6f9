// Runs the built kinemor-tool as a program for the tool tests, in a scratch
// folder of the test's own, and reads back the files it wrote.
#pragma once

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace kinemor::test {

// The bytes of a file; empty when it cannot be read.
inline std::vector<uint8_t> ReadBytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline std::string ReadText(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A folder of the running test's own in the temporary directory, made empty
// when constructed and removed with the object.
class ScratchDir {
 public:
  explicit ScratchDir(const std::string& prefix)
      : path_(std::filesystem::temp_directory_path() /
              (prefix + "_" + ::testing::UnitTest::GetInstance()->current_test_info()->name() +
               "_" + std::to_string(getpid()))) {
    std::filesystem::remove_all(path_);
    std::filesystem::create_directories(path_);
  }
  ~ScratchDir() { std::filesystem::remove_all(path_); }
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;

  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

 private:
  std::filesystem::path path_;
};

struct ToolRun {
  int status = -1;       // exit status; -1 when the tool did not exit normally
  std::string out, err;  // what it wrote to standard output and standard error
};

// Runs kinemor-tool with args, given to the shell as written; its standard
// output and error go through files in dir.
// With timeoutSeconds, a tool still running then is killed (status -1 or 124).
inline ToolRun RunTool(const std::string& args, const std::filesystem::path& dir,
                       int timeoutSeconds = 0) {
  const std::filesystem::path out = dir / "tool_stdout.txt";
  const std::filesystem::path err = dir / "tool_stderr.txt";
  std::string command =
      timeoutSeconds > 0 ? "timeout -s KILL " + std::to_string(timeoutSeconds) + " " : "";
  command += "'";
  command += KINEMOR_TOOL_PATH;
  command += "' " + args + " >'" + out.string() + "' 2>'" + err.string() + "'";
  const int status = std::system(command.c_str());
  ToolRun r;
  r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  r.out = ReadText(out);
  r.err = ReadText(err);
  return r;
}

}  // namespace kinemor::test
