// Double clicks where the system reports only presses (X11, Wayland): the same
// button pressed again within a short time and a few pixels of the first press. The press after a
// double click starts a new click, so three quick presses are a double and a single.
#pragma once

#include <cstdint>
#include <cstdlib>

namespace os::posix {

class DoubleClicks {
 public:
  // True when this press is the second of a double click. Times are the
  // system's event times in milliseconds, wrapping at 32 bits.
  bool Press(unsigned button, uint32_t time, int xRoot, int yRoot) {
    const bool dbl = !lastWasDouble_ && button == lastButton_ && uint32_t(time - lastTime_) <= kMs &&
                     std::abs(xRoot - lastX_) <= kPx && std::abs(yRoot - lastY_) <= kPx;
    lastWasDouble_ = dbl;
    lastButton_ = button;
    lastTime_ = time;
    lastX_ = xRoot;
    lastY_ = yRoot;
    return dbl;
  }

 private:
  static constexpr uint32_t kMs = 500;
  static constexpr int kPx = 4;
  unsigned lastButton_ = 0;
  uint32_t lastTime_ = 0;
  int lastX_ = 0, lastY_ = 0;
  bool lastWasDouble_ = false;
};

}  // namespace os::posix
