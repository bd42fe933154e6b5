/*
 * Checks the colour, charset, font, pen and brush layer of ui/Graphics.h against fixed values.
 * TColor values keep red in the low byte, and values with 0x80000000 set are system colours that
 * ColorToRGB resolves through a fixed scheme. ColorToPixel then swaps red and blue for the bitmap.
 * Name and string conversions are round-tripped. TFont, TPen and TBrush are checked for defaults,
 * change notification and Assign. The published property table, which the form stream reads and
 * writes through TPropInfo, is checked as well.
 */
#include <gtest/gtest.h>

#include "ui/Graphics.h"

namespace {

// System colours carry the top bit with their index in the low bits, and clNone lies outside both
// the RGB and the system range.
TEST(Color, NamedValuesHoldRedInTheLowByte) {
  EXPECT_EQ(clRed, 0x0000FF);
  EXPECT_EQ(clLime, 0x00FF00);
  EXPECT_EQ(clBlue, 0xFF0000);
  EXPECT_EQ(clGray, 0x808080);
  EXPECT_EQ(clNone, 0x1FFFFFFF);
  EXPECT_EQ(uint32_t(clBtnFace), 0x8000000Fu);
  EXPECT_EQ(uint32_t(clWindowText), 0x80000008u);
  EXPECT_EQ(uint32_t(clActiveCaption), 0x80000002u);
}

TEST(Color, SystemColoursTakeTheClassicScheme) {
  const std::pair<TColor, TColor> cases[] = {
      {clBtnFace, 0xC0C0C0},    {clBtnShadow, 0x808080},     {clBtnHighlight, 0xFFFFFF},
      {clWindow, 0xFFFFFF},     {clWindowText, 0x000000},    {clActiveCaption, 0x800000},
      {clHighlight, 0x800000},  {clHighlightText, 0xFFFFFF}, {clInfoBk, 0xE1FFFF},
      {clBackground, 0x808000}, {clGrayText, 0x808080},      {cl3DDkShadow, 0x000000},
  };
  // Expected values use the same red-in-the-low-byte order, so 0x800000 for clActiveCaption has
  // 0x80 in the blue byte.
  for (auto [sys, rgb] : cases) EXPECT_EQ(ColorToRGB(sys), rgb) << std::hex << sys;
  // An index past the scheme resolves to 0 (black) instead of failing.
  EXPECT_EQ(ColorToRGB(SystemColor(200)), 0);  // no such system colour
  EXPECT_EQ(ColorToRGB(clBlue), clBlue);
  // clNone resolves to white, not to its own bit pattern.
  EXPECT_EQ(ColorToRGB(clNone), 0xFFFFFF);
}

TEST(Color, PixelsSwapRedAndBlue) {
  // ColorToPixel gives 0xRRGGBB: 0x123456 has red 0x56, green 0x34 and blue 0x12, so it becomes
  // 0x563412. System colours are resolved first, so clBtnFace gives its grey.
  EXPECT_EQ(ColorToPixel(clRed), 0xFF0000u);
  EXPECT_EQ(ColorToPixel(clBlue), 0x0000FFu);
  EXPECT_EQ(ColorToPixel(0x123456), 0x563412u);
  EXPECT_EQ(ColorToPixel(clBtnFace), 0xC0C0C0u);
  EXPECT_EQ(PixelToColor(0x563412), 0x123456);
}

TEST(Color, IdentsRoundTripCaseInsensitively) {
  const char* names[] = {
      "clBlack",         "clMaroon",    "clGreen",  "clOlive",      "clNavy",    "clPurple",   "clTeal",
      "clGray",          "clSilver",    "clRed",    "clLime",       "clYellow",  "clBlue",     "clFuchsia",
      "clAqua",          "clWhite",     "clNone",   "clDefault",    "clBtnFace", "clWindow",   "clWindowText",
      "clActiveCaption", "clHighlight", "clInfoBk", "cl3DDkShadow", "clMenuBar", "clScrollBar"};
  // Each name must map to a colour and back to exactly the same spelling.
  for (const char* name : names) {
    TColor c;
    ASSERT_TRUE(IdentToColor(name, c)) << name;
    std::string back;
    ASSERT_TRUE(ColorToIdent(c, back)) << name;
    EXPECT_EQ(back, name);
  }
  TColor c;
  // Lookup ignores case, but the reverse direction gives the canonical mixed-case name.
  ASSERT_TRUE(IdentToColor("CLBTNFACE", c));
  EXPECT_EQ(c, clBtnFace);
  EXPECT_FALSE(IdentToColor("clChartreuse", c));
  std::string s;
  // A plain RGB value with no name has no ident, which is why ColorToString falls back to hex for
  // it.
  EXPECT_FALSE(ColorToIdent(0x123456, s));
  // clLtGray and clSilver share a value, and the reverse lookup answers with the clSilver
  // spelling.
  ASSERT_TRUE(ColorToIdent(clLtGray, s));
  EXPECT_EQ(s, "clSilver");
}

TEST(Color, StringsAreNamesOrNumbers) {
  EXPECT_EQ(ColorToString(clBlue), "clBlue");
  // Unnamed colours print as '$' plus eight hex digits covering all 32 bits, so system colours
  // survive the round trip: "$8000000F" reads back as clBtnFace.
  EXPECT_EQ(ColorToString(0x123456), "$00123456");
  EXPECT_EQ(StringToColor("clBtnFace"), clBtnFace);
  EXPECT_EQ(StringToColor("$00123456"), 0x123456);
  EXPECT_EQ(StringToColor("$8000000F"), clBtnFace);
  // Decimal text is a number too: 255 is 0x0000FF, which is clRed, and "-1" gives -1.
  EXPECT_EQ(StringToColor("255"), clRed);
  EXPECT_EQ(StringToColor("-1"), -1);
  // Empty text, a bare '$' or '-', unknown names, nine hex digits and trailing junk each throw
  // Exception instead of yielding a default.
  for (const char* bad : {"", "$", "blue", "$123456789", "12x", "-"})
    EXPECT_THROW(StringToColor(bad), Exception) << bad;
}

TEST(Charset, IdentsForTheNamedSets) {
  std::string s;
  ASSERT_TRUE(CharsetToIdent(DEFAULT_CHARSET, s));
  EXPECT_EQ(s, "DEFAULT_CHARSET");
  // Charsets are named by numeric value: 204 is RUSSIAN_CHARSET, while 3 has no name and is
  // refused.
  ASSERT_TRUE(CharsetToIdent(204, s));
  EXPECT_EQ(s, "RUSSIAN_CHARSET");
  int64_t v;
  // Charset names match case-insensitively, as the lower-case spelling shows.
  ASSERT_TRUE(IdentToCharset("ansi_charset", v));
  EXPECT_EQ(v, ANSI_CHARSET);
  EXPECT_FALSE(CharsetToIdent(3, s));
  EXPECT_FALSE(IdentToCharset("KLINGON_CHARSET", v));
}

TEST(Font, Defaults) {
  TFont f;
  EXPECT_EQ(f.Charset(), DEFAULT_CHARSET);
  EXPECT_EQ(f.Color(), clWindowText);
  // A negative height is a character height in pixels; -11 at 96 pixels per inch is the 8-point
  // size checked below.
  EXPECT_EQ(f.Height(), -11);
  EXPECT_EQ(f.Name(), "MS Sans Serif");
  EXPECT_TRUE(f.Style().Empty());
  EXPECT_EQ(f.Size(), 8);
  EXPECT_EQ(f.PixelsPerInch(), 96);
}

TEST(Font, SizeFollowsHeightAtPixelsPerInch) {
  struct Case {
    int Height, Size;
  };
  // The pairs match Size = round(-Height * 72 / PixelsPerInch): -11 gives 8.25, which rounds to 8,
  // and -13 gives 9.75, which rounds to 10. A positive height flips the sign, so 13 gives -10.
  for (Case c : {Case{-11, 8}, Case{-13, 10}, Case{-16, 12}, Case{-12, 9}, Case{-24, 18}, Case{13, -10}}) {
    TFont f;
    f.SetHeight(c.Height);
    EXPECT_EQ(f.Size(), c.Size) << c.Height;
  }
  // The reverse is Height = -round(Size * PixelsPerInch / 72): 8 gives 10.67, so -11, and 11 gives
  // 14.67, so -15.
  for (Case c : {Case{-11, 8}, Case{-13, 10}, Case{-16, 12}, Case{-12, 9}, Case{-15, 11}}) {
    TFont f;
    f.SetSize(c.Size);
    EXPECT_EQ(f.Height(), c.Height) << c.Size;
  }
  TFont f;
  // At 120 ppi, 8 * 120 / 72 = 13.33, so the height is -13.
  f.SetPixelsPerInch(120);
  f.SetSize(8);
  EXPECT_EQ(f.Height(), -13);
}

TEST(Font, OnChangeFiresOncePerRealChange) {
  TFont f;
  std::vector<TObject*> senders;
  f.OnChange.Fn = [&](TObject* s) { senders.push_back(s); };
  // Only four calls here change state: the first SetColor, SetName, SetStyle and SetCharset. The
  // repeated colour and the height and size the font already has fire nothing.
  f.SetColor(clRed);
  f.SetColor(clRed);
  f.SetHeight(-11);
  f.SetName("Arial");
  f.SetStyle({fsBold});
  f.SetCharset(RUSSIAN_CHARSET);
  f.SetSize(8);
  ASSERT_EQ(senders.size(), 4u);
  // OnChange receives the font itself as sender.
  EXPECT_EQ(senders[0], &f);
}

TEST(Font, AssignCopiesEverythingAndNotifiesOnce) {
  TFont a;
  a.SetCharset(RUSSIAN_CHARSET);
  a.SetColor(clBlue);
  a.SetHeight(-20);
  a.SetName("Tahoma");
  a.SetStyle({fsItalic, fsUnderline});
  TFont b;
  int changes = 0;
  b.OnChange.Fn = [&](TObject*) { ++changes; };
  // Assign copies every stored field yet fires OnChange once for the whole copy.
  b.Assign(&a);
  EXPECT_EQ(changes, 1);
  EXPECT_EQ(b.Charset(), RUSSIAN_CHARSET);
  EXPECT_EQ(b.Color(), clBlue);
  EXPECT_EQ(b.Height(), -20);
  EXPECT_EQ(b.Name(), "Tahoma");
  EXPECT_EQ(b.Style(), (TFontStyles{fsItalic, fsUnderline}));
  TPen pen;
  // A source of another class throws Exception instead of copying part of it.
  EXPECT_THROW(b.Assign(&pen), Exception);
}

TEST(Font, SpecCarriesNameHeightAndStyleBits) {
  TFont f;
  f.SetStyle(TFontStyles{fsBold} + fsStrikeOut);
  const os::FontSpec s = f.Spec();
  EXPECT_EQ(s.Name, "MS Sans Serif");
  EXPECT_EQ(s.Height, -11);
  // Spec's style is the os flag mask, the same value that Bits() returns for the style set.
  EXPECT_EQ(s.Style, unsigned(os::Bold | os::StrikeOut));
  EXPECT_EQ((f.Style() - fsBold).Bits(), unsigned(os::StrikeOut));
}

TEST(Font, PublishesItsPropertiesForTheFormStream) {
  std::vector<std::string> names;
  // Size is derived from Height and marked NeverStored, so only these five reach the stream.
  for (const TPropInfo* p : TFont::StaticClass().AllProps())
    if (!p->NeverStored) names.push_back(p->Name);
  EXPECT_EQ(names, (std::vector<std::string>{"Charset", "Color", "Height", "Name", "Style"}));

  TFont f;
  f.SetStyle({fsBold, fsUnderline});
  const TPropInfo* style = TFont::StaticClass().FindProp("Style");
  ASSERT_NE(style, nullptr);
  EXPECT_EQ(style->Names, kFontStyleNames);
  // The style set reads and writes as a bitmask in kFontStyleNames order: {fsBold, fsUnderline} is
  // 0b101, and 0b10 alone is fsItalic.
  EXPECT_EQ(style->GetOrd(f), 0b101);
  style->SetOrd(f, 0b10);
  EXPECT_EQ(f.Style(), TFontStyles{fsItalic});

  std::string ident;
  const TPropInfo* color = TFont::StaticClass().FindProp("Color");
  // Color and Charset carry ident converters, so the stream writes names, and DEFAULT_CHARSET
  // reads back as 1.
  ASSERT_TRUE(color->IntToIdent(clWindowText, ident));
  EXPECT_EQ(ident, "clWindowText");
  const TPropInfo* charset = TFont::StaticClass().FindProp("Charset");
  int64_t v;
  ASSERT_TRUE(charset->IdentToInt("DEFAULT_CHARSET", v));
  EXPECT_EQ(v, 1);
  EXPECT_TRUE(TFont::StaticClass().FindProp("Size")->NeverStored);
}

// Properties bound by member pointer reach the object through its setter, and a
// property asked for a value of another kind refuses instead of calling anything.
TEST(Font, PropertyAccessByKind) {
  TFont f;
  const TPropInfo* name = TFont::StaticClass().FindProp("Name");
  const TPropInfo* height = TFont::StaticClass().FindProp("Height");
  ASSERT_TRUE(name && height);
  name->SetStr(f, "Serif");
  EXPECT_EQ(f.Name(), "Serif");
  EXPECT_EQ(name->GetStr(f), "Serif");
  // Height is an ordinal property, and negative values pass through unchanged.
  height->SetOrd(f, -13);
  EXPECT_EQ(f.Height(), -13);
  EXPECT_THROW(name->GetOrd(f), Exception);
  EXPECT_THROW(height->SetStr(f, "x"), Exception);
  EXPECT_THROW(height->GetObj(f), Exception);
  EXPECT_THROW(name->SetMethod(f, std::any()), Exception);
}

TEST(PenBrush, DefaultsAndAssign) {
  TPen p;
  EXPECT_EQ(p.Color(), clBlack);
  EXPECT_EQ(p.Width(), 1);
  EXPECT_EQ(p.Style(), psSolid);
  TBrush b;
  EXPECT_EQ(b.Color(), clWhite);
  EXPECT_EQ(b.Style(), bsSolid);

  TPen q;
  q.SetColor(clRed);
  q.SetWidth(3);
  q.SetStyle(psClear);
  // Pen Assign copies colour, width and style together.
  p.Assign(&q);
  EXPECT_EQ(p.Color(), clRed);
  EXPECT_EQ(p.Width(), 3);
  EXPECT_EQ(p.Style(), psClear);

  TBrush c;
  // A system colour is stored as given; the brush keeps clBtnFace rather than its grey.
  c.SetColor(clBtnFace);
  c.SetStyle(bsClear);
  int changes = 0;
  b.OnChange.Fn = [&](TObject*) { ++changes; };
  b.Assign(&c);
  EXPECT_EQ(b.Color(), clBtnFace);
  EXPECT_EQ(b.Style(), bsClear);
  // As with TFont, a brush's Assign notifies once, and a pen as source throws.
  EXPECT_EQ(changes, 1);
  EXPECT_THROW(b.Assign(&p), Exception);
}

}  // namespace
