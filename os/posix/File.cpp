// os/File.h on Linux. Supports: any file system's regular files, /proc's files
// that say they are empty. Does not: follow a file that grows past the limit while
// it is read (it is refused as too large).
#include "os/File.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <stdexcept>

namespace os {

namespace {

const char* KindOf(mode_t mode) {
  if (S_ISDIR(mode)) return "a folder";
  if (S_ISFIFO(mode)) return "a FIFO";
  if (S_ISCHR(mode) || S_ISBLK(mode)) return "a device";
  if (S_ISSOCK(mode)) return "a socket";
  return "something else";
}

[[noreturn]] void Fail(int error) {
  throw std::runtime_error(std::strerror(error));
}

}  // namespace

std::vector<uint8_t> ReadRegularFile(const std::string& path, uint64_t limit) {
  // Without O_NONBLOCK, opening a FIFO waits for a writer; the type is taken from
  // the opened file, so what is read is what was checked.
  const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) Fail(errno);
  struct Closer {
    int Fd;
    ~Closer() { close(Fd); }
  } closer{fd};
  struct stat st {};
  if (fstat(fd, &st) != 0) Fail(errno);
  if (!S_ISREG(st.st_mode))
    throw std::runtime_error(std::string(KindOf(st.st_mode)) + ", not a regular file");
  const auto tooLarge = [limit] { return std::runtime_error("larger than " + SizeText(limit)); };
  if (uint64_t(st.st_size) > limit) throw tooLarge();
  // Read to the end, whatever the size said (a file still being written, /proc's
  // files that say 0), but never past the limit.
  std::vector<uint8_t> bytes;
  bytes.reserve(size_t(st.st_size));
  for (;;) {
    const size_t at = bytes.size();
    const uint64_t room = limit + 1 - at;
    bytes.resize(at + size_t(std::min<uint64_t>(room, 1u << 16)));
    const ssize_t n = read(fd, bytes.data() + at, bytes.size() - at);
    bytes.resize(at + size_t(std::max<ssize_t>(n, 0)));
    if (n == 0) break;
    if (n < 0 && errno != EINTR) Fail(errno);
    if (bytes.size() > limit) throw tooLarge();
  }
  return bytes;
}

}  // namespace os
