// The event loop of the X11 back end, for the back end's own modal loops (the
// popup menu): X events go through Display::Dispatch and timers keep firing.
#pragma once

namespace os::x11 {

// One turn of a modal loop: dispatches the pending X events and the due timers; if
// there were none, waits until an X event, a timer, Wake() or `timeoutMs` (-1: no
// limit) and dispatches what came. Returns whether anything was dispatched.
// Does not run the main loop's idle function.
bool WaitAndDispatchOnce(int timeoutMs = -1);

// Makes a waiting loop run another turn (a write to the loop's self-pipe).
void Wake();

}  // namespace os::x11
