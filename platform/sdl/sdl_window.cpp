// The player window and the translation of SDL events into the player's events.
#include "platform/sdl/sdl_window.h"

#include <algorithm>

#include "platform/sdl/sdl_keys.h"

namespace kinemor {

SdlWindowSystem::SdlWindowSystem(SdlVideo* video) : video_(video) {
  const Uint32 type = SDL_RegisterEvents(1);
  postedEvent_ = type == static_cast<Uint32>(-1) ? static_cast<Uint32>(SDL_USEREVENT) : type;
}

WindowHandle SdlWindowSystem::CreatePlayerWindow(const char* title, bool fullScreen) {
  if (!video_->OnMainThread()) return nullptr;
  int32_t width = kWindowedWidth, height = kWindowedHeight;
  if (fullScreen) ScreenSize(&width, &height);
  SDL_Window* window = video_->CreateWindow(title, fullScreen, width, height);
  if (window != nullptr) {
    closeReported_ = false;
    windowedSizeKnown_ = !fullScreen;
  }
  return window;
}

bool SdlWindowSystem::IsFullScreenToggle(const SDL_KeyboardEvent& key) {
  const SDL_Keycode sym = key.keysym.sym;
  return sym == SDLK_F11 ||
         ((sym == SDLK_RETURN || sym == SDLK_KP_ENTER) && (key.keysym.mod & KMOD_ALT) != 0);
}

void SdlWindowSystem::ToggleFullScreen() {
  SDL_Window* window = video_->window();
  if (window == nullptr) return;
  const int display = std::max(SDL_GetWindowDisplayIndex(window), 0);
  // The display mode, and so the logical screen, stays: the presenter scales
  // it into whatever the window's inside is.
  if ((SDL_GetWindowFlags(window) & SDL_WINDOW_FULLSCREEN) != 0) {
    video_->SetFullScreen(false, display);
    SDL_SetWindowResizable(window, SDL_TRUE);
    if (!windowedSizeKnown_) {
      // Made full-screen: its windowed size would be the whole desktop.
      SDL_SetWindowSize(window, kWindowedWidth, kWindowedHeight);
      SDL_SetWindowPosition(window, SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED);
      windowedSizeKnown_ = true;
    }
    SDL_ShowCursor(SDL_ENABLE);
  } else {
    video_->SetFullScreen(true, display);
    SDL_ShowCursor(SDL_DISABLE);
  }
}

void SdlWindowSystem::DestroyWindow(WindowHandle window) {
  if (window != nullptr && window == video_->window()) video_->DestroyWindow();
}

void SdlWindowSystem::Push(const WindowEvent& event) {
  std::lock_guard<std::mutex> lock(mutex_);
  queue_.push_back(event);
}

bool SdlWindowSystem::Pop(WindowEvent* event) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (queue_.empty()) return false;
  *event = queue_.front();
  queue_.pop_front();
  return true;
}

void SdlWindowSystem::Handle(const SDL_Event& e) {
  if (video_->HandleEvent(e)) return;
  SDL_Window* window = video_->window();
  const Uint32 ours = window != nullptr ? SDL_GetWindowID(window) : 0;
  switch (e.type) {
    case SDL_KEYDOWN:
      // F11 and Alt+Enter are the desktop's full-screen switch; the player
      // never sees them. A held key switches once.
      if (IsFullScreenToggle(e.key)) {
        if (e.key.repeat == 0) ToggleFullScreen();
        break;
      }
      // Auto-repeated presses count like the first one.
      if (const int32_t code = VirtualKeyOf(e.key.keysym.sym); code != 0)
        Push(WindowEvent{EventKind::kKeyDown, code, 0});
      break;
    case SDL_WINDOWEVENT:
      if (e.window.windowID != ours) break;
      if (e.window.event == SDL_WINDOWEVENT_FOCUS_GAINED) {
        Push(WindowEvent{EventKind::kActivate, 0, 1});
      } else if (e.window.event == SDL_WINDOWEVENT_FOCUS_LOST) {
        Push(WindowEvent{EventKind::kActivate, 0, 0});
      } else if (e.window.event == SDL_WINDOWEVENT_CLOSE && !closeReported_) {
        closeReported_ = true;
        Push(WindowEvent{EventKind::kClose, 0, 0});
      }
      break;
    case SDL_QUIT:
      // The last window closed, or the process was interrupted.
      if (!closeReported_) {
        closeReported_ = true;
        Push(WindowEvent{EventKind::kClose, 0, 0});
      }
      break;
    default:
      break;
  }
}

void SdlWindowSystem::Drain() {
  SDL_Event e;
  while (SDL_PollEvent(&e)) Handle(e);
}

int32_t SdlWindowSystem::PeekEvent() {
  Drain();
  video_->PresentPending();
  std::lock_guard<std::mutex> lock(mutex_);
  return queue_.empty() ? 0 : 1;
}

void SdlWindowSystem::TakeQueued() {
  SDL_Event e;
  while (SDL_PeepEvents(&e, 1, SDL_GETEVENT, SDL_FIRSTEVENT, SDL_LASTEVENT) > 0) Handle(e);
}

bool SdlWindowSystem::GetEvent(WindowEvent* event, uint32_t timeoutMs) {
  // Every pump of SDL's events asks the X server for news (a flush and some
  // reads), and so does every start of SDL's own wait: with our own wait
  // (SdlWaiter) a pass pumps after a drawing and when the waiter sees news,
  // not when a wait merely timed out; otherwise SDL's wait pumps, and what it
  // queued is taken as it stands.
  SdlWaiter& waiter = video_->waiter();
  const Uint32 start = SDL_GetTicks();
  for (;;) {
    if (waiter.ready()) {
      // Presented before the pump: the presentation's X calls may read events
      // off the connection, which poll() would then not see.
      video_->PresentPending();
      if (video_->renderCount() != pumpedRenders_ || waiter.PumpDue()) {
        SDL_PumpEvents();
        waiter.Pumped();
        pumpedRenders_ = video_->renderCount();
      }
    }
    TakeQueued();
    video_->PresentPending();
    if (Pop(event)) return true;
    const Uint32 elapsed = SDL_GetTicks() - start;
    const Uint32 left = elapsed >= timeoutMs ? 0 : timeoutMs - elapsed;
    if (waiter.ready()) {
      // A drawing since the pump: take what its X calls may have read first.
      if (video_->renderCount() != pumpedRenders_) continue;
      if (left == 0) return false;
      // A signal ends the wait for the caller to look at what it meant.
      if (waiter.Wait(left)) return false;
      continue;
    }
    SDL_Event e;
    if (SDL_WaitEventTimeout(&e, static_cast<int>(left))) {
      Handle(e);
    } else if (left == 0) {
      return false;
    }
  }
}

void SdlWindowSystem::PostEvent(const WindowEvent& event) {
  Push(event);
  if (!video_->OnMainThread()) {
    SDL_Event e{};
    e.type = postedEvent_;
    SDL_PushEvent(&e);
    video_->waiter().Wake();
  }
}

void SdlWindowSystem::ShowCursor(bool show) { SDL_ShowCursor(show ? SDL_ENABLE : SDL_DISABLE); }

void SdlWindowSystem::ScreenSize(int32_t* width, int32_t* height) {
  SDL_Window* window = video_->window();
  const int display = window != nullptr ? std::max(SDL_GetWindowDisplayIndex(window), 0) : 0;
  SDL_DisplayMode mode;
  if (SDL_GetDesktopDisplayMode(display, &mode) != 0) mode.w = mode.h = 0;
  *width = mode.w;
  *height = mode.h;
}

}  // namespace kinemor
