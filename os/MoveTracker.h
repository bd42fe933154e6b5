// A window moved by the program itself, as the pointer moves with the left button
// held: the X11 back end where the window manager offers no _NET_WM_MOVERESIZE,
// the Wayland back end for a layer surface. One set of rules for both, so that
// neither keeps a move running that the other would have ended. Free of any
// display, so a unit test holds it.
//
// The rules:
//  - a move begins only while the left button is held;
//  - the left button's release ends it, and the move keeps that release (the
//    window had handed the press to the move, as to a system's move loop);
//  - a press of any button ends it and reaches the window as usual: a move never
//    swallows a press (a second left press means its release went elsewhere);
//  - any other pointer event that finds the left button up ends it and reaches
//    the window (the release was lost: another client's grab, a device unplugged);
//  - a leave ends it, whatever is held: after a leave the release goes elsewhere,
//    and no held button is known again before the next press;
//  - losing the pointer (the seat's pointer goes away, the window is hidden) ends it;
//  - while it runs, a motion with the left button held moves the window by the
//    pointer's travel since the move began, and reaches the window no further; the
//    release of another button reaches the window (its press did).
#pragma once

#include "os/Os.h"

namespace os {

class MoveTracker {
 public:
  enum class Input { Press, Release, Motion, Leave, Lost };
  // What the window does with the event: handle it as usual (no move runs, or it
  // has just ended), drop it, or go to Position().
  enum class Verdict { Pass, Swallow, Move };

  // `pointer` and `window` on the screen; false (nothing begins) without the left
  // button held.
  bool Begin(bool leftHeld, Point pointer, Point window) {
    moving_ = leftHeld;
    fromPointer_ = pointer;
    fromWindow_ = window;
    return moving_;
  }
  void End() { moving_ = false; }
  bool Moving() const { return moving_; }

  // `button` counts for Press and Release only; `leftHeld` is the state after the
  // event (up at the left button's own release).
  Verdict On(Input what, Button button, bool leftHeld) {
    if (!moving_) return Verdict::Pass;
    switch (what) {
      case Input::Release:
        if (button == Button::Left) {
          moving_ = false;
          return Verdict::Swallow;
        }
        break;
      case Input::Motion:
        if (leftHeld) return Verdict::Move;
        break;
      case Input::Press:
      case Input::Leave:
      case Input::Lost:
        moving_ = false;
        return Verdict::Pass;
    }
    if (!leftHeld) moving_ = false;
    return Verdict::Pass;
  }

  // Where the window goes with the pointer at `pointer` on the screen.
  Point Position(Point pointer) const {
    return {fromWindow_.X + pointer.X - fromPointer_.X, fromWindow_.Y + pointer.Y - fromPointer_.Y};
  }
  Point FromPointer() const { return fromPointer_; }

 private:
  bool moving_ = false;
  Point fromPointer_, fromWindow_;
};

}  // namespace os
