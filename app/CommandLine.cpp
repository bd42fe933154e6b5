/*
 * Parses the program's options into a TCommandLine, loads a form file named by --form, and derives
 * the key that names a running instance. ParseCommandLine walks argv once and stops at the first
 * error it records. It handles --help, --version, --place and --scale inline, and writes the
 * options in kValueOptions through member pointers. main calls UseFormFile before the form is
 * created, so the form reads the file's stream as TFORM1 in place of the built-in one.
 */
#include "app/CommandLine.h"

#include <algorithm>
#include <charconv>
#include <filesystem>
#include <iterator>
#include <stdexcept>
#include <string_view>
#include <system_error>
#include <vector>

#include "os/File.h"
#include "ui/FormText.h"
#include "ui/Forms.h"

const char* const kUsage =
    "usage: Project1 [--form FILE] [--backend x11|wayland] [--place designed] [--scale N]\n"
    "       Project1 --autostart on|off\n"
    "  --form FILE         show the form in FILE (a form stream or its text, a regular file\n"
    "                      of at most 64 MiB) instead of the built-in one\n"
    "  --backend NAME      the display system to use, x11 or wayland (Linux; by default the\n"
    "                      one the session offers)\n"
    "  --place designed    start at the form's designed place and forget where it was left\n"
    "  --scale N           draw N screen pixels for each of the form's (above 0, at most 16;\n"
    "                      1.5 and such too) instead of what the desktop's dpi says (X11)\n"
    "  --autostart on|off  start the program whenever you log in, or no longer, and end\n"
    "  --help              show this help\n"
    "  --version           show the version\n";

namespace {

// The options that take a value, as --name VALUE or --name=VALUE, each at most once.
struct ValueOption {
  std::string_view Name;
  // Points to the TCommandLine string the value goes into; an empty string there means the option
  // was not given yet.
  std::string TCommandLine::*Field;
  const char* Needs;  // what the value is, for the error when it is missing
};
constexpr ValueOption kValueOptions[] = {
    {"--form", &TCommandLine::FormFile, "a file"},
    {"--backend", &TCommandLine::Backend, "a name (x11, wayland)"},
};

// A scale the program can draw at: a plain decimal number above 0, at most 16.
bool ReadScale(std::string_view text, double& scale) {
  double v = 0;
  // chars_format::fixed takes plain decimals like 1.5 and stops at an exponent such as 1e0.
  // Because the whole text must be consumed, both 1e0 and 2x fail.
  const auto [end, error] =
      std::from_chars(text.data(), text.data() + text.size(), v, std::chars_format::fixed);
  if (text.empty() || error != std::errc() || end != text.data() + text.size() || !(v > 0 && v <= 16))
    return false;
  scale = v;
  return true;
}

}  // namespace

TCommandLine ParseCommandLine(int argc, const char* const* argv) {
  TCommandLine c;
  // Stopping at the first error means the message names only the first bad argument.
  for (int i = 1; i < argc && c.Error.empty(); ++i) {
    const std::string_view a = argv[i];
    if (a == "--help" || a == "-h") {
      c.Help = true;
      continue;
    }
    if (a == "--version") {
      c.Version = true;
      continue;
    }
    if (a == "--place" || a.starts_with("--place=")) {
      // --place alone is 7 characters, so size above 7 means the --place= form; otherwise the next
      // argument is the value, or empty when none is left.
      const std::string_view where = a.size() > 7 ? a.substr(8) : (i + 1 < argc ? argv[++i] : "");
      if (where != "designed")
        c.Error = "--place takes one word: designed";
      else if (c.DesignedPlace)
        c.Error = "--place given twice";
      c.DesignedPlace = true;
      continue;
    }
    if (a == "--scale" || a.starts_with("--scale=")) {
      // --scale is also 7 characters, so the same test applies. Scale stays 0 until set, which is
      // how a second --scale is noticed.
      const std::string_view n = a.size() > 7 ? a.substr(8) : (i + 1 < argc ? argv[++i] : "");
      if (c.Scale > 0)
        c.Error = "--scale given twice";
      else if (!ReadScale(n, c.Scale))
        c.Error = "--scale takes a number above 0, at most 16";
      continue;
    }
    const auto option =
        std::find_if(std::begin(kValueOptions), std::end(kValueOptions), [a](const ValueOption& o) {
          // Matches the bare name or the name followed directly by =, so --formx is an unknown
          // argument rather than --form.
          return a == o.Name || (a.starts_with(o.Name) && a.substr(o.Name.size()).starts_with('='));
        });
    if (option == std::end(kValueOptions)) {
      c.Error = "unknown argument " + std::string(a);
      continue;
    }
    const std::string name(option->Name);
    std::string value;
    // A value joined by = is what follows it. Otherwise the next argument is taken even if it
    // starts with --, so --form --help reads --help as the file.
    if (a.size() > name.size())
      value = a.substr(name.size() + 1);
    else if (i + 1 < argc)
      value = argv[++i];
    std::string& field = c.*(option->Field);
    // An empty value, from --form= or a missing next argument, is an error; a field already filled
    // means the option came twice.
    if (value.empty())
      c.Error = name + " needs " + option->Needs;
    else if (!field.empty())
      c.Error = name + " given twice";
    field = value;
  }
  return c;
}

void UseFormFile(const std::string& path) {
  // Kept for the life of the program: the form resource is read where it lies.
  static std::vector<uint8_t> form;
  std::vector<uint8_t> bytes;
  try {
    // Refuses anything but a regular file of at most kFormFileLimit bytes. A runtime_error from
    // reading becomes EReadError, which main reports with the file's name.
    bytes = os::ReadRegularFile(path, kFormFileLimit);
  } catch (const std::runtime_error& e) {
    throw EReadError(e.what());
  }
  // If FormFileToStream throws, the static vector keeps what it held and nothing new is
  // registered.
  form = FormFileToStream(bytes);
  RegisterResource("TFORM1", form);
}

std::string InstanceKey(const std::string& formFile) {
  if (formFile.empty()) return "TFORM1";
  namespace fs = std::filesystem;
  try {
    std::error_code ec;
    // canonical resolves links and dots but fails for a missing file, reported through ec rather
    // than thrown; absolute then only puts the current directory in front. From /tmp, a missing
    // f.dfm gives /tmp/f.dfm.
    fs::path p = fs::canonical(fs::path(formFile), ec);
    if (ec) p = fs::absolute(fs::path(formFile));
    return p.string();
  } catch (const std::exception&) {
    return formFile;  // still a key of its own, only not shared with other spellings of the path
  }
}
