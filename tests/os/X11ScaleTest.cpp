// The screen's scale on X11 from what desktops put on the server (the XSETTINGS
// manager's property, the root's resource database), and the conversions between
// the device pixels X works in and the coordinate units of the class library.
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "os/x11/DeviceUnits.h"
#include "os/x11/XSettings.h"

namespace {

namespace x11 = os::x11;
using Bytes = std::vector<uint8_t>;

// An _XSETTINGS_SETTINGS property, written in either byte order.
class Property {
 public:
  // Order byte 1 or 'B' writes most significant byte first; any other value, including 0 and 'l',
  // writes least significant first. The header is the order byte, three zero bytes, the serial and
  // count. count is written as given, so a case can claim more settings than follow.
  explicit Property(uint8_t order, uint32_t count) : msb_(order == 1 || order == 'B') {
    bytes_ = {order, 0, 0, 0};
    U32(7);  // the serial
    U32(count);
  }
  // Type 0, then the value's bits as a uint32, so -1 is written as all ones.
  Property& Integer(const std::string& name, int32_t v) {
    Head(0, name);
    return U32(static_cast<uint32_t>(v));
  }
  // Type 1, then the length and the text padded to 4 bytes.
  Property& String(const std::string& name, const std::string& v) {
    Head(1, name);
    U32(static_cast<uint32_t>(v.size()));
    return Text(v);
  }
  // Type 2, then four 16-bit values in the order red, green, blue, alpha.
  Property& Colour(const std::string& name, uint16_t r, uint16_t g, uint16_t b, uint16_t a) {
    Head(2, name);
    for (uint16_t c : {r, g, b, a}) U16(c);
    return *this;
  }
  Property& U16(uint16_t v) {
    if (msb_)
      bytes_.insert(bytes_.end(), {uint8_t(v >> 8), uint8_t(v)});
    else
      bytes_.insert(bytes_.end(), {uint8_t(v), uint8_t(v >> 8)});
    return *this;
  }
  Property& U32(uint32_t v) {
    // For most significant first, i = 0 takes bits 24 to 31; otherwise it takes bits 0 to 7.
    for (int i = 0; i < 4; ++i) bytes_.push_back(uint8_t(v >> (8 * (msb_ ? 3 - i : i))));
    return *this;
  }
  Property& Text(const std::string& s) {
    bytes_.insert(bytes_.end(), s.begin(), s.end());
    // (4 - n % 4) % 4 pads 13 bytes with 3 and 7 with 1. The outer % 4 makes 12 take 0, not 4.
    bytes_.resize(bytes_.size() + (4 - s.size() % 4) % 4, 0);
    return *this;
  }
  // Every setting starts with a type byte, a zero byte, the name's length, the name padded to 4
  // bytes and its own serial. It is public so a case can write a header of an unknown type.
  Property& Head(uint8_t type, const std::string& name) {
    bytes_.insert(bytes_.end(), {type, 0});
    U16(static_cast<uint16_t>(name.size()));
    Text(name);
    return U32(3);  // the serial of its last change
  }
  const Bytes& Get() const { return bytes_; }

 private:
  bool msb_;
  Bytes bytes_;
};

// One setting of each type; the string's 13 bytes make its padding count.
Bytes ThreeSettings(uint8_t order) {
  return Property(order, 3)
      .Integer("Xft/DPI", 196608)
      .String("Net/ThemeName", "Adwaita")  // 13 bytes: 3 of padding
      .Colour("Gtk/Col", 0x1234, 0x5678, 0x9abc, 0xffff)
      .Get();
}

TEST(X11Scale, XSettingsOfEitherByteOrderAndEveryType) {
  for (uint8_t order : {uint8_t(0), uint8_t(1), uint8_t('l'), uint8_t('B')}) {
    SCOPED_TRACE(int(order));
    std::string fault;
    const auto got = x11::ParseXSettings(ThreeSettings(order), &fault);
    ASSERT_TRUE(got) << fault;
    ASSERT_EQ(got->size(), 3u);
    EXPECT_EQ((*got)[0].Name, "Xft/DPI");
    EXPECT_EQ((*got)[0].Type, x11::XSetting::Integer);
    EXPECT_EQ((*got)[0].Int, 196608);
    EXPECT_EQ((*got)[1].Name, "Net/ThemeName");
    EXPECT_EQ((*got)[1].Type, x11::XSetting::String);
    EXPECT_EQ((*got)[1].Text, "Adwaita");
    EXPECT_EQ((*got)[2].Type, x11::XSetting::Colour);
    EXPECT_EQ((*got)[2].Rgba[0], 0x1234);
    EXPECT_EQ((*got)[2].Rgba[1], 0x5678);
    EXPECT_EQ((*got)[2].Rgba[2], 0x9abc);
    EXPECT_EQ((*got)[2].Rgba[3], 0xffff);
    EXPECT_EQ(x11::ScaleOfXSettings(ThreeSettings(order)), 2.0);
  }
  // Names of every padding (4, 5, 7 bytes), an empty string, bytes after the last one.
  Bytes more = Property(0, 4)
                   .String("Abcd", "")
                   .Integer("Abcde", -1)
                   .String("Abcdefg", "xyzzy")
                   .Integer("Xft/DPI", 147456)
                   .Get();
  // Bytes after the last counted setting are ignored, not refused.
  more.insert(more.end(), {1, 2, 3});
  const auto got = x11::ParseXSettings(more);
  ASSERT_TRUE(got);
  ASSERT_EQ(got->size(), 4u);
  EXPECT_EQ((*got)[1].Int, -1);
  EXPECT_EQ((*got)[2].Text, "xyzzy");
  // 147456 / 98304 is 1.5.
  EXPECT_EQ(x11::ScaleOfXSettings(more), 1.5);
}

TEST(X11Scale, XSettingsThatLieOrEndTooSoonAreRefused) {
  // Every proper prefix, from 0 bytes up to one short of the whole, must be refused.
  const Bytes whole = ThreeSettings(0);
  // Every byte counts: each shorter part of the property is refused.
  for (size_t n = 0; n < whole.size(); ++n)
    EXPECT_FALSE(x11::ParseXSettings(Bytes(whole.begin(), whole.begin() + ptrdiff_t(n)))) << n << " bytes";
  // The name case writes its header by hand: U16(0) gives type 0 and its zero byte, then 0xffff is
  // given as the name's length.
  const struct {
    const char* What;
    Bytes Property;
  } cases[] = {
      {"an unknown byte order",
       [] {
         Bytes b = ThreeSettings(0);
         b[0] = 2;
         return b;
       }()},
      {"a count far beyond the bytes", Property(0, 0xffffffff).Integer("Xft/DPI", 98304).Get()},
      {"one setting more than there are", Property(1, 2).Integer("Xft/DPI", 98304).Get()},
      {"an unknown type", Property(0, 1).Head(3, "Xft/DPI").U32(98304).Get()},
      {"a name longer than the bytes", Property(0, 1).U16(0).U16(0xffff).Text("Xft/DPI").U32(0).U32(0).Get()},
      {"a string longer than the bytes", Property(1, 1).Head(1, "S").U32(0xffffffff).Text("abc").Get()},
      {"a string that passes the end by its padding", Property(0, 1).Head(1, "S").U32(5).U32(0).U16(0).Get()},
      {"a colour cut short", Property(0, 1).Head(2, "C").U16(1).U16(2).U16(3).Get()},
  };
  // Each must come back empty with a non-empty fault, and ScaleOfXSettings gives no scale rather
  // than one read from part of the list.
  for (const auto& c : cases) {
    std::string fault;
    EXPECT_FALSE(x11::ParseXSettings(c.Property, &fault)) << c.What;
    EXPECT_FALSE(fault.empty()) << c.What;
    EXPECT_EQ(x11::ScaleOfXSettings(c.Property), std::nullopt) << c.What;
  }
}

// The scale is Xft/DPI / 98304: 73728 gives 0.75, and 16 is taken but one more is refused. Neither
// 0 nor -1 gives a scale, a string of the right name is not read, and other names are ignored.
TEST(X11Scale, TheScaleOfXftDpi) {
  const struct {
    Bytes Property;
    std::optional<double> Scale;
  } cases[] = {
      {Property(0, 1).Integer("Xft/DPI", 98304).Get(), 1.0},
      {Property(0, 1).Integer("Xft/DPI", 73728).Get(), 0.75},
      {Property(0, 1).Integer("Xft/DPI", 16 * 96 * 1024).Get(), 16.0},
      {Property(0, 1).Integer("Xft/DPI", 16 * 96 * 1024 + 1).Get(), std::nullopt},
      {Property(0, 1).Integer("Xft/DPI", 0).Get(), std::nullopt},
      {Property(0, 1).Integer("Xft/DPI", -1).Get(), std::nullopt},  // the toolkits' "default"
      {Property(0, 1).String("Xft/DPI", "196608").Get(), std::nullopt},
      {Property(0, 1).Integer("Xft/Hinting", 1).Get(), std::nullopt},
      {Property(0, 0).Get(), std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(x11::ScaleOfXSettings(c.Property), c.Scale);
}

TEST(X11Scale, XftDpiInTheResourceDatabase) {
  const struct {
    const char* Text;
    std::optional<double> Dpi, Scale;
  } cases[] = {
      {"Xft.dpi:\t192\n", 192, 2},
      {"Xft.antialias:\t1\nXft.dpi:\t144\nXft.hinting:\t1\n", 144, 1.5},
      {"Xft.dpi: 120.5", 120.5, 120.5 / 96},
      {"  Xft.dpi :\t96\r\n", 96, 1},
      {"Xft.dpi:\t96\nXft.dpi:\t192\n", 192, 2},  // merged later: the last one
      {"Xft.dpi:\t192\nXft.dpi:\tmany\n", std::nullopt, std::nullopt},
      {"", std::nullopt, std::nullopt},
      {"*dpi:\t192\n", std::nullopt, std::nullopt},
      {"Xft.dpix:\t192\nxft.dpi:\t192\n", std::nullopt, std::nullopt},
      {"Xft.dpi:\n", std::nullopt, std::nullopt},
      {"Xft.dpi:\t192px\n", std::nullopt, std::nullopt},
      {"Xft.dpi:\t0\n", 0, std::nullopt},
      {"Xft.dpi:\t-96\n", -96, std::nullopt},
      {"Xft.dpi:\t1537\n", 1537, std::nullopt},
      {"Xft.dpi:\tnan\n", std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    const auto dpi = x11::ResourceDpi(c.Text);
    // Presence is compared first, and values only when both exist, so a nullopt case never
    // dereferences.
    EXPECT_EQ(dpi.has_value(), c.Dpi.has_value()) << c.Text;
    if (dpi && c.Dpi) {
      EXPECT_EQ(*dpi, *c.Dpi) << c.Text;
    }
    EXPECT_EQ(x11::ScaleOfResources(c.Text), c.Scale) << c.Text;
  }
}

// A unit covers the device pixels from ToDevice(u) up to ToDevice(u + 1): a device
// pixel goes back to the unit that covers it, a unit's position to itself.
TEST(X11Scale, DevicePixelsGoBackToTheUnitsThatCoverThem) {
  // The scales include ones below 1, where one device pixel can stand for several units.
  for (double s : {1.0, 1.25, 1.5, 1.75, 2.0, 3.0, 0.75, 0.5}) {
    SCOPED_TRACE(s);
    for (int d = -100; d <= 3000; ++d) {
      // UnitAt(d) is the unit whose span from ToDevice(u) up to ToDevice(u + 1) holds d.
      const int u = x11::UnitAt(d, s);
      ASSERT_LE(os::ToDevice(u, s), d) << d;
      ASSERT_GT(os::ToDevice(u + 1, s), d) << d;
      // UnitFrom(d) is the first unit that starts at or after d.
      const int from = x11::UnitFrom(d, s);
      ASSERT_GE(os::ToDevice(from, s), d) << d;
      ASSERT_LT(os::ToDevice(from - 1, s), d) << d;
    }
    // The round trip holds only from 1 up: below 1 there are fewer device pixels than units over a
    // range, so some units share a pixel and only one of them comes back.
    if (s >= 1) {
      for (int u = -100; u <= 2000; ++u) ASSERT_EQ(x11::UnitAt(os::ToDevice(u, s), s), u) << u;
    }
  }
  // floor(1 / 1.25) would be 0, where unit 1 is painted on device pixel 1.
  EXPECT_EQ(x11::UnitAt(1, 1.25), 1);
}

TEST(X11Scale, RectsInUnitsAndDevicePixels) {
  // The designed place at 2 and 1.5, as the window goes on the screen.
  const os::Rect form{323, 282, 323 + 402, 282 + 304};
  // Each edge is converted on its own: at 1.5, 323 becomes 484.5 and goes to 485, and 725 becomes
  // 1087.5 and goes to 1088.
  EXPECT_EQ(x11::DeviceOf(form, 2), (os::Rect{646, 564, 646 + 804, 564 + 608}));
  EXPECT_EQ(x11::DeviceOf(form, 1.5), (os::Rect{485, 423, 485 + 603, 423 + 456}));
  EXPECT_EQ(x11::DeviceOf(form, 1), form);
  // A 2560 x 2048 screen: the units wholly on it.
  EXPECT_EQ(x11::UnitsWithin({0, 0, 2560, 2048}, 2), (os::Rect{0, 0, 1280, 1024}));
  // Only units wholly on the screen count: 2560 / 1.5 is 1706.67, so the right edge drops to 1706.
  EXPECT_EQ(x11::UnitsWithin({0, 0, 2560, 2048}, 1.5), (os::Rect{0, 0, 1706, 1365}));
  // The left edge rises to 1 because unit 0 starts at pixel 0, before 1. The bottom drops from
  // 666.67 to 666.
  EXPECT_EQ(x11::UnitsWithin({1, 24, 1281, 1000}, 1.5), (os::Rect{1, 16, 854, 666}));
  // An exposed part: every unit that has a pixel in it is painted again.
  EXPECT_EQ(x11::UnitsAround({1, 1, 3, 4}, 2), (os::Rect{0, 0, 2, 2}));
  EXPECT_EQ(x11::UnitsAround({2, 2, 4, 4}, 2), (os::Rect{1, 1, 2, 2}));
  EXPECT_EQ(x11::UnitsAround({0, 0, 1, 1}, 1.5), (os::Rect{0, 0, 1, 1}));
  // For each rect, the units around it must start at or before its edges and end at or after them.
  // The units within must start at or after its left edge and end at or before its right edge.
  for (double s : {1.0, 1.25, 1.5, 2.0}) {
    for (const os::Rect r : {os::Rect{0, 0, 1, 1}, os::Rect{3, 5, 17, 9}, os::Rect{-7, 11, 101, 12}}) {
      const os::Rect around = x11::UnitsAround(r, s);
      EXPECT_LE(os::ToDevice(around.Left, s), r.Left);
      EXPECT_LE(os::ToDevice(around.Top, s), r.Top);
      EXPECT_GE(os::ToDevice(around.Right, s), r.Right);
      EXPECT_GE(os::ToDevice(around.Bottom, s), r.Bottom);
      const os::Rect within = x11::UnitsWithin(r, s);
      EXPECT_GE(os::ToDevice(within.Left, s), r.Left);
      EXPECT_LE(os::ToDevice(within.Right, s), r.Right);
    }
  }
}

}  // namespace
