// The event loop of the Linux back ends: one poll() over the display connection
// (X11 or Wayland, added as a Source), the session bus and other descriptors, a
// self-pipe for Wake, timers on CLOCK_MONOTONIC and tasks posted for a later turn.
// The back ends' own modal loops (popup menus, a move the program runs itself)
// turn it with WaitAndDispatchOnce.
// Supports: one GUI thread; timers that keep firing inside modal loops and may be
// destroyed from their own tick; handlers that add or remove sources, descriptors
// and timers while they run (one removed hears nothing more, even in the same
// turn); the end of the program for a fault (a lost display) and for SIGTERM,
// SIGINT and SIGHUP, taken from the loop rather than the signal handler. Does not:
// deliver timer ticks that were missed (a late timer fires once and is rescheduled
// from now, like WM_TIMER), use threads.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "os/Os.h"

namespace os::posix {

// A connection whose events the loop dispatches, such as a display. Each turn the
// loop calls Prepare before it polls: it dispatches or flushes what the connection
// has buffered and returns whether it did any work (the turn then polls without
// blocking). After the poll Dispatch runs with the revents of Fd (0 when it was not
// ready or the poll was skipped) and returns whether it dispatched anything.
struct Source {
  int Fd = -1;
  std::function<bool()> Prepare;
  std::function<bool(short revents)> Dispatch;
};
int AddSource(Source s);
void RemoveSource(int handle);

// One turn: prepares the sources, polls every descriptor (without blocking when
// there is work already; else until an event, a timer, Wake() or `timeoutMs`, -1
// for no limit), dispatches what is ready, fires the due timers and runs the posted
// tasks. Returns whether anything was dispatched. Runs no idle function.
bool WaitAndDispatchOnce(int timeoutMs = -1);

// Makes a waiting loop run another turn (a write to the loop's self-pipe).
void Wake();

// A descriptor served by the same poll: `ready` runs from the loop with poll's
// revents. `events` 0 leaves it out of the poll for now. Returns a handle for the
// two calls below.
int WatchFd(int fd, short events, std::function<void(short revents)> ready);
void SetFdEvents(int handle, short events);
void UnwatchFd(int handle);

// Runs `fn` on a later turn of the loop (main or modal), outside whatever handler
// is running now.
void Post(std::function<void()> fn);

// Calls `tick` every `intervalMs` (at least 10) until the Timer is destroyed.
std::unique_ptr<os::Timer> CreateTimer(unsigned intervalMs, std::function<void()> tick);

// The main loop: turns until Quit; `idle` runs before each wait. Throws
// std::runtime_error with the fault's reason when EndWithFault ended it.
void Run(const std::function<void()>& idle);
void Quit();
// Whether Quit was asked and the main loop has not ended yet: modal loops end then.
bool Quitting();

// Ends the program for a fault it can't go on after (the display connection lost,
// the loop unable to wait): quits as Quit does, so that modal loops end and the
// stack unwinds normally, and Run throws `why` once the main loop has ended. Safe
// to call from inside a library's callback; the first fault is the one reported.
void EndWithFault(std::string why);

// From now on SIGTERM, SIGINT and SIGHUP (a session's end, Ctrl-C, a closed
// terminal) quit the main loop as Quit does; the handler only wakes the loop. A
// second signal that comes before the loop has seen the first ends the process as
// the signal would have: a loop that hangs can still be interrupted.
void QuitOnSignals();

}  // namespace os::posix
