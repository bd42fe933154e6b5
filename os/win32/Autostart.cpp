// The current user's start-at-log-in store: the values of
// HKEY_CURRENT_USER\Software\Microsoft\Windows\CurrentVersion\Run, one command line
// each; and the program's own path.
// Supports: reading, setting (one registry call, so never half-written) and deleting
// a value named by the id. Does not: look at the machine-wide Run key or the
// Startup folder, or expand REG_EXPAND_SZ values (they are read as written).
#include <stdexcept>
#include <vector>

#include "os/win32/Win32.h"

namespace os::win32 {

namespace {

constexpr const wchar_t* kRunKey = L"Software\\Microsoft\\Windows\\CurrentVersion\\Run";

[[noreturn]] void Fail(std::string_view id, const char* what, LSTATUS err) {
  throw std::runtime_error("HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\Run\\" + std::string(id) +
                           ": " + what + ": " + SystemReason(DWORD(err)));
}

class RunKey {
 public:
  RunKey(std::string_view id, REGSAM access) {
    const LSTATUS rc =
        RegCreateKeyExW(HKEY_CURRENT_USER, kRunKey, 0, nullptr, 0, access, nullptr, &key_, nullptr);
    if (rc != ERROR_SUCCESS) Fail(id, "can't open the key", rc);
  }
  ~RunKey() { RegCloseKey(key_); }
  RunKey(const RunKey&) = delete;
  RunKey& operator=(const RunKey&) = delete;
  HKEY Get() const { return key_; }

 private:
  HKEY key_ = nullptr;
};

std::optional<std::string> Query(HKEY key, std::string_view id) {
  const std::wstring name = Widen(id);
  for (DWORD size = 512;;) {
    std::vector<wchar_t> buf(size / sizeof(wchar_t) + 1, L'\0');
    DWORD type = 0, got = size;
    const LSTATUS rc =
        RegQueryValueExW(key, name.c_str(), nullptr, &type, reinterpret_cast<BYTE*>(buf.data()), &got);
    if (rc == ERROR_FILE_NOT_FOUND) return std::nullopt;
    if (rc == ERROR_MORE_DATA && got > size && got < (1u << 20)) {
      size = got;
      continue;
    }
    if (rc != ERROR_SUCCESS) Fail(id, "can't read", rc);
    // Not a string: still somebody's value, returned as bytes that can't look like ours.
    if (type != REG_SZ && type != REG_EXPAND_SZ) return std::string("\x01");
    std::wstring_view text(buf.data(), got / sizeof(wchar_t));
    while (!text.empty() && text.back() == L'\0') text.remove_suffix(1);
    return Narrow(text);
  }
}

class RunValues final : public os::LoginItems {
 public:
  Form EntryForm() const override { return Form::CommandLine; }
  std::string Where(std::string_view id) override {
    return "HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\Run\\" + std::string(id);
  }
  std::optional<std::string> Read(std::string_view id) override {
    RunKey key(id, KEY_QUERY_VALUE);
    return Query(key.Get(), id);
  }
  bool Write(std::string_view id, std::string_view entry, bool replace) override {
    RunKey key(id, KEY_QUERY_VALUE | KEY_SET_VALUE);
    if (!replace && Query(key.Get(), id)) return false;
    const std::wstring name = Widen(id), text = Widen(entry);
    const LSTATUS rc =
        RegSetValueExW(key.Get(), name.c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                       DWORD((text.size() + 1) * sizeof(wchar_t)));
    if (rc != ERROR_SUCCESS) Fail(id, "can't write", rc);
    return true;
  }
  void Remove(std::string_view id) override {
    RunKey key(id, KEY_SET_VALUE);
    const LSTATUS rc = RegDeleteValueW(key.Get(), Widen(id).c_str());
    if (rc != ERROR_SUCCESS && rc != ERROR_FILE_NOT_FOUND) Fail(id, "can't remove", rc);
  }
};

}  // namespace

os::LoginItems& RunKeyItems() {
  static RunValues items;
  return items;
}

std::string ModulePath() {
  for (DWORD size = MAX_PATH;; size *= 2) {
    std::wstring path(size, L'\0');
    const DWORD n = GetModuleFileNameW(nullptr, path.data(), size);
    if (n == 0) throw std::runtime_error("can't find the program's own file");
    if (n < size) {
      path.resize(n);
      return Narrow(path);
    }
    if (size > 32768) throw std::runtime_error("the program's path is too long");
  }
}

}  // namespace os::win32
