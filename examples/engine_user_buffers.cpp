// engine_user_buffers MOVIE: plays a movie through the engine (docs/engine.md) on the
// caller's thread, decoding each frame into the program's own 5-6-5 buffers, with no
// display and no sound device (a simulated clock paces the movie). Prints the frame count
// and the mean of the last picture's pixels.
#include <kinemor/kinemor.h>

#include <cstdio>
#include <vector>

namespace {

std::vector<uint16_t> gFront, gBack;
kinemor::MovieDesc gDesc{};
int32_t gFrames = 0;

int32_t OnFrame() {
  // The frame just decoded is in gDesc.userBuffer; the buffers are exchanged after this.
  ++gFrames;
  return 0;  // non-zero stops the movie
}

}  // namespace

int main(int argc, char** argv) {
  using namespace kinemor;
  if (argc != 2) return std::fprintf(stderr, "usage: engine_user_buffers MOVIE\n"), 2;
  PosixFileSystem files;
  PosixThreadSystem threads;
  Platform p;
  p.files = &files;
  p.threads = &threads;
  SetPlatform(p);

  // The first picture's size, to make the buffers fit before the movie opens.
  MovieDesc& desc = gDesc;
  if (MovieProbe(argv[1], &desc) != 0) {
    return std::fprintf(stderr, "engine_user_buffers: %s: no picture to decode\n", argv[1]), 1;
  }
  const int32_t w = desc.movieWidth, h = desc.movieHeight;
  const size_t pixels = static_cast<size_t>(w) * static_cast<size_t>(h);
  gFront.assign(pixels, 0);
  gBack.assign(pixels, 0);

  desc.flags = MOVIE_USER_BUFFERS | MOVIE_FRAME_CALLBACK;  // no MOVIE_BACKGROUND: plays here
  desc.userBuffer = reinterpret_cast<uint8_t*>(gFront.data());
  desc.userBufferSpare = reinterpret_cast<uint8_t*>(gBack.data());
  // Their size: a later, larger picture is skipped rather than written past them.
  desc.userBufferWidth = w;
  desc.userBufferHeight = h;
  desc.userBufferPitch = w * 2;
  // 5-6-5 pixels: the caller names the format when there is no display.
  desc.redBits = 5, desc.greenBits = 6, desc.blueBits = 5;
  desc.redShift = 11, desc.greenShift = 5, desc.blueShift = 0;
  desc.pixelMask = 0xFFFF, desc.bitsPerPixel = 16;
  desc.frameCallback = OnFrame;
  MovieOpen(argv[1], nullptr, &desc);  // returns null once the movie has ended
  if (gFrames == 0) return std::fprintf(stderr, "engine_user_buffers: no frame decoded\n"), 1;

  // After the last exchange the last picture is in userBufferSpare.
  const uint16_t* last = reinterpret_cast<const uint16_t*>(desc.userBufferSpare);
  double green = 0;
  for (size_t i = 0; i < pixels; ++i) green += (last[i] >> 5) & 63;
  std::printf("%d frames (engine: %d), mean green %.1f of 63\n", gFrames, desc.frameCount,
              green / static_cast<double>(pixels));
  SetPlatform(Platform());
  return 0;
}
