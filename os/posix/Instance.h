// One running instance per key in the user's session, for the Linux back ends: the
// instance listens on a Unix-domain socket in $XDG_RUNTIME_DIR, and a later start
// that finds it there connects, says "show", waits until the running one has read
// it and ends.
// Supports: a socket left by a run that crashed (nobody accepts on it: it is
// replaced); a storm of later starts (each one retries a busy socket for a few
// seconds; the running one serves a few at a time and leaves the rest waiting in
// its backlog); later starts that stall (dropped after 2 s); running out of
// descriptors (the listener rests a moment rather than wake at once again); only
// the same user's processes (the peer's uid is checked on both sides); without a
// usable $XDG_RUNTIME_DIR (unset, not the user's own, open to others, too long a
// path) a socket in the abstract namespace named after the user's id instead;
// several keys in one process; sessions told apart by their display, so each
// desktop of the user has its own instance. Does not: keep out the second of two
// starts that find the same stale socket at the same moment (both run then); claim
// anything where another user's process holds the name (every start runs then, and
// says why on stderr).
#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace os::posix {

// The display the program shows on: "wayland:NAME" when `waylandDisplay` is set,
// else "x11:HOST:N" for `x11Display` (the screen number dropped: one display, one
// desktop), else empty. The arguments are the values of WAYLAND_DISPLAY and DISPLAY.
std::string SessionName(const char* waylandDisplay, const char* x11Display);

// The socket's file name for `key` in `session` (no folder).
std::string InstanceSocketName(std::string_view session, std::string_view key);
// Its name in the abstract namespace (without the leading NUL) for the user `uid`.
std::string InstanceAbstractName(unsigned uid, std::string_view session, std::string_view key);

// Os.h's Platform::ClaimInstance for the session named by the environment.
// `onAnotherStart` runs from the event loop (os/posix/EventLoop.h) each time a
// later start asks.
bool ClaimInstance(std::string_view key, std::function<void()> onAnotherStart);

// Closes every claimed socket and removes its file (unless another instance has
// replaced it since); runs by itself when the program ends normally.
void ReleaseInstances();

}  // namespace os::posix
