// The one running instance on Windows: a named mutex in the session's own
// namespace (Local\) says who was first; the first keeps a message-only window
// whose class is named after the key, and a later start finds that window and
// asks it to show.
//
// Supports: keys that differ only in letter case as one key (paths are case-blind
// here); a later start that comes while the first is still between its mutex and
// its window (it looks for the window for a while); letting the first take the
// foreground (AllowSetForegroundWindow). Does not: reach an instance in another
// session or of another user (Local\ is the session's own), or ask one that never
// makes its window (a later start then ends all the same: the first still runs).

#include <memory>
#include <vector>

#include "os/InstanceName.h"
#include "os/win32/Win32.h"

namespace os::win32 {
namespace {

constexpr UINT kShow = WM_APP + 1;
constexpr int kFindTries = 40;  // 2 s in all
constexpr DWORD kFindWaitMs = 50;

struct Holder {
  std::function<void()> OnAnotherStart;
};

LRESULT CALLBACK Proc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  Attach(hwnd, msg, lParam);
  if (msg == kShow) {
    if (Holder* h = Owner<Holder>(hwnd); h && h->OnAnotherStart) CallOut(h->OnAnotherStart);
    return 0;
  }
  return DefWindowProcW(hwnd, msg, wParam, lParam);
}

// The key's name, the same for every spelling of it in upper or lower case.
std::wstring NameOf(std::string_view key) {
  std::wstring folded = Widen(key);
  if (!folded.empty()) CharLowerBuffW(folded.data(), static_cast<DWORD>(folded.size()));
  const std::string bytes(reinterpret_cast<const char*>(folded.data()), folded.size() * sizeof(wchar_t));
  return Widen(os::InstanceName(bytes));
}

void AskToShow(const std::wstring& cls) {
  for (int i = 0; i < kFindTries; ++i) {
    if (HWND w = FindWindowExW(HWND_MESSAGE, nullptr, cls.c_str(), nullptr)) {
      DWORD pid = 0;
      GetWindowThreadProcessId(w, &pid);
      AllowSetForegroundWindow(pid);  // its form may come to the front
      PostMessageW(w, kShow, 0, 0);
      return;
    }
    Sleep(kFindWaitMs);
  }
}

}  // namespace

bool ClaimInstance(std::string_view key, std::function<void()> onAnotherStart) {
  const std::wstring name = NameOf(key);
  const std::wstring cls = name + L".Instance";
  // Kept open for the life of the process: the system drops it when the process ends.
  HANDLE mutex = CreateMutexW(nullptr, FALSE, (L"Local\\" + name).c_str());
  if (!mutex) return true;  // not ours to open (another user's, say): nothing to tell us apart
  if (GetLastError() == ERROR_ALREADY_EXISTS) {
    CloseHandle(mutex);
    AskToShow(cls);
    return false;
  }
  // Never freed: the window may get its message at any stage of the program.
  static auto* holders = new std::vector<std::unique_ptr<Holder>>();
  holders->push_back(std::make_unique<Holder>(Holder{std::move(onAnotherStart)}));
  CreateWindowFor(holders->back().get(), WindowClass(cls.c_str(), &Proc, 0, false), 0, 0, HWND_MESSAGE);
  return true;
}

}  // namespace os::win32
