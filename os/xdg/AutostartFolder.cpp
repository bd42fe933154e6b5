/*
 * Maps an id to a .desktop file in the user's XDG autostart folder, and reads, writes or removes
 * that file. Every public method goes through FileOf, which rejects an id that isn't a plain file
 * name before it reads the environment. Writing creates the folder first, and removing a file that
 * is already gone is not an error.
 */
#include "os/xdg/AutostartFolder.h"

#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <stdexcept>

#include "os/xdg/Files.h"

namespace os::xdg {

namespace {

// Anything larger at our file's place is not a file we wrote.
constexpr size_t kMaxEntry = 1 << 20;

// Rejects an id that is empty, starts with a dot (".", ".." or a hidden name), holds a slash that
// would leave the folder, or holds a NUL that would cut the path passed to unlink.
void CheckId(std::string_view id) {
  if (id.empty() || id.front() == '.' || id.find('/') != std::string_view::npos ||
      id.find('\0') != std::string_view::npos)
    throw std::invalid_argument("not a file name: " + std::string(id));
}

std::string Folder() {
  return AutostartPath(std::getenv("XDG_CONFIG_HOME"), std::getenv("HOME"));
}

std::string FileOf(std::string_view id) {
  CheckId(id);
  return Folder() + "/" + std::string(id) + ".desktop";
}

}  // namespace

std::string AutostartPath(const char* configHome, const char* home) {
  if (configHome && configHome[0] == '/') return std::string(configHome) + "/autostart";
  if (home && home[0] == '/') return std::string(home) + "/.config/autostart";
  throw std::runtime_error("neither XDG_CONFIG_HOME nor HOME names a folder");
}

std::string AutostartFolder::Where(std::string_view id) {
  return FileOf(id);
}

std::optional<std::string> AutostartFolder::Read(std::string_view id) {
  return ReadFile(FileOf(id), kMaxEntry);
}

bool AutostartFolder::Write(std::string_view id, std::string_view entry, bool replace) {
  const std::string path = FileOf(id);
  MakeFolders(path.substr(0, path.rfind('/')));
  return WriteFile(path, entry, replace);
}

void AutostartFolder::Remove(std::string_view id) {
  const std::string path = FileOf(id);
  if (unlink(path.c_str()) != 0 && errno != ENOENT) Fail(path, "can't remove", errno);
}

}  // namespace os::xdg
