// Builds the main form with the class library and writes it as the form stream
// the program carries ("TFORM1"), with the application icon ("MAINICON"):
//   mkform OUTDIR  ->  OUTDIR/TFORM1.bin, OUTDIR/MAINICON.ico, OUTDIR/Resources.cpp,
// and the icons a desktop shows for the program, as an icon theme installs them:
//   OUTDIR/icons/hicolor/<N>x<N>/apps/project1.png
// (16: the tray's icon; 32: MAINICON's picture; larger: the ornament drawn at that size).
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>

#include "app/Unit1.h"
#include "tools/mkform/Png.h"
#include "tools/mkform/Skin.h"
#include "tools/mkform/Tray.h"

namespace {

void BuildForm(TForm1& form) {
  form.SetName("Form1");
  form.SetBounds(323, 282, 402, 304);
  form.SetBorderStyle(bsNone);
  form.SetCaption("Form1");
  form.SetColor(clBtnFace);
  form.OnCreate = TNotifyEvent{[](TObject*) {}, "FormCreate"};

  auto* skin = new TCoolForm(&form);
  skin->SetName("CoolForm1");
  skin->SetParent(&form);
  skin->Picture()->Bitmap()->Assign(DrawSkin().get());
  const std::vector<TRect> rects = SkinRegion(*skin->Picture()->Bitmap());
  skin->Mask()->FRegionHandle = CreateRegionFromRects(rects);

  // Six small blue domes; their images are made here, once, and stored.
  for (int i = 0; i < 6; ++i) {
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

  auto* top = new TTopMost(&form);
  top->SetName("TopMost1");
  top->SetDesignPosition(48, 72);

  // The notification-area icon, its menu and the frames it steps through.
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
  if (argc != 2) {
    std::fprintf(stderr, "usage: mkform OUTDIR\n");
    return 2;
  }
  const std::string dir = argv[1];
  try {
    RegisterForm1Classes();
    std::unique_ptr<TForm1> form(TForm1::CreateNew(nullptr));
    BuildForm(*form);
    TMemoryStream stream;
    TWriter writer(stream);
    writer.WriteRootComponent(form.get());
    const std::vector<uint8_t> icon = AppIconFile();
    WriteFile(dir + "/TFORM1.bin", stream.Bytes());
    WriteFile(dir + "/MAINICON.ico", icon);
    const std::string source = ResourceSource(stream.Bytes(), icon);
    WriteFile(dir + "/Resources.cpp", std::vector<uint8_t>(source.begin(), source.end()));
    WriteThemeIcons(dir + "/icons/hicolor");
  } catch (const std::exception& e) {
    std::fprintf(stderr, "mkform: %s\n", e.what());
    return 1;
  }
  return 0;
}
