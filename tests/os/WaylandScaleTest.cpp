// A Wayland surface's scale: which one it is drawn at, from the outputs it is on
// and the compositor's preferred fractional scale, and its input and opaque
// regions in surface units from the device pixels its owner gives.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "os/wayland/SurfaceScale.h"

namespace {

using os::wayland::ChooseScale;
using os::wayland::Cover;
using os::wayland::LogicalRegion;
using os::wayland::ScaleChoice;

// Guess and Preferred are in 120ths, so 240 is 2, 180 is 1.5 and 150 is 1.25. A nonzero Preferred
// decides over the outputs, as in the {2}, 240, 180 case giving 1.5. With no preference, the
// largest entered output's scale decides, then the guess. A 0 from either gives 1.
TEST(WaylandScale, TheScaleComesFromThePreferredFractionThenTheOutputsEntered) {
  const struct {
    const char* What;
    std::vector<int> Entered;
    // Entered holds whole output scales; a Preferred of 0 leaves the choice to the entered outputs
    // and then to Guess.
    uint32_t Guess, Preferred;
    // Want is the scale drawn at, the whole buffer scale and whether a viewport is used; each
    // fractional case here gets buffer scale 1 and a viewport, each whole one its own buffer scale
    // and none.
    ScaleChoice Want;
  } cases[] = {
      {"on no output yet: the guess", {}, 240, 0, {2, 2, false}},
      {"on no output yet, a fractional guess", {}, 180, 0, {1.5, 1, true}},
      {"on one output", {2}, 120, 0, {2, 2, false}},
      {"across outputs of 1 and 2: the largest", {1, 2}, 120, 0, {2, 2, false}},
      {"across outputs of 3 and 1", {3, 1}, 240, 0, {3, 3, false}},
      {"no guess", {}, 0, 0, {1, 1, false}},
      {"an output's scale of 0", {0}, 120, 0, {1, 1, false}},
      {"1.5 preferred: a viewport at buffer scale 1", {2}, 240, 180, {1.5, 1, true}},
      {"1.25 preferred", {}, 120, 150, {1.25, 1, true}},
      {"a whole 2 preferred: no viewport", {1}, 120, 240, {2, 2, false}},
      {"1 preferred over an output's 2", {2}, 240, 120, {1, 1, false}},
      {"below 1 preferred", {1}, 120, 90, {0.75, 1, true}},
  };
  for (const auto& c : cases) EXPECT_EQ(ChooseScale(c.Entered, c.Guess, c.Preferred), c.Want) << c.What;
}

// The result is mode size * 120 / layout size, rounded to nearest: 1536 * 120 / 1024 is 180, and
// 1920 * 120 / 1536 is 150.
TEST(WaylandScale, AnOutputsScaleFromItsModeAndItsSizeInTheLayout) {
  using os::wayland::OutputScale120ths;
  EXPECT_EQ(OutputScale120ths(1024, 1024), 120u);
  EXPECT_EQ(OutputScale120ths(2048, 1024), 240u);
  EXPECT_EQ(OutputScale120ths(1536, 1024), 180u);
  EXPECT_EQ(OutputScale120ths(1920, 1536), 150u);  // 1.25
  // 1366 * 120 / 911 is 179.93; expecting 180 shows that it rounds to nearest rather than
  // truncating to 179.
  EXPECT_EQ(OutputScale120ths(1366, 911), 180u);   // 1.4995: the compositor rounded the layout's size
  // A zero in either size gives 0 rather than dividing by zero or producing a huge scale.
  EXPECT_EQ(OutputScale120ths(0, 1024), 0u);
  EXPECT_EQ(OutputScale120ths(1024, 0), 0u);
}

TEST(WaylandScale, APointLandsOnTheDevicePixelUnderItsMiddle) {
  using os::wayland::DevicePixelAt;
  EXPECT_EQ(DevicePixelAt({0, 0}, 1), (os::Point{0, 0}));
  EXPECT_EQ(DevicePixelAt({7, 3}, 1), (os::Point{7, 3}));
  EXPECT_EQ(DevicePixelAt({7, 3}, 2), (os::Point{15, 7}));
  EXPECT_EQ(DevicePixelAt({0, 1}, 1.5), (os::Point{0, 2}));
  EXPECT_EQ(DevicePixelAt({3, 2}, 1.5), (os::Point{5, 3}));
}

// The region as a picture of surface units: '#' in it, '.' out.
std::vector<std::string> Picture(const std::vector<os::Rect>& rects, int w, int h) {
  // Rows are drawn '.' and each rect's units are marked '#'.
  std::vector<std::string> rows(size_t(h), std::string(size_t(w), '.'));
  for (const os::Rect& r : rects)
    for (int y = r.Top; y < r.Bottom; ++y)
      for (int x = r.Left; x < r.Right; ++x) {
        // The one-line message replaces the picture, so the comparison with the wanted rows fails
        // and the message shows in the failure output.
        if (x < 0 || y < 0 || x >= w || y >= h) return {"a rect outside the surface"};
        // A unit marked twice means LogicalRegion returned overlapping rects; those would count
        // twice in a region built from them.
        if (rows[size_t(y)][size_t(x)] == '#') return {"rects overlap"};
        rows[size_t(y)][size_t(x)] = '#';
      }
  return rows;
}

// The same by the rule's words, one unit at a time over a mask of device pixels.
std::vector<std::string> ByDefinition(const std::vector<os::Rect>& device, double s, int w, int h,
                                      Cover rule) {
  // Rects are clipped to the device size of the surface, so a rect running past the edge only sets
  // the pixels that lie on the surface.
  const int dw = os::ToDevice(w, s), dh = os::ToDevice(h, s);
  std::vector<char> mask(size_t(dw) * size_t(dh), 0);
  for (const os::Rect& r : device)
    for (int y = std::max(r.Top, 0); y < std::min(r.Bottom, dh); ++y)
      for (int x = std::max(r.Left, 0); x < std::min(r.Right, dw); ++x)
        mask[size_t(y) * size_t(dw) + size_t(x)] = 1;
  // Pixels at or past dw or dh count as outside the region, so a unit whose span runs beyond the
  // last device pixel is never covered as a whole.
  const auto at = [&](int x, int y) { return x < dw && y < dh && mask[size_t(y) * size_t(dw) + size_t(x)]; };
  std::vector<std::string> rows(size_t(h), std::string(size_t(w), '.'));
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      bool in = true;
      // Middle asks only for the pixel under the unit's middle: at 1.5, unit 0 looks at pixel 0
      // and unit 1 at floor(2.25) = 2.
      if (rule == Cover::Middle) {
        in = at(int(std::floor((x + 0.5) * s)), int(std::floor((y + 0.5) * s)));
      } else {
        // Whole needs every pixel the unit touches, from floor(x * s) up to ceil((x + 1) * s). At
        // 1.5, unit 1 spans pixels 1 and 2, so pixel 1 is shared with unit 0.
        for (int dy = int(std::floor(y * s)); dy < int(std::ceil((y + 1) * s)); ++dy)
          for (int dx = int(std::floor(x * s)); dx < int(std::ceil((x + 1) * s)); ++dx) in = in && at(dx, dy);
      }
      if (in) rows[size_t(y)][size_t(x)] = '#';
    }
  return rows;
}

// In the second case at 2, unit (0, 0) spans pixels 0 and 1. Its middle pixel, 1, is in the rect
// from 1 to 4, so it takes input. Pixel 0 is out, so it is not opaque. Only unit (1, 1) is wholly
// inside.
TEST(WaylandScale, TheSurfaceRegionsFromDevicePixels) {
  const struct {
    const char* What;
    std::vector<os::Rect> Device;
    double Scale;
    int W, H;
    std::vector<std::string> Input, Opaque;
  } cases[] = {
      {"at 2 a region of whole units is the same for both",
       {{0, 0, 4, 2}, {2, 2, 6, 6}},
       2,
       3,
       3,
       {"##.", ".##", ".##"},
       {"##.", ".##", ".##"}},
      {"at 2 a unit half covered takes input only where its middle (the lower right pixel) is",
       {{1, 1, 4, 4}},
       2,
       2,
       2,
       {"##", "##"},
       {"..", ".#"}},
      {"at 2 a column of one device pixel on the left half: no input, not opaque",
       {{0, 0, 1, 4}},
       2,
       2,
       2,
       {"..", ".."},
       {"..", ".."}},
      {"at 1.5 units 0 and 1 span device pixels 0-2: a run of 2 covers the first's middle",
       {{0, 0, 2, 3}},
       1.5,
       2,
       2,
       {"#.", "#."},
       {"#.", "#."}},
      {"at 1.5 the whole device area",
       {{0, 0, 6, 6}},
       1.5,
       4,
       4,
       {"####", "####", "####", "####"},
       {"####", "####", "####", "####"}},
      {"overlapping and unordered rects, and one past the edge",
       {{4, 0, 9, 3}, {0, 0, 5, 3}, {2, 3, 4, 6}},
       1.5,
       4,
       4,
       {"####", "####", ".##.", ".##."},
       {"####", "####", "....", "...."}},
      {"no rects", {}, 2, 2, 2, {"..", ".."}, {"..", ".."}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.What);
    // Middle is checked against the Input picture and Whole against the Opaque one, each through
    // Picture, which also catches overlap and stray rects.
    EXPECT_EQ(Picture(LogicalRegion(c.Device, c.Scale, c.W, c.H, Cover::Middle), c.W, c.H), c.Input);
    EXPECT_EQ(Picture(LogicalRegion(c.Device, c.Scale, c.W, c.H, Cover::Whole), c.W, c.H), c.Opaque);
  }
}

// An outline like the form's (a disc with a hole, its rows banded as a form's
// region is) at the scales desktops offer, against the rules' words, and banded:
// rows of the same runs are one band.
TEST(WaylandScale, TheSurfaceRegionsOfAnOutlineFollowTheRulesAtEveryScale) {
  for (const double s : {1.0, 1.25, 1.5, 1.75, 2.0, 2.5, 3.0}) {
    // The device size comes from ToDevice, so the outline fills the device area of a 41 x 31 unit
    // surface at each scale.
    const int w = 41, h = 31, dw = os::ToDevice(w, s), dh = os::ToDevice(h, s);
    std::vector<os::Rect> device;
    for (int y = 0; y < dh; ++y) {
      // cy is the row's middle measured from the disc's centre. The disc's radius is half the
      // device height, and the hole's radius is a sixth of it.
      const double cy = y + 0.5 - dh / 2.0, r = dh / 2.0, hole = dh / 6.0;
      if (std::abs(cy) >= r) continue;
      // half is the disc's half width in whole pixels on this row.
      const int half = int(std::sqrt(r * r - cy * cy));
      // Rows crossing the hole get two runs, one on each side of it; other rows get a single run.
      if (std::abs(cy) < hole) {
        const int inner = int(std::sqrt(hole * hole - cy * cy));
        device.push_back({dw / 2 - half, y, dw / 2 - inner, y + 1});
        device.push_back({dw / 2 + inner, y, dw / 2 + half, y + 1});
      } else {
        device.push_back({dw / 2 - half, y, dw / 2 + half, y + 1});
      }
    }
    for (const Cover rule : {Cover::Middle, Cover::Whole}) {
      SCOPED_TRACE(std::to_string(s) + (rule == Cover::Middle ? " middle" : " whole"));
      const std::vector<os::Rect> got = LogicalRegion(device, s, w, h, rule);
      // The region must match, unit by unit, what ByDefinition gets from the rule's words over the
      // same device pixels.
      EXPECT_EQ(Picture(got, w, h), ByDefinition(device, s, w, h, rule));
      // Each rect either starts a lower band or shares its band's Top and Bottom and lies right of
      // the previous one. Because a.Right < b.Left is strict, touching runs in a band must come
      // back merged.
      for (size_t i = 1; i < got.size(); ++i) {
        const os::Rect &a = got[i - 1], &b = got[i];
        EXPECT_TRUE(a.Top < b.Top || (a.Top == b.Top && a.Bottom == b.Bottom && a.Right < b.Left))
            << "rect " << i << " is out of band order";
      }
    }
  }
}

}  // namespace
