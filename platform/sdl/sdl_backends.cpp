// Start-up and shutdown of SDL and the Platform record of its backends.
#include "platform/sdl/sdl_backends.h"

#include <SDL.h>

#include <cstdio>

namespace kinemor {

std::unique_ptr<SdlBackends> SdlBackends::Create(const SdlDisplayOptions& options,
                                                 std::string* error) {
  if (SDL_Init(SDL_INIT_VIDEO | SDL_INIT_EVENTS) != 0) {
    if (error != nullptr) *error = SDL_GetError();
    SDL_Quit();
    return nullptr;
  }
  return std::unique_ptr<SdlBackends>(new SdlBackends(options));
}

SdlBackends::SdlBackends(const SdlDisplayOptions& options)
    : window_(&video_), display_(&video_, options) {}

SdlBackends::~SdlBackends() = default;

Platform SdlBackends::MakePlatform(FileSystem* files, ThreadSystem* threads) {
  Platform p;
  p.files = files;
  p.threads = threads;
  p.display = &display_;
  p.sound = &sound_;
  p.window = &window_;
  p.debugOutput = &SdlDebugOutput;
  return p;
}

const char* SdlBackends::videoDriver() const {
  const char* name = SDL_GetCurrentVideoDriver();
  return name != nullptr ? name : "";
}

bool SdlBackends::CapturePresented(std::vector<uint8_t>* rgb, uint32_t* width, uint32_t* height) {
  return video_.Capture(rgb, width, height);
}

bool SdlBackends::SaveCapture(const char* path) {
  std::vector<uint8_t> rgb;
  uint32_t w = 0, h = 0;
  if (!CapturePresented(&rgb, &w, &h)) return false;
  FILE* f = std::fopen(path, "wb");
  if (f == nullptr) return false;
  std::fprintf(f, "P6\n%u %u\n255\n", w, h);
  const bool written = std::fwrite(rgb.data(), 1, rgb.size(), f) == rgb.size();
  return std::fclose(f) == 0 && written;
}

void SdlBackends::SetPresentObserver(SdlVideo::PresentObserver observer, void* context) {
  video_.SetPresentObserver(observer, context);
}

void SdlDebugOutput(const char* text) {
  std::fprintf(stderr, "%s\n", text != nullptr ? text : "");
  std::fflush(stderr);
}

}  // namespace kinemor
