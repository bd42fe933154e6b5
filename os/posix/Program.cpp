#include "os/posix/Program.h"

#include <sys/mman.h>
#include <unistd.h>

#include <climits>
#include <stdexcept>

namespace os::posix {

void ReleasePages(std::span<const uint8_t> bytes) {
  // Only whole pages inside the range. Paging out never loses content: pages of
  // the executable are read again from its file, anonymous ones go to swap or stay.
#ifndef MADV_PAGEOUT
  constexpr int MADV_PAGEOUT = 21;
#endif
  const uintptr_t page = static_cast<uintptr_t>(sysconf(_SC_PAGESIZE));
  const uintptr_t from = (reinterpret_cast<uintptr_t>(bytes.data()) + page - 1) & ~(page - 1);
  const uintptr_t to = (reinterpret_cast<uintptr_t>(bytes.data()) + bytes.size()) & ~(page - 1);
  if (to > from) madvise(reinterpret_cast<void*>(from), to - from, MADV_PAGEOUT);
}

std::string ProgramPath() {
  std::string path(PATH_MAX, '\0');
  const ssize_t n = readlink("/proc/self/exe", path.data(), path.size());
  if (n <= 0 || size_t(n) >= path.size()) throw std::runtime_error("can't find the program's own file");
  path.resize(size_t(n));
  return path;
}

}  // namespace os::posix
