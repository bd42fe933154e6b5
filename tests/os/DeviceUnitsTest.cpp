// Coordinate units and the device pixels of a per-monitor DPI aware program on
// Windows: what a window is set to comes back as it was set, at every scale
// Windows offers, and points map monitor by monitor.
#include <gtest/gtest.h>

#include <vector>

#include "os/win32/DeviceUnits.h"

namespace {

using namespace os::win32;

constexpr double kScales[] = {1, 1.25, 1.5, 1.75, 2, 2.25, 2.5, 3, 3.5, 4, 5};

TEST(DeviceUnits, WhatIsSetInUnitsComesBackAsSet) {
  for (const double s : kScales) {
    for (int k = -3000; k <= 3000; ++k) {
      const int d = os::ToDevice(k, s);
      ASSERT_EQ(UnitsOf(d, s), k) << "a size or position of " << k << " at " << s;
      ASSERT_EQ(UnitAt(d, s), k) << "a press on the first device pixel of unit " << k << " at " << s;
    }
  }
}

TEST(DeviceUnits, WhatTheSystemLostIsCoveredInUnits) {
  const struct {
    os::Rect Device;
    double Scale;
    os::Rect Want;
  } cases[] = {
      {{0, 0, 804, 608}, 2, {0, 0, 402, 304}}, {{3, 5, 7, 9}, 2, {1, 2, 4, 5}},
      {{3, 5, 7, 9}, 1, {3, 5, 7, 9}},         {{1, 1, 2, 2}, 1.5, {0, 0, 2, 2}},
      {{-3, -1, 0, 1}, 2, {-2, -1, 0, 1}},  // a band above or left of the client area
  };
  for (const auto& c : cases) EXPECT_EQ(UnitsCovering(c.Device, c.Scale), c.Want) << c.Scale;
}

// The primary monitor at 1x, a 4K one at 2x on its right, one at 1.5x on its left
// and one at 1.25x below it, offset.
const std::vector<ScaledMonitor> kMonitors{
    {{0, 0, 1920, 1080}, 1},
    {{1920, 0, 5760, 2160}, 2},
    {{-2560, 0, 0, 1440}, 1.5},
    {{200, 1080, 2120, 2280}, 1.25},
};

TEST(DeviceUnits, EachMonitorKeepsItsCornerAndScalesFromThere) {
  const struct {
    const char* What;
    os::Point Units;
    int Monitor;
    os::Point Device;
  } cases[] = {
      {"the form's place on the primary", {323, 282}, 0, {323, 282}},
      {"the corner of the 2x monitor", {1920, 0}, 1, {1920, 0}},
      {"on the 2x monitor", {2243, 282}, 1, {2566, 564}},
      {"the last unit of the 2x monitor", {3839, 1079}, 1, {5758, 2158}},
      {"on the 1.5x monitor left of the primary", {-2560 + 323, 282}, 2, {-2560 + 485, 423}},
      {"on the 1.25x monitor below", {210, 1090}, 3, {213, 1093}},
      // A place in a gap is no monitor's: it goes by the nearest, and may land on another.
      {"in the gap right of the 1.5x monitor's units: its nearest", {-800, 10}, 2, {80, 15}},
      {"below the 2x monitor's units: its nearest", {3000, 1500}, 1, {4080, 3000}},
      {"far left of everything", {-9000, 100}, 2, {-2560 - 9660, 150}},
  };
  for (const auto& c : cases) {
    const int m = MonitorAtUnits(kMonitors, c.Units);
    EXPECT_EQ(m, c.Monitor) << c.What;
    if (m < 0) continue;
    const os::Point d = PointToDevice(kMonitors[size_t(m)], c.Units);
    EXPECT_EQ(d, c.Device) << c.What;
    EXPECT_EQ(PointToUnits(kMonitors[size_t(m)], d), c.Units) << c.What << ": back to units";
  }
  EXPECT_EQ(MonitorAtUnits({}, {0, 0}), -1);
}

TEST(DeviceUnits, MonitorsDoNotOverlapInUnits) {
  for (size_t i = 0; i < kMonitors.size(); ++i) {
    const os::Rect a = RectToUnits(kMonitors[i], kMonitors[i].Device);
    EXPECT_EQ(a.Width(), UnitsOf(kMonitors[i].Device.Width(), kMonitors[i].Scale));
    for (size_t j = i + 1; j < kMonitors.size(); ++j) {
      const os::Rect b = RectToUnits(kMonitors[j], kMonitors[j].Device);
      const bool overlap = a.Left < b.Right && b.Left < a.Right && a.Top < b.Bottom && b.Top < a.Bottom;
      EXPECT_FALSE(overlap) << i << " and " << j;
    }
  }
}

}  // namespace
