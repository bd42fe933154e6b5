// The application window's message handling as a chain of procedures.
//
// Our platforms give the application no window procedure to replace, so the
// application window's messages (those a component may want to watch, such as a
// minimising WM_SIZE) go through this chain instead. The newest procedure sees a
// message first and passes it on to the one installed before it; the end of the
// chain is the default handling, which does nothing and leaves Result at 0.
//
// Removing a procedure takes out only that one: procedures installed after it stay
// in place and now pass their messages to the one before it. (Putting back a saved
// "old" procedure would silently drop everyone who hooked in since.)
#pragma once

#include <cstdint>
#include <functional>

#include "ui/Controls.h"

using TWndMethod = std::function<void(TMessage&)>;

// Identifies one installed procedure; 0 is none.
using TAppWndProcId = uint64_t;

// Puts `proc` in front of the chain and returns its id.
TAppWndProcId InstallAppWndProc(TWndMethod proc);
// Takes the procedure out of the chain; an unknown id (or 0) is ignored.
void RemoveAppWndProc(TAppWndProcId id);
// Hands a message to the procedure installed before `id`, or to the default
// handling. Called by a procedure to pass on what it got. Works also for a
// procedure removed while it runs: the message then goes to whatever was behind it.
void CallOldAppWndProc(TAppWndProcId id, TMessage& message);
// Delivers a message to the application window: the newest procedure first.
// Returns message.Result.
intptr_t SendAppMessage(TMessage& message);
intptr_t SendAppMessage(unsigned msg, uintptr_t wParam, intptr_t lParam);
