#include "os/xdg/Files.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <stdexcept>

namespace os::xdg {

namespace {

void WriteAll(int fd, std::string_view bytes, const std::string& path) {
  while (!bytes.empty()) {
    const ssize_t n = write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) Fail(path, "can't write", n < 0 ? errno : EIO);
    bytes.remove_prefix(size_t(n));
  }
}

// A new file beside `path`, to be renamed into its place. Made by open() with
// 0666 so that the user's umask (and the folder's default ACL) decide its mode as
// for any new file; mkstemp would make it 0600. O_EXCL keeps it ours.
int CreateTemp(const std::string& folder, std::string_view base, std::string& temp) {
  static constexpr char kChars[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  uint64_t x =
      uint64_t(getpid()) << 32 ^ uint64_t(std::chrono::steady_clock::now().time_since_epoch().count());
  for (int attempt = 0; attempt < 100; ++attempt) {
    temp = folder + "/." + std::string(base) + ".";
    for (int i = 0; i < 6; ++i) {
      x = x * 6364136223846793005u + 1442695040888963407u;
      temp += kChars[(x >> 33) % (sizeof kChars - 1)];
    }
    const int fd = open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd >= 0) return fd;
    if (errno != EEXIST) break;
  }
  Fail(folder, "can't write a file in", errno);
}

// Puts `from` at `to` unless something is there already; false then.
bool PlaceNew(const std::string& from, const std::string& to) {
  if (renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return true;
  if (errno == EEXIST) return false;
  if (errno != EINVAL && errno != ENOSYS) Fail(to, "can't create", errno);
  // A file system without that kind of rename: a hard link fails the same way.
  if (link(from.c_str(), to.c_str()) != 0) {
    if (errno == EEXIST) return false;
    Fail(to, "can't create", errno);
  }
  unlink(from.c_str());
  return true;
}

}  // namespace

void Fail(const std::string& path, const char* what, int err) {
  throw std::runtime_error(path + ": " + what + ": " + std::strerror(err));
}

void MakeFolders(const std::string& path) {
  for (size_t slash = path.find('/', 1);; slash = path.find('/', slash + 1)) {
    const std::string part = path.substr(0, slash);
    if (mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) Fail(part, "can't make the folder", errno);
    if (slash == std::string::npos) break;
  }
  struct stat st {};
  if (stat(path.c_str(), &st) != 0) Fail(path, "can't use the folder", errno);
  if (!S_ISDIR(st.st_mode)) Fail(path, "can't use the folder", ENOTDIR);
}

std::optional<std::string> ReadFile(const std::string& path, size_t limit) {
  // Not blocking: a FIFO at the file's place reads as empty instead of waiting.
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) {
    if (errno == ENOENT) return std::nullopt;
    Fail(path, "can't read", errno);
  }
  std::string text;
  char buf[4096];
  while (text.size() <= limit) {
    const ssize_t n = read(fd, buf, std::min(sizeof buf, limit + 1 - text.size()));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      const int err = errno;
      close(fd);
      Fail(path, "can't read", err);
    }
    if (n == 0) break;
    text.append(buf, size_t(n));
  }
  close(fd);
  return text;
}

bool WriteFile(const std::string& path, std::string_view bytes, bool replace) {
  const size_t slash = path.rfind('/');
  const std::string folder = path.substr(0, slash);
  std::string temp;
  const int fd = CreateTemp(folder, std::string_view(path).substr(slash + 1), temp);
  bool placed = false;
  int pending = fd;
  try {
    WriteAll(fd, bytes, temp);
    if (fsync(fd) != 0) Fail(temp, "can't write", errno);
    pending = -1;
    if (close(fd) != 0) Fail(temp, "can't write", errno);
    if (replace) {
      if (rename(temp.c_str(), path.c_str()) != 0) Fail(path, "can't replace", errno);
      placed = true;
    } else {
      placed = PlaceNew(temp, path);
    }
  } catch (...) {
    if (pending >= 0) close(pending);
    unlink(temp.c_str());
    throw;
  }
  if (!placed) {
    unlink(temp.c_str());
    return false;
  }
  // The rename itself reaches the disk with the folder.
  if (const int dir = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); dir >= 0) {
    fsync(dir);
    close(dir);
  }
  return true;
}

}  // namespace os::xdg
