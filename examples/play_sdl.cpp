// play_sdl MOVIE: a small player on MovieReader and SDL2, picture and sound. Escape or
// closing the window stops it. Audio-led movies show each frame at its time on the
// sound's clock; video-led ones at 15 frames a second.
#include <SDL.h>
#include <kinemor/kinemor.h>

#include <cstdio>
#include <memory>
#include <vector>

int main(int argc, char** argv) {
  using namespace kinemor;
  if (argc != 2) return std::fprintf(stderr, "usage: play_sdl MOVIE\n"), 2;
  std::unique_ptr<MovieReader> reader;
  if (ReaderStatus s = MovieReader::OpenFile(argv[1], &reader); s != ReaderStatus::kOk) {
    return std::fprintf(stderr, "play_sdl: %s: %s\n", argv[1], ReaderStatusText(s)), 1;
  }
  const MovieInfo& info = reader->Info();
  if (info.width <= 0) return std::fprintf(stderr, "play_sdl: %s has no pictures\n", argv[1]), 1;
  if (SDL_Init(SDL_INIT_VIDEO | SDL_INIT_AUDIO) != 0) {
    return std::fprintf(stderr, "play_sdl: %s\n", SDL_GetError()), 1;
  }
  SDL_Window* window = SDL_CreateWindow("play_sdl", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                                        info.width, info.height, SDL_WINDOW_RESIZABLE);
  SDL_Renderer* renderer = window ? SDL_CreateRenderer(window, -1, 0) : nullptr;
  // kRgba32 pixels are the 32-bit values 0xAARRGGBB: SDL's ARGB8888.
  SDL_Texture* texture =
      renderer ? SDL_CreateTexture(renderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING,
                                   info.width, info.height)
               : nullptr;
  if (texture == nullptr) return std::fprintf(stderr, "play_sdl: %s\n", SDL_GetError()), 1;
  SDL_AudioDeviceID audio = 0;
  if (info.audioRate > 0) {
    SDL_AudioSpec want{};
    want.freq = info.audioRate;
    want.format = AUDIO_S16SYS;
    want.channels = 2;  // the reader hands out stereo
    want.samples = 1024;
    audio = SDL_OpenAudioDevice(nullptr, 0, &want, nullptr, 0);
    if (audio != 0) SDL_PauseAudioDevice(audio, 0);
  }
  std::vector<uint8_t> pixels(static_cast<size_t>(info.width) * info.height * 4);
  const Surface surface{pixels.data(), info.width * 4, info.width, info.height,
                        SurfaceFormat::kRgba32};
  std::vector<int16_t> pcm(2 * 4096);
  Frame frame;
  const Uint64 start = SDL_GetTicks64();
  for (bool quit = false; !quit;) {
    for (SDL_Event e; SDL_PollEvent(&e);) {
      quit |= e.type == SDL_QUIT || (e.type == SDL_KEYDOWN && e.key.keysym.sym == SDLK_ESCAPE);
    }
    // Keep about half a second of sound queued.
    int32_t got = 0;
    while (audio != 0 && SDL_GetQueuedAudioSize(audio) < Uint32(info.audioRate) * 2 &&
           reader->ReadAudio(pcm.data(), 4096, &got) == ReaderStatus::kOk && got > 0) {
      SDL_QueueAudio(audio, pcm.data(), Uint32(got) * 4);
    }
    const ReaderStatus s = reader->NextFrame(surface, &frame);
    if (s == ReaderStatus::kDamaged) continue;  // skipped; the next call reads on
    if (s != ReaderStatus::kOk) break;          // kEnd, or a picture larger than the first
    const double at = info.audioLed ? frame.timeSeconds : frame.number / 15.0;
    while (!quit && SDL_GetTicks64() - start < Uint64(at * 1000)) SDL_Delay(2);
    SDL_UpdateTexture(texture, nullptr, pixels.data(), surface.pitch);
    SDL_RenderClear(renderer);
    SDL_RenderCopy(renderer, texture, nullptr, nullptr);
    SDL_RenderPresent(renderer);
  }
  if (audio != 0) SDL_CloseAudioDevice(audio);
  SDL_Quit();
  return 0;
}
