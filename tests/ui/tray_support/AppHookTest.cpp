// The application window's procedure chain.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ui/AppHook.h"

namespace {

// A procedure that notes each message and passes it on.
struct Proc {
  std::string Name;
  std::vector<std::string>* Seen;
  TAppWndProcId Id = 0;
  // The lambda captures this, so a Proc must stay where it is once installed; Id is read when a
  // message arrives, after InstallAppWndProc has returned and set it, and it tells
  // CallOldAppWndProc which procedure to pass on from.
  void Install() {
    Id = InstallAppWndProc([this](TMessage& m) {
      Seen->push_back(Name);
      CallOldAppWndProc(Id, m);
    });
  }
  ~Proc() { RemoveAppWndProc(Id); }
};

TEST(AppHook, NewestFirstThenEachPassesOn) {
  std::vector<std::string> seen;
  Proc a{"a", &seen}, b{"b", &seen};
  a.Install();
  b.Install();
  // Neither procedure sets Result, so the 0 that comes back is what the end of the chain leaves;
  // "b", installed last, sees the message first.
  EXPECT_EQ(SendAppMessage(WM_SIZE, 1, 0), 0);
  EXPECT_EQ(seen, (std::vector<std::string>{"b", "a"}));
}

TEST(AppHook, AProcedureMayAnswerItself) {
  // It never calls CallOldAppWndProc, so the chain stops here and its 42 is the answer.
  const TAppWndProcId id = InstallAppWndProc([](TMessage& m) { m.Result = 42; });
  EXPECT_EQ(SendAppMessage(WM_NULL, 0, 0), 42);
  RemoveAppWndProc(id);
  EXPECT_EQ(SendAppMessage(WM_NULL, 0, 0), 0);
}

TEST(AppHook, RemovingOneLeavesThoseInstalledAfterIt) {
  std::vector<std::string> seen;
  Proc a{"a", &seen}, b{"b", &seen}, c{"c", &seen};
  a.Install();
  b.Install();
  c.Install();
  // With b gone, c passes straight on to a; removing b again or removing id 0 below changes
  // nothing.
  RemoveAppWndProc(b.Id);
  SendAppMessage(WM_SIZE, 1, 0);
  EXPECT_EQ(seen, (std::vector<std::string>{"c", "a"}));
  RemoveAppWndProc(b.Id);  // twice is harmless
  RemoveAppWndProc(0);
}

TEST(AppHook, AProcedureRemovedWhileItRunsStillPassesOn) {
  std::vector<std::string> seen;
  Proc a{"a", &seen};
  a.Install();
  TAppWndProcId self = 0;
  // self is captured by reference and set before any message is sent, so the lambda sees its real
  // id. The first message reaches it, it removes itself and still passes on to a; the second
  // reaches only a.
  self = InstallAppWndProc([&](TMessage& m) {
    RemoveAppWndProc(self);
    seen.push_back("self");
    CallOldAppWndProc(self, m);
  });
  SendAppMessage(WM_SIZE, 1, 0);
  SendAppMessage(WM_SIZE, 1, 0);
  EXPECT_EQ(seen, (std::vector<std::string>{"self", "a", "a"}));
}

}  // namespace
