// What `kinemor-tool encode --like MOVIE` takes from an existing movie: its
// codec, picture size, frame rate, sound coding and chunk layout.
#pragma once

#include <cstdint>
#include <string>

#include "engine/movie_writer.h"
#include "tools/demo_video.h"

namespace kinemor::tool {

struct MovieLike {
  bool hasVideo = false;
  DemoCodec codec = DemoCodec::kKrn;
  bool secondTag = false;  // "MQOf" / "QO2f" rather than "BLWp" / "DXRp"
  int32_t width = 0, height = 0;
  bool hasSound = false;
  bool fixedHeader = false;  // "SOXD": IMA ADPCM, 22050 Hz, stereo by definition
  int32_t audioCodec = 0, audioRate = 0, audioChannels = 0;
  int32_t fps = 0;  // frames a second of an audio-led movie (its sound per picture); 0: not known
  // The leading chunks; the audio header's payload is at audioHeaderIndex
  // (-1: none), to be replaced by the new sound's.
  MovieLayout layout;
  int32_t audioHeaderIndex = -1;
};

// False with a one-line reason in *error (which names the file) when the
// movie cannot be read or has neither pictures nor sound.
bool ProbeMovie(const std::string& path, MovieLike* like, std::string* error);

}  // namespace kinemor::tool
