// TTimer on the headless clock: it fires from the event loop, and every change
// of Interval, Enabled or OnTimer takes effect at once.
#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "os/headless/Headless.h"
#include "ui/Timer.h"

namespace {

// Each test starts from a reset headless platform, so its clock and its log of timer creations and
// destructions start empty, and the first timer made is numbered #1.
class TimerTest : public ::testing::Test {
 protected:
  void SetUp() override { Headless().Reset(); }
  static os::headless::Platform& Headless() { return os::headless::Headless(); }
  // Builds a handler that adds one to the caller's counter; the lambda holds a reference, so the
  // counter must outlive any timer that keeps the handler.
  TNotifyEvent Counter(int& ticks) {
    return TNotifyEvent{[&ticks](TObject*) { ++ticks; }, {}};
  }
};

// A new timer is enabled with an interval of 1000 but creates no system timer until it has a
// handler, so it is not Running and the log stays empty.
TEST_F(TimerTest, DefaultsAndNoSystemTimerWithoutHandler) {
  TTimer timer(nullptr);
  EXPECT_TRUE(timer.Enabled());
  EXPECT_EQ(timer.Interval(), 1000u);
  EXPECT_FALSE(timer.Running());
  EXPECT_TRUE(Headless().Log().empty());
}

TEST_F(TimerTest, FiresEveryIntervalWithItselfAsSender) {
  TTimer timer(nullptr);
  timer.SetInterval(100);
  int ticks = 0;
  timer.SetOnTimer(TNotifyEvent{[&](TObject* sender) {
                                  EXPECT_EQ(sender, &timer);
                                  ++ticks;
                                },
                                {}});
  // Setting the handler creates system timer #1, using the interval of 100 that was set before it.
  EXPECT_EQ(Headless().Log(), std::vector<std::string>{"TimerCreate #1 100"});
  Headless().Advance(99);
  EXPECT_EQ(ticks, 0);
  Headless().Advance(1);
  EXPECT_EQ(ticks, 1);
  // The 300 further units bring the clock to 400, so ticks also come at 200, 300 and 400, making
  // four in all.
  Headless().Advance(300);
  EXPECT_EQ(ticks, 4);
}

// Each case changes a running timer halfway through its 100-unit period and checks which system
// timers are destroyed or created and how many ticks follow.
TEST_F(TimerTest, ChangesTakeEffectAtOnce) {
  struct Case {
    std::string name;
    std::function<void(TTimer&, int&)> change;
    std::vector<std::string> log;
    int ticksIn1000;
  } cases[] = {
      {"interval", [](TTimer& t, int&) { t.SetInterval(250); }, {"TimerDestroy #1", "TimerCreate #2 250"}, 4},
      {"same interval", [](TTimer& t, int&) { t.SetInterval(100); }, {}, 10},
      {"interval 0", [](TTimer& t, int&) { t.SetInterval(0); }, {"TimerDestroy #1"}, 0},
      {"disabled", [](TTimer& t, int&) { t.SetEnabled(false); }, {"TimerDestroy #1"}, 0},
      {"handler removed", [](TTimer& t, int&) { t.SetOnTimer({}); }, {"TimerDestroy #1"}, 0},
      {"handler replaced",
       [](TTimer& t, int& ticks) {
         t.SetOnTimer(TNotifyEvent{[&ticks](TObject*) { ticks += 10; }, {}});
       },
       {"TimerDestroy #1", "TimerCreate #2 100"},
       100},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The reset before each case numbers that case's new timer #1 again and starts its clock from
    // zero.
    Headless().Reset();
    TTimer timer(nullptr);
    timer.SetInterval(100);
    int ticks = 0;
    timer.SetOnTimer(Counter(ticks));
    Headless().Advance(50);  // half way: a new timer counts from the change
    // Clearing here removes the creation of #1 from the log, so the log holds only what the change
    // did.
    Headless().ClearLog();
    c.change(timer, ticks);
    EXPECT_EQ(Headless().Log(), c.log);
    // For "interval", the 250 timer made at 50 fires at 300, 550, 800 and 1050, giving 4 ticks.
    // For "same interval", #1 keeps its schedule and fires from 100 to 1000, giving 10 ticks. For
    // "handler replaced", the new timer fires at 150 through 1050, and 10 ticks of 10 make 100.
    Headless().Advance(1000);
    EXPECT_EQ(ticks, c.ticksIn1000);
  }
}

// Changes made while disabled start no system timer; enabling starts one from the current
// settings, and 450 / 150 gives 3 ticks.
TEST_F(TimerTest, EnabledAgainStartsAgain) {
  TTimer timer(nullptr);
  int ticks = 0;
  timer.SetEnabled(false);
  timer.SetInterval(150);
  timer.SetOnTimer(Counter(ticks));
  EXPECT_FALSE(timer.Running());
  timer.SetEnabled(true);
  EXPECT_TRUE(timer.Running());
  Headless().Advance(450);
  EXPECT_EQ(ticks, 3);
}

TEST_F(TimerTest, AHandlerMayStopItsOwnTimer) {
  TTimer timer(nullptr);
  timer.SetInterval(10);
  int ticks = 0;
  timer.SetOnTimer(TNotifyEvent{[&](TObject*) {
                                  // Disabling from inside the handler on the second tick stops the
                                  // timer during its own dispatch, so nothing fires in the
                                  // remaining 80.
                                  if (++ticks == 2) timer.SetEnabled(false);
                                },
                                {}});
  Headless().Advance(100);
  EXPECT_EQ(ticks, 2);
}

// A handler's exception does not escape Advance; it is reported on standard error, and the timer
// still fires at 20 and 30, for 3 ticks.
TEST_F(TimerTest, AnExceptionGoesToTheApplicationAndTheTimerRunsOn) {
  TTimer timer(nullptr);
  timer.SetInterval(10);
  int ticks = 0;
  timer.SetOnTimer(TNotifyEvent{[&](TObject*) {
                                  if (++ticks == 1) throw std::runtime_error("tick failed");
                                },
                                {}});
  testing::internal::CaptureStderr();
  EXPECT_NO_THROW(Headless().Advance(30));
  const std::string reported = testing::internal::GetCapturedStderr();
  EXPECT_NE(reported.find("tick failed"), std::string::npos);
  EXPECT_EQ(ticks, 3);
}

// Destroying the TTimer also removes its system timer, so the platform holds none and later time
// fires nothing.
TEST_F(TimerTest, NoTimerOutlivesItsComponent) {
  int ticks = 0;
  {
    TTimer timer(nullptr);
    timer.SetInterval(10);
    timer.SetOnTimer(Counter(ticks));
  }
  EXPECT_TRUE(Headless().Timers().empty());
  Headless().Advance(100);
  EXPECT_EQ(ticks, 0);
}

}  // namespace
