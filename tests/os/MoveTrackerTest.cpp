// The rules of a move the program runs itself (X11 without the window manager's
// move, Wayland's layer surfaces): which pointer events end it, which it keeps.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "os/MoveTracker.h"

namespace {

using os::Button;
using In = os::MoveTracker::Input;
using V = os::MoveTracker::Verdict;

// One event fed to the tracker and the verdict it must give; LeftHeld is the left button's state
// after the event, which is what decides a motion or a right release.
struct Step {
  In What;
  Button Btn;
  bool LeftHeld;  // after the event
  V Want;
};

TEST(MoveTracker, EndsAsTheRulesSay) {
  const struct {
    const char* What;
    std::vector<Step> Steps;
    bool MovingAfter;
  } cases[] = {
      {"motion with the left held moves", {{In::Motion, Button::Left, true, V::Move}}, true},
      {"the left release ends it and is kept", {{In::Release, Button::Left, false, V::Swallow}}, false},
      {"a motion without the left ends it and goes on",
       {{In::Motion, Button::Left, true, V::Move}, {In::Motion, Button::Left, false, V::Pass}},
       false},
      {"a second left press (its release went elsewhere) ends it and goes on",
       {{In::Press, Button::Left, true, V::Pass}},
       false},
      {"a right press ends it and goes on", {{In::Press, Button::Right, true, V::Pass}}, false},
      {"a leave with the left held ends it", {{In::Leave, Button::Left, true, V::Pass}}, false},
      {"a leave with nothing held ends it", {{In::Leave, Button::Left, false, V::Pass}}, false},
      {"losing the pointer ends it", {{In::Lost, Button::Left, true, V::Pass}}, false},
      {"a right release with the left held goes on and the move too",
       {{In::Release, Button::Right, true, V::Pass}, {In::Motion, Button::Left, true, V::Move}},
       true},
      {"a right release with the left up ends it", {{In::Release, Button::Right, false, V::Pass}}, false},
      {"after the end every event goes on",
       {{In::Release, Button::Left, false, V::Swallow},
        {In::Motion, Button::Left, true, V::Pass},
        {In::Press, Button::Left, true, V::Pass},
        {In::Release, Button::Left, false, V::Pass}},
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.What);
    os::MoveTracker t;
    // Every case starts from a move just begun with the left held, so its first step meets an
    // active move.
    ASSERT_TRUE(t.Begin(true, {10, 10}, {100, 100}));
    for (size_t i = 0; i < c.Steps.size(); ++i) {
      const Step& s = c.Steps[i];
      // The step's index goes into the failure message, since a case may fail at any of its steps.
      EXPECT_EQ(t.On(s.What, s.Btn, s.LeftHeld), s.Want) << "step " << i;
    }
    // The verdicts alone can't show whether the move survived, since a Pass may end it or leave it
    // going, so Moving is checked after the last step.
    EXPECT_EQ(t.Moving(), c.MovingAfter);
  }
}

TEST(MoveTracker, BeginsOnlyWithTheLeftHeldAndFollowsThePointersTravel) {
  os::MoveTracker t;
  EXPECT_FALSE(t.Begin(false, {10, 10}, {100, 100}));
  // A refused Begin leaves no move, so even a motion with the left held passes on.
  EXPECT_EQ(t.On(In::Motion, Button::Left, true), V::Pass);
  ASSERT_TRUE(t.Begin(true, {10, 10}, {100, 100}));
  // Position adds the pointer's travel since Begin to the start point: 100 + (25 - 10) = 115 and
  // 100 + (5 - 10) = 95.
  EXPECT_EQ(t.Position({25, 5}), (os::Point{115, 95}));
  // Nothing clamps the result: 100 + (-1000 - 10) = -910, and y stays 100 because the pointer's y
  // is back at 10.
  EXPECT_EQ(t.Position({-1000, 10}), (os::Point{-910, 100}));
  t.End();
  EXPECT_FALSE(t.Moving());
}

}  // namespace
