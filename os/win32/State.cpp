// The program's state between runs: one small file per name in
// %LOCALAPPDATA%\Project1. That folder stays on this machine (a roaming profile
// doesn't carry it, as it carries HKEY_CURRENT_USER\Software): a place on the
// screen belongs to this machine's monitors.
// Supports: writing a file whole (a temporary file in the same folder, flushed,
// then moved over the old one with MOVEFILE_REPLACE_EXISTING and
// MOVEFILE_WRITE_THROUGH), making the folder, removing a file. Does not: lock (two
// programs writing the same name leave the later one's text).
#include <shlobj.h>

#include <stdexcept>
#include <string>

#include "os/win32/Win32.h"

namespace os::win32 {

namespace {

[[noreturn]] void Fail(const std::wstring& path, const char* what, DWORD err) {
  throw std::runtime_error(Narrow(path) + ": " + what + ": " + SystemReason(err));
}

std::wstring Folder() {
  wchar_t buf[MAX_PATH] = {};
  // SHGetFolderPathW rather than SHGetKnownFolderPath, whose string needs ole32 to free.
  const HRESULT hr =
      SHGetFolderPathW(nullptr, CSIDL_LOCAL_APPDATA | CSIDL_FLAG_CREATE, nullptr, SHGFP_TYPE_CURRENT, buf);
  if (FAILED(hr)) throw std::runtime_error("can't find the local application data folder");
  return std::wstring(buf) + L"\\Project1";
}

std::wstring FileOf(std::string_view name) {
  if (!os::StateStore::IsName(name)) throw std::invalid_argument("not a state name: " + std::string(name));
  return Folder() + L"\\" + Widen(name);
}

class Handle {
 public:
  explicit Handle(HANDLE h) : h_(h) {}
  ~Handle() { Close(); }
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  HANDLE Get() const { return h_; }
  bool Valid() const { return h_ != INVALID_HANDLE_VALUE; }
  bool Close() {
    if (!Valid()) return true;
    const bool ok = CloseHandle(h_) != 0;
    h_ = INVALID_HANDLE_VALUE;
    return ok;
  }

 private:
  HANDLE h_;
};

// A new file beside `path`, to be moved into its place; `temp` gets its name.
HANDLE CreateTemp(const std::wstring& path, std::wstring& temp) {
  ULONGLONG x = GetTickCount64() ^ (ULONGLONG(GetCurrentProcessId()) << 32);
  for (int attempt = 0; attempt < 100; ++attempt) {
    x = x * 6364136223846793005u + 1442695040888963407u;
    temp = path + L"." + std::to_wstring(unsigned(x >> 33)) + L".tmp";
    const HANDLE h =
        CreateFileW(temp.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h != INVALID_HANDLE_VALUE) return h;
    if (GetLastError() != ERROR_FILE_EXISTS && GetLastError() != ERROR_ALREADY_EXISTS) break;
  }
  Fail(path, "can't write a file beside", GetLastError());
}

class StateFiles final : public os::StateStore {
 public:
  std::string Where(std::string_view name) override { return Narrow(FileOf(name)); }

  std::optional<std::string> Read(std::string_view name) override {
    const std::wstring path = FileOf(name);
    Handle f(CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                         nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!f.Valid()) {
      const DWORD err = GetLastError();
      if (err == ERROR_FILE_NOT_FOUND || err == ERROR_PATH_NOT_FOUND) return std::nullopt;
      Fail(path, "can't read", err);
    }
    std::string text;
    char buf[4096];
    for (;;) {
      DWORD got = 0;
      if (!ReadFile(f.Get(), buf, sizeof buf, &got, nullptr)) Fail(path, "can't read", GetLastError());
      if (got == 0) break;
      text.append(buf, got);
      if (text.size() > kMaxText) throw std::runtime_error(Narrow(path) + ": larger than any state we write");
    }
    return text;
  }

  void Write(std::string_view name, std::string_view text) override {
    const std::wstring path = FileOf(name);
    if (text.size() > kMaxText) throw std::invalid_argument(Narrow(path) + ": the text is too long to keep");
    const std::wstring folder = path.substr(0, path.rfind(L'\\'));
    if (!CreateDirectoryW(folder.c_str(), nullptr) && GetLastError() != ERROR_ALREADY_EXISTS)
      Fail(folder, "can't make the folder", GetLastError());
    std::wstring temp;
    Handle f(CreateTemp(path, temp));
    DWORD written = 0;
    const bool ok = WriteFile(f.Get(), text.data(), DWORD(text.size()), &written, nullptr) &&
                    written == text.size() && FlushFileBuffers(f.Get());
    const DWORD err = ok ? 0 : GetLastError();
    if (!f.Close() || !ok) {
      DeleteFileW(temp.c_str());
      Fail(temp, "can't write", err ? err : GetLastError());
    }
    if (!MoveFileExW(temp.c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
      const DWORD moveErr = GetLastError();
      DeleteFileW(temp.c_str());
      Fail(path, "can't replace", moveErr);
    }
  }

  void Remove(std::string_view name) override {
    const std::wstring path = FileOf(name);
    if (!DeleteFileW(path.c_str())) {
      const DWORD err = GetLastError();
      if (err != ERROR_FILE_NOT_FOUND && err != ERROR_PATH_NOT_FOUND) Fail(path, "can't remove", err);
    }
  }
};

}  // namespace

os::StateStore& StateFolder() {
  static StateFiles files;
  return files;
}

}  // namespace os::win32
