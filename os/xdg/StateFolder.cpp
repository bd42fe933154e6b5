/*
 * Maps each state name to a file in the state folder and reads, writes or removes it with the
 * Files.h helpers. Every method goes through FileOf, which checks the name with StateStore::IsName
 * and reads XDG_STATE_HOME and HOME on each call. Reads and writes are both bounded by kMaxText.
 */
#include "os/xdg/StateFolder.h"

#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <stdexcept>

#include "os/xdg/Files.h"

namespace os::xdg {

namespace {

std::string FileOf(std::string_view name) {
  if (!StateStore::IsName(name)) throw std::invalid_argument("not a state name: " + std::string(name));
  return StatePath(std::getenv("XDG_STATE_HOME"), std::getenv("HOME")) + "/" + std::string(name);
}

}  // namespace

std::string StatePath(const char* stateHome, const char* home) {
  // Only an absolute value counts, so an empty or relative XDG_STATE_HOME falls through to HOME.
  if (stateHome && stateHome[0] == '/') return std::string(stateHome) + "/Project1";
  if (home && home[0] == '/') return std::string(home) + "/.local/state/Project1";
  throw std::runtime_error("neither XDG_STATE_HOME nor HOME names a folder");
}

std::string StateFolder::Where(std::string_view name) {
  return FileOf(name);
}

std::optional<std::string> StateFolder::Read(std::string_view name) {
  const std::string path = FileOf(name);
  std::optional<std::string> text = ReadFile(path, kMaxText);
  // ReadFile returns up to kMaxText + 1 bytes, so any size above kMaxText means the file is longer
  // than the bound.
  if (text && text->size() > kMaxText) throw std::runtime_error(path + ": larger than any state we write");
  return text;
}

void StateFolder::Write(std::string_view name, std::string_view text) {
  const std::string path = FileOf(name);
  if (text.size() > kMaxText) throw std::invalid_argument(path + ": the text is too long to keep");
  // The folder may be missing, and WriteFile needs it to exist.
  MakeFolders(path.substr(0, path.rfind('/')));
  WriteFile(path, text, true);
}

void StateFolder::Remove(std::string_view name) {
  const std::string path = FileOf(name);
  // A missing file counts as removed, so removing twice is no error.
  if (unlink(path.c_str()) != 0 && errno != ENOENT) Fail(path, "can't remove", errno);
}

}  // namespace os::xdg
