/*
 * Checks the helpers that turn window-message values into the platform's own types. Tray mouse
 * messages map to a TrayMouse and back again, show commands map to a ShowMode or to no request,
 * and SetWindowPos arguments become one Placement.
 */
#include <gtest/gtest.h>

#include "ui/WindowCalls.h"

namespace {

// Each listed message must map to its TrayMouse and back to the same message; WM_MOUSEMOVE pairs
// with a default-constructed TrayMouse.
TEST(WindowCalls, TrayMouseMessagesGoBothWays) {
  using M = os::TrayMouse;
  using B = os::Button;
  const struct {
    unsigned message;
    M mouse;
  } cases[] = {
      {WM_MOUSEMOVE, M{}},
      {WM_LBUTTONDOWN, {M::Down, B::Left}},
      {WM_LBUTTONUP, {M::Up, B::Left}},
      {WM_LBUTTONDBLCLK, {M::DoubleClick, B::Left}},
      {WM_RBUTTONDOWN, {M::Down, B::Right}},
      {WM_RBUTTONUP, {M::Up, B::Right}},
      {WM_RBUTTONDBLCLK, {M::DoubleClick, B::Right}},
      {WM_MBUTTONDOWN, {M::Down, B::Middle}},
      {WM_MBUTTONUP, {M::Up, B::Middle}},
      {WM_MBUTTONDBLCLK, {M::DoubleClick, B::Middle}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message);
    EXPECT_EQ(TrayMouseOf(c.message), c.mouse);
    EXPECT_EQ(TrayMouseMessage(c.mouse), c.message);
  }
  // Values outside the table give an empty result instead of a TrayMouse.
  for (unsigned other : {0u, 0x1FFu, 0x20Au, 0x100u}) EXPECT_FALSE(TrayMouseOf(other)) << other;
}

TEST(WindowCalls, UnknownShowCommandsAreNoRequest) {
  EXPECT_EQ(ShowModeOf(SW_HIDE), os::ShowMode::Hide);
  EXPECT_EQ(ShowModeOf(SW_SHOW), os::ShowMode::Current);
  EXPECT_EQ(ShowModeOf(SW_RESTORE), os::ShowMode::Restore);
  // -1, 12 and 1000 are not known show commands, so they give no request.
  for (int cmd : {-1, 12, 1000}) EXPECT_FALSE(ShowModeOf(cmd)) << cmd;
}

TEST(WindowCalls, SetWindowPosFlagsBecomeOnePlacement) {
  os::Placement p = PlacementOf(HWND_TOPMOST, 1, 2, 3, 4, SWP_NOSIZE | SWP_NOMOVE | SWP_NOACTIVATE);
  EXPECT_EQ(p.Z, os::ZOrder::Topmost);
  EXPECT_FALSE(p.Move || p.Resize || p.Activate);
  // Bounds take x and y as left and top and add cx and cy to them: 1+3=4 and 2+4=6.
  EXPECT_EQ(p.Bounds, (os::Rect{1, 2, 4, 6}));

  // NOZORDER wins over any insert-after; another window's handle goes behind it.
  EXPECT_EQ(PlacementOf(HWND_TOPMOST, 0, 0, 0, 0, SWP_NOZORDER).Z, os::ZOrder::Keep);
  // A handle that is not one of the special insert-after values gives Behind with that handle;
  // without NOSIZE, NOMOVE or NOACTIVATE, Move, Resize and Activate are all true.
  p = PlacementOf(7, 0, 0, 0, 0, SWP_SHOWWINDOW);
  EXPECT_EQ(p.Z, os::ZOrder::Behind);
  EXPECT_EQ(p.Behind, 7u);
  EXPECT_TRUE(p.Move && p.Resize && p.Activate);
  EXPECT_EQ(p.Visible, os::Placement::Visibility::Show);
  EXPECT_EQ(PlacementOf(HWND_BOTTOM, 0, 0, 0, 0, SWP_HIDEWINDOW).Visible, os::Placement::Visibility::Hide);
}

}  // namespace
