// The bus-free half of the StatusNotifierItem icon: strings fit for the bus, the
// icon's pixmaps, and the menu's ids and revisions.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "os/freedesktop/SniModel.h"

namespace {

using os::freedesktop::sni::IconPixmaps;
using os::freedesktop::sni::Label;
using os::freedesktop::sni::MenuKeys;
using os::freedesktop::sni::MenuModel;
using os::freedesktop::sni::ValidUtf8;

TEST(SniModel, ValidUtf8KeepsGoodTextAndReplacesEveryBadByte) {
  const std::string fffd = "\xEF\xBF\xBD";
  const struct {
    std::string in, want;
  } cases[] = {
      {"Показать", "Показать"},
      {"a\xF0\x9F\x98\x80z", "a\xF0\x9F\x98\x80z"},     // four bytes
      {std::string("a\0b", 3), "ab"},                   // NUL is not allowed on the bus
      {"\xC0\xAF", fffd + fffd},                        // overlong '/'
      {"\xE0\x80\xAF", fffd + fffd + fffd},             // overlong, three bytes
      {"\xED\xA0\x80", fffd + fffd + fffd},             // a surrogate
      {"\xF4\x90\x80\x80", fffd + fffd + fffd + fffd},  // past U+10FFFF
      {"\xD0", fffd},                                   // cut short at the end
      {"\xD0z", fffd + "z"},                            // cut short before ASCII
      {"\x80x", fffd + "x"},                            // a lone continuation byte
      {"\xFF", fffd},
  };
  for (const auto& c : cases) EXPECT_EQ(ValidUtf8(c.in), c.want) << c.in;
}

TEST(SniModel, PixmapsAreArgbInNetworkOrderWithCrispEnlargements) {
  // 2x1 with a stride of 3: the third pixel of the row must not be read.
  const uint32_t px[] = {0x80112233, 0xFF445566, 0xDEADBEEF};
  const auto maps = IconPixmaps({px, 2, 1, 3}, 4);
  ASSERT_EQ(maps.size(), 2u);  // 2x1 and 4x2; 6x3 is past the limit
  EXPECT_EQ(maps[0].Width, 2);
  EXPECT_EQ(maps[0].Height, 1);
  EXPECT_EQ(maps[0].Bytes, (std::vector<uint8_t>{0x80, 0x11, 0x22, 0x33, 0xFF, 0x44, 0x55, 0x66}));
  EXPECT_EQ(maps[1].Width, 4);
  EXPECT_EQ(maps[1].Height, 2);
  const std::vector<uint8_t> row{0x80, 0x11, 0x22, 0x33, 0x80, 0x11, 0x22, 0x33,
                                 0xFF, 0x44, 0x55, 0x66, 0xFF, 0x44, 0x55, 0x66};
  std::vector<uint8_t> both = row;
  both.insert(both.end(), row.begin(), row.end());
  EXPECT_EQ(maps[1].Bytes, both);

  EXPECT_TRUE(IconPixmaps({nullptr, 16, 16, 16}).empty());
  EXPECT_TRUE(IconPixmaps({px, 0, 1, 1}).empty());
  // An image larger than the limit still gives itself.
  EXPECT_EQ(IconPixmaps({px, 2, 1, 3}, 1).size(), 1u);
}

TEST(SniModel, PixmapsMadeForEachTraySizeWhereTheImageCanBeMadeForIt) {
  const uint32_t px[] = {0xFF010203};
  // Each size's pixels carry the size, so a pixmap tells which size it was made for.
  const auto sized = [](int size) {
    return std::vector<uint32_t>(size_t(size) * size_t(size), uint32_t(size));
  };
  const auto maps = IconPixmaps({px, 1, 1, 1}, sized);
  ASSERT_EQ(maps.size(), 5u);
  const int sizes[] = {16, 22, 24, 32, 48};
  for (size_t i = 0; i < maps.size(); ++i) {
    EXPECT_EQ(maps[i].Width, sizes[i]);
    EXPECT_EQ(maps[i].Height, sizes[i]);
    ASSERT_EQ(maps[i].Bytes.size(), size_t(sizes[i]) * size_t(sizes[i]) * 4);
    EXPECT_EQ(maps[i].Bytes[3], sizes[i]);  // network order: A, R, G, B
    EXPECT_EQ(maps[i].Bytes[0], 0);
  }
  // A size it can't make (or makes wrong) is left out; with none, the image as before.
  const auto some = IconPixmaps({px, 1, 1, 1}, [&](int size) {
    return size == 22 ? sized(size) : size == 24 ? std::vector<uint32_t>(7) : std::vector<uint32_t>{};
  });
  ASSERT_EQ(some.size(), 1u);
  EXPECT_EQ(some[0].Width, 22);
  const auto none = IconPixmaps({px, 1, 1, 1}, [](int) { return std::vector<uint32_t>{}; });
  EXPECT_EQ(none, IconPixmaps({px, 1, 1, 1}));
  EXPECT_EQ(IconPixmaps({px, 1, 1, 1}, nullptr), IconPixmaps({px, 1, 1, 1}));
}

TEST(SniModel, MenuIdsAreTheItemsOwnAndOnlySelectableItemsCanBeChosen) {
  const std::vector<os::MenuItem> items{
      {"Показать", true, false, 40}, {"Спрятать", true, false, 41},
      {"-", true, false, 44},        {"Выход", true, false, 42},
      {"Off", false, false, 43},     {"No id", true, false, 0},  // can't be named: left out
      {"Twice", true, false, 40}};                               // takes another's id: left out
  MenuModel m;
  EXPECT_FALSE(m.Built());
  const uint32_t first = m.Revision();
  EXPECT_TRUE(m.Update(items));
  EXPECT_TRUE(m.Built());
  EXPECT_GT(m.Revision(), first);
  EXPECT_EQ(m.Items().size(), 5u);
  const struct {
    int32_t id;
    bool choosable;
    bool known;
  } cases[] = {{0, false, true},  {40, true, true},   {41, true, true},  {44, false, true},  // the separator
               {42, true, true},  {43, false, true},                                         // disabled
               {1, false, false}, {-1, false, false}, {45, false, false}};
  for (const auto& c : cases) {
    EXPECT_EQ(m.Choosable(c.id), c.choosable) << c.id;
    EXPECT_EQ(m.Known(c.id), c.known) << c.id;
  }
  EXPECT_EQ(m.Find(42)->Caption, "Выход");
}

TEST(SniModel, PropertyNamesBecomeOneMaskWhateverTheirNumber) {
  EXPECT_EQ(MenuKeys({}), os::freedesktop::sni::kAllMenuKeys);
  std::vector<std::string> many(20000, "icon-name");
  many.push_back("label");
  many.push_back("enabled");
  EXPECT_EQ(MenuKeys(many), unsigned(os::freedesktop::sni::KeyLabel | os::freedesktop::sni::KeyEnabled));
}

TEST(SniModel, MenuRevisionChangesOnlyWithTheItems) {
  MenuModel m;
  std::vector<os::MenuItem> items{{"Show", true, false, 1}, {"Exit", true, false, 2}};
  m.Update(items);
  const uint32_t r = m.Revision();
  EXPECT_FALSE(m.Update(items));
  EXPECT_EQ(m.Revision(), r);
  EXPECT_TRUE(m.Same(items));

  for (auto change : {+[](std::vector<os::MenuItem>& v) { v[0].Caption = "Shown"; },
                      +[](std::vector<os::MenuItem>& v) { v[1].Enabled = false; },
                      +[](std::vector<os::MenuItem>& v) { v[1].Default = true; },
                      +[](std::vector<os::MenuItem>& v) { v[1].Id = 3; },
                      +[](std::vector<os::MenuItem>& v) { v.pop_back(); }}) {
    std::vector<os::MenuItem> other = items;
    change(other);
    EXPECT_FALSE(m.Same(other));
    MenuModel copy = m;
    EXPECT_TRUE(copy.Update(other));
    EXPECT_EQ(copy.Revision(), r + 1);
  }
}

TEST(SniModel, LabelsDoubleUnderscoresSoTheyAreNotMnemonics) {
  EXPECT_EQ(Label("Выход"), "Выход");
  EXPECT_EQ(Label("a_b__c"), "a__b____c");
  EXPECT_EQ(Label(""), "");
}

}  // namespace
