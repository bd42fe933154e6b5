// `Project1 --autostart on|off`: the program starts at log-in, or no longer does.
// The entry goes where the system keeps such things (os::LoginItems); this part
// decides what it holds and never touches an entry another program made.
#pragma once

#include <span>
#include <string>
#include <string_view>

#include "os/Os.h"

// The name of the program's entry: the autostart file's (project1.desktop), the Run value's.
inline constexpr std::string_view kAutostartId = "project1";

// The entry that starts the program at `programPath`. Throws std::invalid_argument
// for a path the entry can't carry as it is (control characters, not UTF-8, and
// on Windows a quote).
std::string AutostartEntry(os::LoginItems::Form form, const std::string& programPath);
// Whether a stored entry is one AutostartEntry made (for any path).
bool IsOurAutostartEntry(os::LoginItems::Form form, std::string_view entry);

struct AutostartResult {
  bool Ok = false;
  std::string Message;  // one line for the user
};
AutostartResult SetAutostart(os::LoginItems& items, bool on, const std::string& programPath);

// Whether the argument asks for this command ("--autostart" or "--autostart=…").
bool IsAutostartOption(std::string_view arg);
// Runs the command line `args` (starting with the option) and returns the exit
// status: 0 done, 1 failed, 2 not "--autostart on|off". Prints what it did.
int AutostartCommand(std::span<const char* const> args, os::Platform& platform);
