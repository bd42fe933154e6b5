// The program's command line: --form FILE, --backend NAME, --place designed, --help,
// --version.
#pragma once

#include <string>

struct TCommandLine {
  std::string FormFile;  // empty: the form compiled into the program
  std::string Backend;   // empty: the one the session offers
  // --place designed: the form's designed place, the remembered one forgotten.
  bool DesignedPlace = false;
  bool Help = false;
  bool Version = false;
  std::string Error;  // a usage error, for stderr with the usage
};

TCommandLine ParseCommandLine(int argc, const char* const* argv);
extern const char* const kUsage;

// Makes the form in FILE, a form stream or its text, the one the main form reads.
// EReadError for a file that is neither.
void UseFormFile(const std::string& path);

// What names the running instance: the form in use, so that each form file has
// one ornament and one icon. "TFORM1" for the built-in form, else the file's
// absolute path with links and dots resolved (its path as given, made absolute,
// where it can't be resolved).
std::string InstanceKey(const std::string& formFile);
