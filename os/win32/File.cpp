// os/File.h on Windows. Supports: files and folders by UTF-8 paths; refuses
// consoles, NUL and other devices, and pipes. Does not: say more of a failure
// to open than whether the file is missing or shut to us.

#include "os/File.h"

#include <algorithm>
#include <stdexcept>

#include "os/win32/Win32.h"

namespace os {

namespace {

[[noreturn]] void Fail(DWORD error) {
  switch (error) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_NAME:
      throw std::runtime_error("No such file or directory");
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
      throw std::runtime_error("Permission denied");
    default:
      throw std::runtime_error("cannot be read (error " + std::to_string(error) + ")");
  }
}

}  // namespace

std::vector<uint8_t> ReadRegularFile(const std::string& path, uint64_t limit) {
  // Backup semantics opens a folder too, so that it is named as one below.
  const HANDLE h = CreateFileW(win32::Widen(path).c_str(), GENERIC_READ,
                               FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                               FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
  if (h == INVALID_HANDLE_VALUE) Fail(GetLastError());
  struct Closer {
    HANDLE H;
    ~Closer() { CloseHandle(H); }
  } closer{h};
  switch (GetFileType(h)) {
    case FILE_TYPE_DISK:
      break;
    case FILE_TYPE_PIPE:
      throw std::runtime_error("a pipe, not a regular file");
    default:
      throw std::runtime_error("a device, not a regular file");
  }
  BY_HANDLE_FILE_INFORMATION info{};
  if (!GetFileInformationByHandle(h, &info)) Fail(GetLastError());
  if (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
    throw std::runtime_error("a folder, not a regular file");
  const auto tooLarge = [limit] { return std::runtime_error("larger than " + SizeText(limit)); };
  const uint64_t size = (uint64_t(info.nFileSizeHigh) << 32) | info.nFileSizeLow;
  if (size > limit) throw tooLarge();
  std::vector<uint8_t> bytes;
  bytes.reserve(size_t(size));
  for (;;) {
    const size_t at = bytes.size();
    bytes.resize(at + size_t(std::min<uint64_t>(limit + 1 - at, 1u << 16)));
    DWORD n = 0;
    const BOOL ok = ReadFile(h, bytes.data() + at, DWORD(bytes.size() - at), &n, nullptr);
    bytes.resize(at + n);
    if (!ok) Fail(GetLastError());
    if (n == 0) break;
    if (bytes.size() > limit) throw tooLarge();
  }
  return bytes;
}

}  // namespace os
