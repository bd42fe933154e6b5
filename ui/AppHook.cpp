#include "ui/AppHook.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "ui/WindowCalls.h"

namespace {

struct Entry {
  TAppWndProcId Id;
  TWndMethod Proc;
};

// Oldest first. Ids only grow, so "installed before" is "the largest smaller id",
// which still answers for an id that has been removed in the meantime.
std::vector<Entry>& Chain() {
  static std::vector<Entry> chain;
  return chain;
}

TAppWndProcId gNextId = 1;

// The procedure to call for a message that must go behind `id` (everything for
// id = max), copied so that it survives its own removal while it runs.
TWndMethod Before(TAppWndProcId id) {
  const auto& chain = Chain();
  auto it = std::lower_bound(chain.begin(), chain.end(), id,
                             [](const Entry& e, TAppWndProcId v) { return e.Id < v; });
  if (it == chain.begin()) return {};
  return std::prev(it)->Proc;
}

}  // namespace

TAppWndProcId InstallAppWndProc(TWndMethod proc) {
  // The system's application window, where there is one, feeds the chain from now on.
  if (gNextId == 1)
    os::CurrentPlatform().SetApplicationEventHandler([](os::AppEvent e) {
      TMessage m = AppMessage(e);
      SendAppMessage(m);
    });
  const TAppWndProcId id = gNextId++;
  Chain().push_back(Entry{id, std::move(proc)});
  return id;
}

void RemoveAppWndProc(TAppWndProcId id) {
  std::erase_if(Chain(), [id](const Entry& e) { return e.Id == id; });
}

void CallOldAppWndProc(TAppWndProcId id, TMessage& message) {
  if (TWndMethod proc = Before(id))
    proc(message);
  else
    message.Result = 0;  // the default handling
}

intptr_t SendAppMessage(TMessage& message) {
  CallOldAppWndProc(UINT64_MAX, message);
  return message.Result;
}

intptr_t SendAppMessage(unsigned msg, uintptr_t wParam, intptr_t lParam) {
  TMessage m{msg, wParam, lParam, 0};
  return SendAppMessage(m);
}
