// Double clicks on X11, which reports only presses: the same button pressed again
// within a short time and a few pixels of the first press. The press after a
// double click starts a new click, so three quick presses are a double and a single.
#pragma once

#include <X11/X.h>

#include <cstdlib>

namespace os::x11 {

class DoubleClicks {
 public:
  // True when this press is the second of a double click. Times are the server's.
  bool Press(unsigned button, Time time, int xRoot, int yRoot) {
    const bool dbl = !lastWasDouble_ && button == lastButton_ && Time(time - lastTime_) <= kMs &&
                     std::abs(xRoot - lastX_) <= kPx && std::abs(yRoot - lastY_) <= kPx;
    lastWasDouble_ = dbl;
    lastButton_ = button;
    lastTime_ = time;
    lastX_ = xRoot;
    lastY_ = yRoot;
    return dbl;
  }

 private:
  static constexpr Time kMs = 500;
  static constexpr int kPx = 4;
  unsigned lastButton_ = 0;
  Time lastTime_ = 0;
  int lastX_ = 0, lastY_ = 0;
  bool lastWasDouble_ = false;
};

}  // namespace os::x11
