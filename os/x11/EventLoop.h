// The event loop of the X11 back end, for the back end's own modal loops (the
// popup menu): X events go through Display::Dispatch and timers keep firing.
#pragma once

#include <functional>

namespace os::x11 {

// One turn of a modal loop: dispatches the pending X events and the due timers; if
// there were none, waits until an X event, a timer, Wake() or `timeoutMs` (-1: no
// limit) and dispatches what came. Returns whether anything was dispatched.
// Does not run the main loop's idle function.
bool WaitAndDispatchOnce(int timeoutMs = -1);

// Makes a waiting loop run another turn (a write to the loop's self-pipe).
void Wake();

// A descriptor other than the X connection (the session bus), served by the same
// poll: `ready` runs from the loop with poll's revents. `events` 0 leaves it out
// of the poll for now. Returns a handle for the two calls below.
int WatchFd(int fd, short events, std::function<void(short revents)> ready);
void SetFdEvents(int handle, short events);
void UnwatchFd(int handle);

// Runs `fn` on a later turn of the loop (main or modal), outside whatever handler
// is running now.
void Post(std::function<void()> fn);

}  // namespace os::x11
