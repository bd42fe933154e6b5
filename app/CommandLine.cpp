#include "app/CommandLine.h"

#include <cstring>
#include <filesystem>
#include <system_error>
#include <vector>

#include "ui/FormText.h"
#include "ui/Forms.h"

const char* const kUsage =
    "usage: Project1 [--form FILE] [--backend x11|wayland] [--place designed]\n"
    "  --form FILE     show the form in FILE (a form stream or its text) instead of the built-in one\n"
    "  --backend NAME  the display system to use, x11 or wayland (Linux; by default the one\n"
    "                  the session offers)\n"
    "  --place designed\n"
    "                  start at the form's designed place and forget where it was left\n"
    "  --help          show this help\n"
    "  --version       show the version\n";

TCommandLine ParseCommandLine(int argc, const char* const* argv) {
  TCommandLine c;
  for (int i = 1; i < argc && c.Error.empty(); ++i) {
    const std::string a = argv[i];
    if (a == "--help" || a == "-h") {
      c.Help = true;
    } else if (a == "--version") {
      c.Version = true;
    } else if (a == "--form" || a.rfind("--form=", 0) == 0) {
      std::string file = a.size() > 6 ? a.substr(7) : (i + 1 < argc ? argv[++i] : "");
      if (file.empty())
        c.Error = "--form needs a file";
      else if (!c.FormFile.empty())
        c.Error = "--form given twice";
      c.FormFile = file;
    } else if (a == "--backend" || a.rfind("--backend=", 0) == 0) {
      std::string name = a.size() > 9 ? a.substr(10) : (i + 1 < argc ? argv[++i] : "");
      if (name.empty())
        c.Error = "--backend needs a name (x11, wayland)";
      else if (!c.Backend.empty())
        c.Error = "--backend given twice";
      c.Backend = name;
    } else if (a == "--place" || a.rfind("--place=", 0) == 0) {
      const std::string where = a.size() > 7 ? a.substr(8) : (i + 1 < argc ? argv[++i] : "");
      if (where != "designed")
        c.Error = "--place takes one word: designed";
      else if (c.DesignedPlace)
        c.Error = "--place given twice";
      c.DesignedPlace = true;
    } else {
      c.Error = "unknown argument " + a;
    }
  }
  return c;
}

void UseFormFile(const std::string& path) {
  // Kept for the life of the program: the form resource is read where it lies.
  static std::vector<uint8_t> form;
  TMemoryStream file;
  file.LoadFromFile(path);
  form = FormFileToStream(file.Bytes());
  RegisterResource("TFORM1", form);
}

std::string InstanceKey(const std::string& formFile) {
  if (formFile.empty()) return "TFORM1";
  namespace fs = std::filesystem;
  try {
    std::error_code ec;
    fs::path p = fs::canonical(fs::path(formFile), ec);
    if (ec) p = fs::absolute(fs::path(formFile));
    return p.string();
  } catch (const std::exception&) {
    return formFile;  // still a key of its own, only not shared with other spellings of the path
  }
}
