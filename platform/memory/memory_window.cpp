// Scripted window service.
#include "platform/memory/memory_window.h"

#include <cstdint>

namespace kinemor {

WindowHandle MemoryWindowSystem::CreatePlayerWindow(const char* title, bool fullScreen) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (failCreate_) return nullptr;
  ++created_;
  lastTitle_ = title != nullptr ? title : "";
  lastFullScreen_ = fullScreen;
  // Handles are opaque: number the windows from 1.
  return reinterpret_cast<WindowHandle>(static_cast<uintptr_t>(created_));
}

void MemoryWindowSystem::DestroyWindow(WindowHandle window) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (window != nullptr) ++destroyed_;
}

int32_t MemoryWindowSystem::NextDue() const {
  // Without a clock the highest tick stands in for now, so no due time can exceed it. With one,
  // TickMs is called while mutex_ is held.
  uint32_t now = clock_ != nullptr ? clock_->TickMs() : UINT32_MAX;
  int32_t best = -1;
  for (size_t i = 0; i < queue_.size(); ++i) {
    const Pending& p = queue_[i];
    if (p.due > now) continue;
    // The earliest due tick wins and the lower order breaks a tie. With dues 50, 20, 20 at tick 60
    // the result is index 1, the first of the two 20s; at tick 10 it is -1.
    if (best < 0 || p.due < queue_[best].due ||
        (p.due == queue_[best].due && p.order < queue_[best].order)) {
      best = static_cast<int32_t>(i);
    }
  }
  return best;
}

int32_t MemoryWindowSystem::PeekEvent() {
  std::lock_guard<std::mutex> lock(mutex_);
  return NextDue() >= 0 ? 1 : 0;
}

bool MemoryWindowSystem::GetEvent(WindowEvent* event, uint32_t timeoutMs) {
  // At most two looks are made, one before the sleep and one after it.
  for (int attempt = 0; attempt < 2; ++attempt) {
    {
      // The lock lives in this inner block so that it is released before Sleep. Held across it, it
      // would keep other threads from queuing events, and a sleep hook that queues one on this
      // same thread would deadlock, as std::mutex is not recursive.
      std::lock_guard<std::mutex> lock(mutex_);
      int32_t i = NextDue();
      if (i >= 0) {
        // A null event still takes the entry off the queue and records it as taken.
        if (event != nullptr) *event = queue_[i].event;
        taken_.push_back(queue_[i].event);
        queue_.erase(queue_.begin() + i);
        return true;
      }
    }
    // With a virtual clock at 100, an event due at 105 and a timeout of 10, the first look finds
    // nothing, the sleep moves the clock to 110 and the second look delivers it. The sleep always
    // runs its full length, even if an event arrives meanwhile.
    if (attempt == 0 && timeoutMs > 0 && clock_ != nullptr) {
      clock_->Sleep(timeoutMs);
    } else {
      break;
    }
  }
  return false;
}

void MemoryWindowSystem::PostEvent(const WindowEvent& event) {
  std::lock_guard<std::mutex> lock(mutex_);
  posted_.push_back(event);
  // Due tick 0 puts a posted event ahead of scripted ones with a later tick, even if those are
  // already due; among entries with tick 0 the order number keeps first in, first out.
  queue_.push_back(Pending{event, 0, nextOrder_++});
}

void MemoryWindowSystem::ShowCursor(bool show) {
  std::lock_guard<std::mutex> lock(mutex_);
  cursor_.push_back(show);
}

void MemoryWindowSystem::ScreenSize(int32_t* width, int32_t* height) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (width != nullptr) *width = screenWidth_;
  if (height != nullptr) *height = screenHeight_;
}

void MemoryWindowSystem::QueueEvent(const WindowEvent& event, uint32_t dueTickMs) {
  std::lock_guard<std::mutex> lock(mutex_);
  queue_.push_back(Pending{event, dueTickMs, nextOrder_++});
}

void MemoryWindowSystem::QueueKey(int32_t virtualKey, uint32_t dueTickMs) {
  WindowEvent e;
  e.kind = EventKind::kKeyDown;
  e.key = virtualKey;
  // QueueEvent takes mutex_ itself, so it must not be held here.
  QueueEvent(e, dueTickMs);
}

void MemoryWindowSystem::QueueActivate(bool active, uint32_t dueTickMs) {
  WindowEvent e;
  e.kind = EventKind::kActivate;
  e.active = active ? 1 : 0;
  QueueEvent(e, dueTickMs);
}

void MemoryWindowSystem::SetFailCreate(bool fail) {
  std::lock_guard<std::mutex> lock(mutex_);
  failCreate_ = fail;
}

void MemoryWindowSystem::SetScreenSize(int32_t width, int32_t height) {
  std::lock_guard<std::mutex> lock(mutex_);
  screenWidth_ = width;
  screenHeight_ = height;
}

int32_t MemoryWindowSystem::WindowsCreated() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return created_;
}

int32_t MemoryWindowSystem::WindowsOpen() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return created_ - destroyed_;
}

std::string MemoryWindowSystem::LastTitle() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return lastTitle_;
}

bool MemoryWindowSystem::LastFullScreen() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return lastFullScreen_;
}

std::vector<bool> MemoryWindowSystem::CursorCalls() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return cursor_;
}

std::vector<WindowEvent> MemoryWindowSystem::Taken() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return taken_;
}

std::vector<WindowEvent> MemoryWindowSystem::Posted() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return posted_;
}

int32_t MemoryWindowSystem::EventsLeft() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return static_cast<int32_t>(queue_.size());
}

}  // namespace kinemor
