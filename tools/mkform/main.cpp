// Builds the main form with the class library and writes it as the form stream
// the program carries ("TFORM1"), with the application icon ("MAINICON"), and the
// icons a desktop shows for the program; or builds a form cut to a picture of one's own:
//   mkform OUTDIR  ->  OUTDIR/TFORM1.bin, OUTDIR/MAINICON.ico, OUTDIR/Resources.cpp,
//                      OUTDIR/icons/hicolor/<N>x<N>/apps/project1.png
//     (16: the tray's icon; 32: MAINICON's picture; larger: the ornament drawn at that size)
//   mkform --skin PICTURE [--buttons] -o FILE
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "app/Unit1.h"
#include "ui/FormText.h"
#include "tools/mkform/Picture.h"
#include "tools/mkform/Skin.h"
#include "tools/mkform/Tray.h"

namespace {

// The form's own properties, for a client area of width x height.
void BuildFrame(TForm1& form, int width, int height) {
  form.SetName("Form1");
  form.SetBounds(323, 282, width, height);
  form.SetBorderStyle(bsNone);
  form.SetCaption("Form1");
  form.SetColor(clBtnFace);
  form.OnCreate = TNotifyEvent{[](TObject*) {}, "FormCreate"};
}

void AddSkin(TForm1& form, TBitmap& picture, const std::vector<TRect>& region) {
  auto* skin = new TCoolForm(&form);
  skin->SetName("CoolForm1");
  skin->SetParent(&form);
  skin->Picture()->Bitmap()->Assign(&picture);
  skin->Mask()->FRegionHandle = CreateRegionFromRects(region);
}

// Six small blue domes at their places, those for which `place` says yes; their
// images are made here, once, and stored.
void AddButtons(TForm1& form, const std::function<bool(const ButtonPlace&)>& place) {
  for (int i = 0; i < 6; ++i) {
    if (!place(kButtonPlaces[i])) continue;
    auto* b = new THemisphereButton(&form);
    b->SetName("HemisphereButton" + std::to_string(i + 1));
    b->SetParent(&form);
    b->SetAllowAllUp(false);
    b->SetAttenControl(1);
    b->SetBevelInner(hbLowered);
    b->SetBevelOuter(hbRaised);
    b->SetBevelWidth(2);
    b->SetBorderColor(clActiveCaption);
    b->SetBorderStyle(bsNone);
    b->SetFaceColor(clBlue);
    b->SetFaceShaded(true);
    b->SetFaceTransparent(false);
    b->SetGlyphShaded(true);
    b->SetGlyphMapped(false);
    b->SetGlyphTransparent(true);
    b->SetBounds(kButtonPlaces[i].Left, kButtonPlaces[i].Top, 17, 17);
  }
}

// Always on top, and the notification-area icon with its menu and the frames it steps through.
void AddTopMostAndTray(TForm1& form) {
  auto* top = new TTopMost(&form);
  top->SetName("TopMost1");
  top->SetDesignPosition(48, 72);

  auto* tray = new TCoolTrayIcon(&form);
  tray->SetName("CoolTrayIcon1");
  auto* menu = new TPopupMenu(&form);
  menu->SetName("PopupMenu1");
  menu->SetDesignPosition(120, 40);
  const struct {
    const char* Name;
    const char* Caption;
    const char* Handler;
  } items[] = {{"N1", "Показать", "N1Click"}, {"N2", "Спрятать", "N2Click"}, {"N4", "-", nullptr},
               {"N3", "Выход", "N3Click"}};
  for (const auto& i : items) {
    auto* item = new TMenuItem(&form);
    item->SetName(i.Name);
    item->SetCaption(i.Caption);
    if (i.Handler) item->OnClick = TNotifyEvent{[](TObject*) {}, i.Handler};
    menu->Items()->Add(item);
  }
  auto* frames = new TImageList(&form);
  frames->SetName("ImageList1");
  frames->SetDesignPosition(56, 16);
  TBitmap strip(16 * 5, 16), mask(16 * 5, 16);
  for (int f = 0; f < 5; ++f) {
    const std::vector<uint32_t> px = TrayFramePixels(f);
    for (int y = 0; y < 16; ++y)
      for (int x = 0; x < 16; ++x) {
        const uint32_t p = px[y * 16 + x];
        strip.ScanLine(y)[f * 16 + x] = (p >> 24) ? p & 0xFFFFFF : 0;
        mask.ScanLine(y)[f * 16 + x] = (p >> 24) ? 0 : 0xFFFFFF;
      }
  }
  frames->Add(&strip, &mask);

  tray->SetIconList(frames);
  tray->SetCycleIcons(true);
  tray->SetCycleInterval(150);
  tray->SetShowHint(false);
  TIcon icon;
  icon.SetPixels(16, 16, TrayIconPixels());
  tray->SetIcon(&icon);
  tray->SetPopupMenu(menu);
  tray->SetLeftPopup(true);
  tray->SetDesignPosition(88, 80);
}

// The program's own form: our drawing, all six buttons.
void BuildForm(TForm1& form) {
  BuildFrame(form, 402, 304);
  const std::unique_ptr<TBitmap> picture = DrawSkin();
  AddSkin(form, *picture, SkinRegion(*picture));
  AddButtons(form, [](const ButtonPlace&) { return true; });
  AddTopMostAndTray(form);
}

// A form of the picture's size cut to its opaque pixels; the buttons, when asked
// for, where all of a button falls on them.
void BuildSkinForm(TForm1& form, const SkinPicture& picture, bool buttons) {
  const int w = picture.Width, h = picture.Height;
  BuildFrame(form, w, h);
  TBitmap bitmap(w, h);
  bitmap.SetPixelFormat(pf24bit);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) bitmap.ScanLine(y)[x] = picture.Pixels[static_cast<size_t>(y * w + x)] & 0xFFFFFF;
  const std::vector<bool> opaque = OpaquePixels(picture);
  AddSkin(form, bitmap, BandedRegion(w, h, opaque));
  AddButtons(form, [&](const ButtonPlace& p) {
    if (!buttons) return false;
    for (int y = p.Top; y < p.Top + 17; ++y)
      for (int x = p.Left; x < p.Left + 17; ++x) {
        const double dx = x + 0.5 - (p.Left + 8.5), dy = y + 0.5 - (p.Top + 8.5);
        if (dx * dx + dy * dy > 8.5 * 8.5) continue;  // the button is round
        if (x < 0 || y < 0 || x >= w || y >= h || !opaque[static_cast<size_t>(y * w + x)]) return false;
      }
    return true;
  });
  AddTopMostAndTray(form);
}

void WriteFile(const std::string& path, const std::vector<uint8_t>& bytes) {
  TMemoryStream s(bytes);
  s.SaveToFile(path);
}

// The resources as a source file, for systems that keep no resources of their own.
std::string ResourceSource(const std::vector<uint8_t>& form, const std::vector<uint8_t>& icon) {
  std::string out =
      "// Made by mkform from the form the class library builds; not edited by hand.\n"
      "#include <cstdint>\n\n#include \"ui/Forms.h\"\n\nnamespace {\n";
  const auto array = [&](const char* name, const std::vector<uint8_t>& bytes) {
    out += "const uint8_t ";
    out += name;
    out += "[] = {";
    char buf[8];
    for (size_t i = 0; i < bytes.size(); ++i) {
      if (i % 24 == 0) out += "\n";
      std::snprintf(buf, sizeof buf, "%u,", bytes[i]);
      out += buf;
    }
    out += "\n};\n";
  };
  array("kForm", form);
  array("kIcon", icon);
  out +=
      "struct Registration {\n"
      "  Registration() {\n"
      "    RegisterResource(\"TFORM1\", kForm);\n"
      "    RegisterResource(\"MAINICON\", kIcon);\n"
      "  }\n"
      "} registration;\n}  // namespace\n";
  return out;
}

std::vector<uint8_t> FormStream(TForm1& form) {
  TMemoryStream stream;
  TWriter writer(stream);
  writer.WriteRootComponent(&form);
  return std::move(stream.Bytes());
}

constexpr const char* kUsage =
    "usage: mkform OUTDIR\n"
    "         the program's own form: OUTDIR/TFORM1.bin, OUTDIR/MAINICON.ico, OUTDIR/Resources.cpp\n"
    "       mkform --skin PICTURE [--buttons] -o FILE\n"
    "         a form cut to PICTURE (BMP or PNG); FILE ending in .txt gets the text form\n";

int MakeSkin(int argc, char** argv) {
  std::string picture, out;
  bool buttons = false;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--skin" && i + 1 < argc)
      picture = argv[++i];
    else if (a == "-o" && i + 1 < argc)
      out = argv[++i];
    else if (a == "--buttons")
      buttons = true;
    else
      picture.clear(), i = argc;
  }
  if (picture.empty() || out.empty()) {
    std::fprintf(stderr, "%s", kUsage);
    return 2;
  }
  SkinPicture pic;
  try {
    pic = LoadSkinPicture(picture);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "mkform: %s: %s\n", picture.c_str(), e.what());
    return 2;
  }
  try {
    RegisterForm1Classes();
    std::unique_ptr<TForm1> form(TForm1::CreateNew(nullptr));
    BuildSkinForm(*form, pic, buttons);
    std::vector<uint8_t> bytes = FormStream(*form);
    if (out.size() > 4 && SameText(std::string_view(out).substr(out.size() - 4), ".txt")) {
      TMemoryStream s(std::move(bytes));
      const std::string text = FormToText(ReadFormStream(s));
      bytes.assign(text.begin(), text.end());
    }
    // Whole or not at all: SaveToFile writes a temporary beside it, then renames.
    WriteFile(out, bytes);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "mkform: %s: %s\n", out.c_str(), e.what());
    return 2;
  }
  return 0;
}

void WriteThemeIcons(const std::string& theme) {
  const auto put = [&](int size, const std::vector<uint32_t>& pixels) {
    const std::string folder = theme + "/" + std::to_string(size) + "x" + std::to_string(size) + "/apps";
    std::filesystem::create_directories(folder);
    WriteFile(folder + "/project1.png", EncodePng(size, size, pixels));
  };
  put(16, TrayIconPixels());
  put(32, AppIconPixels());
  for (const int size : {48, 64, 128, 256}) put(size, DrawAppIcon(size));
}

}  // namespace

int main(int argc, char** argv) {
  if (argc >= 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
    std::printf("%s", kUsage);
    return 0;
  }
  for (int i = 1; i < argc; ++i)
    if (std::strcmp(argv[i], "--skin") == 0) return MakeSkin(argc, argv);
  if (argc != 2 || argv[1][0] == '-') {
    std::fprintf(stderr, "%s", kUsage);
    return 2;
  }
  const std::string dir = argv[1];
  try {
    RegisterForm1Classes();
    std::unique_ptr<TForm1> form(TForm1::CreateNew(nullptr));
    BuildForm(*form);
    const std::vector<uint8_t> stream = FormStream(*form);
    const std::vector<uint8_t> icon = AppIconFile();
    WriteFile(dir + "/TFORM1.bin", stream);
    WriteFile(dir + "/MAINICON.ico", icon);
    const std::string source = ResourceSource(stream, icon);
    WriteFile(dir + "/Resources.cpp", std::vector<uint8_t>(source.begin(), source.end()));
    WriteThemeIcons(dir + "/icons/hicolor");
  } catch (const std::exception& e) {
    std::fprintf(stderr, "mkform: %s: %s\n", dir.c_str(), e.what());
    return 1;
  }
  return 0;
}
