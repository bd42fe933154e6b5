// hemirender: synthesises one hemisphere button from Name=Value settings and
// writes its three images as 24-bit BMP files, without a display.
//
//   hemirender Width=17 Height=17 BevelOuter=hbRaised FaceColor=clBlue --out DIR
//   hemirender ... --scale 2   (the images a screen of 2 device pixels per unit shows)
//
// Names are the button's published properties (and Font.Name, Font.Height, …),
// values their form-stream spellings; Glyph takes the path of a BMP file.
// Settings apply in the order given, as a form reader applies a stream, and the
// images are synthesised once at the end.
#include <charconv>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "hemisphere/Hemibtn.h"
#include "ui/Bmp.h"

namespace {

constexpr int kExitBadInput = 2;  // bad arguments or a file that cannot be read

// main prints an EUsage message followed by kUsage and returns kExitBadInput.
class EUsage : public Exception {
 public:
  using Exception::Exception;
};

// A file named on the command line that cannot be read: one line, no usage.
class EInput : public Exception {
 public:
  using Exception::Exception;
};

const char kUsage[] =
    "usage: hemirender [Name=Value ...] [--scale S] [--out DIR]\n"
    "  Name: a published property of THemisphereButton (Width, BevelOuter, FaceColor,\n"
    "        Caption, Font.Name, Glyph, ...); Value: as a form stream spells it\n"
    "        (hbRaised, clBlue, $00FF0000, True, 1.5); Glyph=path/to/file.bmp.\n"
    "  Writes ImageOut.bmp, ImageIn.bmp and ImageMask.bmp into DIR (default: .),\n"
    "  made for S device pixels per unit (default 1: the images a form stores).\n";

// Reads a decimal number, a "$" hexadecimal number as form streams spell it, or a "0x" hexadecimal
// number. The whole text must be consumed: "$FF" gives 255, and "12a" fails in base 10.
bool ParseInt(std::string_view s, int64_t& v) {
  int base = 10;
  // The size checks leave a lone "$" or "0x" to the decimal parse, where it fails.
  if (s.size() > 1 && s[0] == '$') {
    s.remove_prefix(1);
    base = 16;
  } else if (s.size() > 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) {
    s.remove_prefix(2);
    base = 16;
  }
  if (s.empty()) return false;
  const char* end = s.data() + s.size();
  const auto [p, ec] = std::from_chars(s.data(), end, v, base);
  // ec rejects text that is not a number or does not fit int64_t, and p == end rejects trailing
  // text such as "10px".
  return ec == std::errc() && p == end;
}

// Any exception from std::stod, whether there is no number or it is out of range, becomes false.
// used == size rejects trailing text, and isfinite rejects "inf" and "nan".
bool ParseFloat(const std::string& s, double& v) {
  if (s.empty()) return false;
  size_t used = 0;
  try {
    v = std::stod(s, &used);
  } catch (const std::exception&) {
    return false;
  }
  return used == s.size() && std::isfinite(v);
}

// "[fsBold,fsItalic]", "fsBold,fsItalic" or "[]".
bool ParseSet(std::string_view s, const std::vector<std::string>& names, uint64_t& bits) {
  // Brackets are stripped only when both are present; "[]" then becomes empty and gives bits 0.
  if (s.size() >= 2 && s.front() == '[' && s.back() == ']') s = s.substr(1, s.size() - 2);
  bits = 0;
  while (!s.empty()) {
    const size_t comma = s.find(',');
    std::string_view item = s.substr(0, comma);
    while (!item.empty() && item.front() == ' ') item.remove_prefix(1);
    while (!item.empty() && item.back() == ' ') item.remove_suffix(1);
    size_t i = 0;
    while (i < names.size() && !SameText(names[i], item)) ++i;
    // Element i sets bit i, so only the first 64 names can be set. With names {fsBold, fsItalic},
    // "[fsBold,fsItalic]" gives 3. An unknown name or an empty item such as the one in "a,,b"
    // fails the whole set.
    if (i == names.size() || i >= 64) return false;
    bits |= uint64_t(1) << i;
    // After the last item, with no comma left, s becomes empty and the loop ends; a trailing comma
    // is therefore accepted.
    s = comma == std::string_view::npos ? std::string_view() : s.substr(comma + 1);
  }
  return true;
}

[[noreturn]] void BadValue(const std::string& name, const std::string& value, const std::string& why) {
  throw EUsage("hemirender: " + name + "=" + value + ": " + why);
}

// Sets one property through the class's property table, as the form reader would.
void SetProperty(THemisphereButton& button, const std::string& name, const std::string& value,
                 std::vector<std::unique_ptr<TBitmap>>& keep) {
  // Walks the dotted name one part at a time: "Font.Height" finds Font on the button, moves target
  // to that object, then finds Height on it.
  TObject* target = &button;
  const TPropInfo* prop = nullptr;
  size_t start = 0;
  while (true) {
    const size_t dot = name.find('.', start);
    const std::string part = name.substr(start, dot == std::string::npos ? std::string::npos : dot - start);
    prop = target->ClassType().FindProp(part);
    if (!prop) throw EUsage("hemirender: unknown property '" + name + "'");
    if (dot == std::string::npos) break;
    // Every part before the last must be an object property that currently holds an object;
    // otherwise the name counts as unknown.
    if (prop->Kind != TPropKind::Object || !prop->GetObj(*target))
      throw EUsage("hemirender: unknown property '" + name + "'");
    target = prop->GetObj(*target);
    start = dot + 1;
  }

  switch (prop->Kind) {
    case TPropKind::Integer:
    case TPropKind::Cardinal: {
      int64_t v;
      // An identifier the property knows through IdentToInt is tried before the numeric spellings.
      if (!(prop->IdentToInt && prop->IdentToInt(value, v)) && !ParseInt(value, v))
        BadValue(name, value, "not an integer");
      // Both kinds have the lower bound INT32_MIN; the upper bound is INT32_MAX for Integer and
      // UINT32_MAX for Cardinal.
      if (v < INT32_MIN || v > (prop->Kind == TPropKind::Cardinal ? int64_t(UINT32_MAX) : int64_t(INT32_MAX)))
        BadValue(name, value, "out of range");
      prop->SetOrd(*target, v);
      break;
    }
    case TPropKind::Color: {
      TColor c;
      try {
        // StringToColor's Exception for unreadable text is turned into a usage error that names
        // the accepted spellings.
        c = StringToColor(value);
      } catch (const Exception&) {
        BadValue(name, value, "not a colour (a name such as clBlue, $00BBGGRR or a number)");
      }
      prop->SetOrd(*target, c);
      break;
    }
    case TPropKind::Boolean:
      if (SameText(value, "True"))
        prop->SetOrd(*target, 1);
      else if (SameText(value, "False"))
        prop->SetOrd(*target, 0);
      else
        BadValue(name, value, "expected True or False");
      break;
    case TPropKind::Enum: {
      size_t i = 0;
      while (i < prop->Names.size() && !SameText(prop->Names[i], value)) ++i;
      if (i == prop->Names.size()) {
        std::string all;
        for (const std::string& n : prop->Names) all += (all.empty() ? "" : ", ") + n;
        BadValue(name, value, "expected one of " + all);
      }
      prop->SetOrd(*target, static_cast<int64_t>(i));
      break;
    }
    case TPropKind::Set: {
      uint64_t bits;
      if (!ParseSet(value, prop->Names, bits)) BadValue(name, value, "not a set of the known elements");
      prop->SetOrd(*target, static_cast<int64_t>(bits));
      break;
    }
    case TPropKind::Float: {
      double v;
      if (!ParseFloat(value, v)) BadValue(name, value, "not a number");
      prop->SetFloat(*target, v);
      break;
    }
    case TPropKind::String:
      prop->SetStr(*target, value);
      break;
    case TPropKind::Object: {
      // A picture property takes a BMP file; other objects are set through their sub-properties.
      if (!dynamic_cast<TBitmap*>(prop->GetObj(*target)))
        throw EUsage("hemirender: " + name + " is set through its parts (" + name + ".Name=…)");
      // keep takes ownership of each loaded bitmap until Run returns, while the property receives
      // only its raw pointer.
      auto bitmap = std::make_unique<TBitmap>();
      try {
        bitmap->LoadFromFile(value);
      } catch (const Exception& e) {
        // A file that cannot be read becomes EInput, so main prints one line without the usage
        // text.
        throw EInput("hemirender: " + name + ": " + e.Message());
      }
      prop->SetObj(*target, bitmap.get());
      keep.push_back(std::move(bitmap));
      break;
    }
    case TPropKind::Component:
    case TPropKind::Event:
      throw EUsage("hemirender: " + name + " cannot be set from the command line");
  }
}

void WriteBmp(const TBitmap& image, const std::filesystem::path& path) {
  const std::vector<uint8_t> file =
      bmp::Encode(image.View().Pixels, image.Width(), image.Height(), image.Width(), 24);
  TMemoryStream stream(file);
  stream.SaveToFile(path.string());
}

// All arguments are parsed before the button exists, so a bad argument or --help (which returns 0)
// takes effect before any setting is applied. Name=Value pairs keep their command-line order.
int Run(int argc, char** argv) {
  std::filesystem::path out = ".";
  double scale = 1;
  std::vector<std::pair<std::string, std::string>> settings;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--help" || arg == "-h") {
      std::fputs(kUsage, stdout);
      return 0;
    }
    if (arg == "--out") {
      if (i + 1 >= argc) throw EUsage("hemirender: --out needs a directory");
      out = argv[++i];
      continue;
    }
    if (arg == "--scale") {
      if (i + 1 >= argc) throw EUsage("hemirender: --scale needs a number");
      const std::string value = argv[++i];
      if (!ParseFloat(value, scale) || scale <= 0 || scale > 16)
        throw EUsage("hemirender: --scale " + value + ": expected a number above 0, at most 16");
      continue;
    }
    const size_t eq = arg.find('=');
    // eq == 0 rejects "=x"; "Name=" passes with an empty value, which the property's kind then
    // judges.
    if (eq == std::string::npos || eq == 0)
      throw EUsage("hemirender: expected Name=Value, got '" + arg + "'");
    settings.emplace_back(arg.substr(0, eq), arg.substr(eq + 1));
  }

  RegisterHemisphereClasses();
  THemisphereButton button(nullptr);
  button.SetName("HemisphereButton1");
  std::vector<std::unique_ptr<TBitmap>> glyphs;
  // Like a form reader: nothing is synthesised while the settings go in, and the
  // order of GlyphIndex and NumGlyphs does not matter.
  button.BeginLoading();
  for (const auto& [name, value] : settings) SetProperty(button, name, value, glyphs);
  button.EndReading();
  button.Loaded();
  // The size is checked after Loaded, so the final Width and Height count whatever order they were
  // given in.
  if (button.Width() < 2 || button.Height() < 2)
    throw EUsage("hemirender: the button must be at least 2 x 2 pixels (Width=" +
                 std::to_string(button.Width()) + " Height=" + std::to_string(button.Height()) + ")");
  // These are the images at 1 device pixel per unit. For any other scale the pointers are moved to
  // the ScaledImages set, which is held by reference from the button.
  button.RebuildImages();
  const TBitmap *imageOut = &button.ImageOut(), *imageIn = &button.ImageIn(),
                *imageMask = &button.ImageMask();
  if (scale != 1) {
    const THemisphereButton::TScaledImages& scaled = button.ScaledImages(scale);
    imageOut = &scaled.Out;
    imageIn = &scaled.In;
    imageMask = &scaled.Mask;
  }

  std::error_code ec;
  // The error_code form does not throw, and an existing directory is not an error; a failure
  // becomes a plain Exception, which exits with 1.
  std::filesystem::create_directories(out, ec);
  if (ec) throw Exception("hemirender: cannot create " + out.string() + ": " + ec.message());
  WriteBmp(*imageOut, out / "ImageOut.bmp");
  WriteBmp(*imageIn, out / "ImageIn.bmp");
  WriteBmp(*imageMask, out / "ImageMask.bmp");
  return 0;
}

}  // namespace

// Exit codes: 0 for images written or help, kExitBadInput for bad arguments or an unreadable file,
// and 1 for any other std::exception.
int main(int argc, char** argv) {
  try {
    return Run(argc, argv);
  } catch (const EUsage& e) {
    std::fprintf(stderr, "%s\n%s", e.what(), kUsage);
    return kExitBadInput;
  } catch (const EInput& e) {
    std::fprintf(stderr, "%s\n", e.what());
    return kExitBadInput;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "hemirender: %s\n", e.what());
    return 1;
  }
}
