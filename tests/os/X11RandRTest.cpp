// The monitors in a RandR GetMonitors reply, as the server sends them (in our byte order).
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "os/x11/RandR.h"

namespace {

using os::x11::randr::Monitor;
using os::x11::randr::ParseMonitors;

// One monitor's info and its outputs.
void Add(std::vector<uint8_t>& body, uint32_t name, bool primary, int16_t x, int16_t y, uint16_t w, uint16_t h,
         uint16_t outputs) {
  uint8_t info[24] = {};
  std::memcpy(info, &name, 4);
  info[4] = primary;
  info[5] = 1;  // automatic
  std::memcpy(info + 6, &outputs, 2);
  std::memcpy(info + 8, &x, 2);
  std::memcpy(info + 10, &y, 2);
  std::memcpy(info + 12, &w, 2);
  std::memcpy(info + 14, &h, 2);
  body.insert(body.end(), info, info + 24);
  body.insert(body.end(), size_t(outputs) * 4, 0x5a);
}

TEST(X11RandR, MonitorsAreReadWithTheirOutputsSkippedAndNothingPastTheBody) {
  std::vector<uint8_t> body;
  Add(body, 301, false, -1280, 0, 1280, 1024, 2);  // left of the origin: coordinates are signed
  Add(body, 302, true, 0, 0, 1920, 1080, 0);        // a monitor of no output (xrandr --setmonitor)
  Add(body, 303, false, 1920, 56, 1024, 768, 1);
  const auto all = ParseMonitors(body, 3);
  ASSERT_EQ(all.size(), 3u);
  EXPECT_EQ(all[0].Name, 301u);
  EXPECT_EQ(all[0].X, -1280);
  EXPECT_EQ(all[0].Width, 1280);
  EXPECT_TRUE(all[1].Primary);
  EXPECT_EQ(all[2].Y, 56);
  EXPECT_EQ(all[2].Height, 768);

  const struct {
    const char* What;
    size_t Bytes;
    uint32_t Count;
    size_t Want;
  } cases[] = {
      {"fewer counted than sent", body.size(), 2, 2},
      {"more counted than sent", body.size(), 9, 3},
      {"the last one's outputs cut short", body.size() - 4, 3, 2},
      {"the last one's info cut short", body.size() - 4 - 20, 3, 2},
      {"the first one's outputs cut short", 24 + 4, 3, 0},
      {"an empty body", 0, 3, 0},
  };
  for (const auto& c : cases)
    EXPECT_EQ(ParseMonitors(std::span(body.data(), c.Bytes), c.Count).size(), c.Want) << c.What;
}

}  // namespace
