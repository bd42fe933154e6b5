// The program's command line: --form FILE, --backend NAME, --place designed,
// --scale N, --help, --version (--autostart on|off is a command of its own, app/Autostart.h).
#pragma once

#include <cstdint>
#include <string>

struct TCommandLine {
  std::string FormFile;  // empty: the form compiled into the program
  std::string Backend;   // empty: the one the session offers
  // --place designed: the form's designed place, the remembered one forgotten.
  bool DesignedPlace = false;
  // --scale N: device pixels per coordinate unit in place of the desktop's; 0: the desktop's.
  double Scale = 0;
  bool Help = false;
  bool Version = false;
  std::string Error;  // a usage error, for stderr with the usage
};

TCommandLine ParseCommandLine(int argc, const char* const* argv);
extern const char* const kUsage;

// The largest form file read: far above any real form (the built-in one is some
// hundreds of KiB), so that a wrong file is refused rather than filling memory.
inline constexpr uint64_t kFormFileLimit = uint64_t(64) << 20;

// Makes the form in FILE, a form stream or its text, the one the main form reads.
// EReadError for a file that is neither, or is no regular file of at most
// kFormFileLimit bytes (refused at once, before reading: a FIFO, a device).
void UseFormFile(const std::string& path);

// What names the running instance: the form in use, so that each form file has
// one ornament and one icon. "TFORM1" for the built-in form, else the file's
// absolute path with links and dots resolved (its path as given, made absolute,
// where it can't be resolved).
std::string InstanceKey(const std::string& formFile);
