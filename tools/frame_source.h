// The pictures a movie is encoded from: a PNG sequence (a numbered pattern,
// a list of files or a folder) or a Y4M stream.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "tools/rgb_image.h"

namespace kinemor::tool {

class FrameSource {
 public:
  virtual ~FrameSource() = default;
  // The next picture and the name of the file it came from; false at the
  // end (error empty) or with a one-line reason in *error.
  virtual bool Next(RgbImage* picture, std::string* name, std::string* error) = 0;
  // Frames a second the input states (Y4M), 0 when it states none.
  virtual int32_t fps() const { return 0; }
};

// From the command's FRAMES arguments: one Y4M file (name ending ".y4m", or
// "-" for standard input), one pattern with a single %d conversion (%05d and
// the like; numbering starts at the first of 0 to 4 that exists and runs
// while the files do), one folder (its .png files in name order), or PNG
// files in the order given. Null with a one-line reason in *error.
std::unique_ptr<FrameSource> OpenFrameSource(const std::vector<std::string>& args,
                                             std::string* error);

// The file name for number n of a pattern with one %d, %Nd or %0Nd
// conversion ("%%" stands for '%'); false when the pattern has another form.
bool ExpandPattern(const std::string& pattern, int64_t n, std::string* name);

}  // namespace kinemor::tool
