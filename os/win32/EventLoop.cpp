// The event loop and the timers of the Win32 back end.
//
// Supports: one GUI thread; GetMessage/DispatchMessage with the idle callback run
// whenever the queue is empty; Quit through WM_QUIT, which also ends the loop when
// it is posted from inside a modal loop (menu, window move) that hands it on;
// timers as SetTimer on one hidden message-only window, so they keep firing in the
// system's modal loops, and may be destroyed from their own tick.
// An exception from the program's code inside a window procedure ends the loop and
// is thrown again from Run, instead of unwinding through the system's frames.
// Does not: deliver ticks that were missed (WM_TIMER coalesces them), translate
// keyboard accelerators or dialog navigation (no keyboard input is used).

#include <map>
#include <memory>
#include <stdexcept>
#include <utility>

#include "os/win32/Win32.h"

namespace os::win32 {
namespace {

struct TimerState {
  std::function<void()> tick;
  bool running = false;  // not re-entered from a modal loop inside its own tick
};

class TimerWindow {
 public:
  static TimerWindow& Get() {
    static TimerWindow* w = new TimerWindow();  // never destroyed: timers may be freed at any exit stage
    return *w;
  }

  UINT_PTR Add(unsigned intervalMs, std::function<void()> tick) {
    const UINT_PTR id = nextId_++;
    auto s = std::make_shared<TimerState>();
    s->tick = std::move(tick);
    timers_[id] = std::move(s);
    // USER_TIMER_MINIMUM applies: a 0 interval runs as 10 ms.
    if (!hwnd_ || !SetTimer(hwnd_, id, intervalMs, nullptr)) {
      timers_.erase(id);
      return 0;
    }
    return id;
  }

  void Remove(UINT_PTR id) {
    if (!id) return;
    KillTimer(hwnd_, id);
    timers_.erase(id);  // a tick that is running holds its own reference
  }

 private:
  TimerWindow() {
    const wchar_t* cls = WindowClass(L"Project1.Timers", &Proc, 0, false);
    hwnd_ = CreateWindowExW(0, cls, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, Instance(), nullptr);
  }

  static LRESULT CALLBACK Proc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    if (msg == WM_TIMER) {
      Get().Fire(wParam);
      return 0;
    }
    return DefWindowProcW(hwnd, msg, wParam, lParam);
  }

  void Fire(UINT_PTR id) {
    auto it = timers_.find(id);
    if (it == timers_.end()) return;
    std::shared_ptr<TimerState> s = it->second;
    if (s->running || !s->tick) return;
    s->running = true;
    CallOut(s->tick);
    s->running = false;
  }

  HWND hwnd_ = nullptr;
  UINT_PTR nextId_ = 1;
  std::map<UINT_PTR, std::shared_ptr<TimerState>> timers_;
};

class Win32Timer final : public os::Timer {
 public:
  explicit Win32Timer(UINT_PTR id) : id_(id) {}
  ~Win32Timer() override { TimerWindow::Get().Remove(id_); }

 private:
  UINT_PTR id_;
};

std::exception_ptr& Pending() {
  static std::exception_ptr e;
  return e;
}

void ThrowPending() {
  if (std::exception_ptr e = std::exchange(Pending(), nullptr)) std::rethrow_exception(e);
}

bool QueueEmpty() {
  MSG msg;
  return !PeekMessageW(&msg, nullptr, 0, 0, PM_NOREMOVE);
}

}  // namespace

void KeepException(std::exception_ptr e) {
  if (!Pending()) Pending() = std::move(e);
  PostQuitMessage(1);
}

void RunLoop(const std::function<void()>& idle) {
  MSG msg;
  for (;;) {
    if (idle && QueueEmpty()) idle();
    const BOOL r = GetMessageW(&msg, nullptr, 0, 0);
    if (r == 0 || r == -1) break;  // WM_QUIT, or a loop that can't go on
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }
  ThrowPending();
}

void QuitLoop() {
  PostQuitMessage(0);
}

std::unique_ptr<os::Timer> CreateLoopTimer(unsigned intervalMs, std::function<void()> tick) {
  const UINT_PTR id = TimerWindow::Get().Add(intervalMs, std::move(tick));
  if (!id) throw std::runtime_error("SetTimer failed");
  return std::make_unique<Win32Timer>(id);
}

}  // namespace os::win32
