// scaleprobe: one window of the platform's own (no form), for the scale tests: it
// presents what a form aware of the scale presents, device pixels and its region in
// them, so that a test sees whether they reach the screen one for one.
//   scaleprobe x11|wayland DIR [menu]
// The window is "ScaleProbe", 402 x 304 at 323,282. Its picture, at its scale: a
// gradient with a band of one-pixel checks across the middle and a patch of
// #336699 from 340,240 to its bottom-right corner (the arrow over it shows on the
// tests' background colour); its region: the window less a staircase of device
// pixels at the top-left corner and a hole at 300,100 - 360,200 (in coordinate
// units). A left press on its left half moves it
// (BeginMove); a right press opens a menu of the program's four items (Показать,
// Спрятать, a separator, Выход); with "menu" the same menu opens by itself a second
// after the start, at 700,100 on the screen, as a menu opened without a press does.
// Lines on stdout:
//   scale S W H        at start and after each OnScaleChanged: the scale and the
//                      device size it presented; DIR/probe-S.ppm is the picture and
//                      DIR/probe-S.pgm its region (white inside)
//   down|up L|R X Y    a press or release, in client coordinates
//   moved X Y          the window's new place
//   chose ID           the menu's choice (0: none)
// Runs until it is ended.
#include <algorithm>
#include <cstdio>
#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "os/Os.h"

namespace {

constexpr int kW = 402, kH = 304;

class Probe final : public os::WindowListener {
 public:
  Probe(os::Platform& p, std::string dir, bool menu) : p_(p), dir_(std::move(dir)) {
    const os::Rect bounds{323, 282, 323 + kW, 282 + kH};
    w_ = p.NewWindow(*this, bounds);
    w_->SetTitle("ScaleProbe");
    w_->SetBounds(bounds);
    w_->Show(os::ShowMode::NormalNoActivate);
    PresentAll();
    if (menu) {
      menuTimer_ = p.CreateTimer(1000, [this] {
        Probe* self = this;
        self->menuTimer_.reset();  // once: the menu's own loop turns the timers too
        self->Menu(os::Point{700, 100});
      });
    }
  }

  void OnMouse(const os::MouseEvent& e) override {
    if (e.What == os::MouseEvent::Move) return;
    const char side = e.Btn == os::Button::Left ? 'L' : e.Btn == os::Button::Right ? 'R' : 'M';
    Say("%s %c %d %d\n", e.What == os::MouseEvent::Down ? "down" : "up", side, e.Client.X, e.Client.Y);
    if (e.What != os::MouseEvent::Down) return;
    if (e.Btn == os::Button::Left && e.Client.X < kW / 2) {
      w_->BeginMove();
    } else if (e.Btn == os::Button::Right) {
      Menu(std::nullopt);
    }
  }
  void OnPaint(os::Rect) override { PresentAll(); }
  void OnCloseRequest() override { p_.Quit(); }
  void OnMoved(os::Point at) override { Say("moved %d %d\n", at.X, at.Y); }
  void OnScaleChanged() override { PresentAll(); }

 private:
  template <class... A>
  static void Say(const char* format, A... args) {
    std::printf(format, args...);
    std::fflush(stdout);
  }

  void Menu(std::optional<os::Point> at) {
    const std::vector<os::MenuItem> items{{"Показать", true, false, 1},
                                          {"Спрятать", true, false, 2},
                                          {"-", true, false, 0},
                                          {"Выход", true, false, 3}};
    Say("chose %u\n", p_.PopupMenu(items, w_.get(), at));
  }

  void PresentAll() {
    const double s = w_->Scale();
    const int dw = os::ToDevice(kW, s), dh = os::ToDevice(kH, s);
    std::vector<uint32_t> pixels(size_t(dw) * size_t(dh));
    for (int y = 0; y < dh; ++y)
      for (int x = 0; x < dw; ++x) {
        uint32_t c = 0xff000080u | uint32_t(x * 255 / dw) << 16 | uint32_t(y * 255 / dh) << 8;
        if (y >= dh * 2 / 5 && y < dh * 3 / 5) c = (x + y) % 2 ? 0xffffffffu : 0xff000000u;
        if (x >= os::ToDevice(340, s) && y >= os::ToDevice(240, s)) c = 0xff336699u;
        pixels[size_t(y) * size_t(dw) + size_t(x)] = c;
      }
    const int corner = os::ToDevice(40, s);
    const os::Rect hole{os::ToDevice(300, s), os::ToDevice(100, s), os::ToDevice(360, s),
                        os::ToDevice(200, s)};
    std::vector<os::Rect> region;
    for (int y = 0; y < dh; ++y) {
      const int left = std::max(corner - y, 0);
      if (y >= hole.Top && y < hole.Bottom) {
        region.push_back({left, y, hole.Left, y + 1});
        region.push_back({hole.Right, y, dw, y + 1});
      } else {
        region.push_back({left, y, dw, y + 1});
      }
    }
    w_->SetRegion(region);
    w_->Present({pixels.data(), dw, dh, dw}, {0, 0});
    Save(s, pixels, region, dw, dh);
    Say("scale %g %d %d\n", s, dw, dh);
  }

  void Save(double s, const std::vector<uint32_t>& pixels, const std::vector<os::Rect>& region, int dw,
            int dh) {
    char name[64];
    std::snprintf(name, sizeof name, "/probe-%g", s);
    if (FILE* f = std::fopen((dir_ + name + ".ppm").c_str(), "wb")) {
      std::fprintf(f, "P6\n%d %d\n255\n", dw, dh);
      for (const uint32_t c : pixels) {
        const unsigned char rgb[3] = {uint8_t(c >> 16), uint8_t(c >> 8), uint8_t(c)};
        std::fwrite(rgb, 1, 3, f);
      }
      std::fclose(f);
    }
    std::vector<unsigned char> mask(size_t(dw) * size_t(dh), 0);
    for (const os::Rect& r : region)
      for (int y = r.Top; y < r.Bottom; ++y) std::fill_n(mask.begin() + y * dw + r.Left, r.Width(), 255);
    if (FILE* f = std::fopen((dir_ + name + ".pgm").c_str(), "wb")) {
      std::fprintf(f, "P5\n%d %d\n255\n", dw, dh);
      std::fwrite(mask.data(), 1, mask.size(), f);
      std::fclose(f);
    }
  }

  os::Platform& p_;
  std::string dir_;
  std::unique_ptr<os::Window> w_;
  std::unique_ptr<os::Timer> menuTimer_;
};

}  // namespace

int main(int argc, char** argv) {
  const bool menu = argc == 4 && std::string_view(argv[3]) == "menu";
  if (argc != 3 && !menu) {
    std::fprintf(stderr, "usage: scaleprobe x11|wayland DIR [menu]\n");
    return 2;
  }
  try {
    os::StartBackend(argv[1]);
    os::Platform& p = os::CurrentPlatform();
    Probe probe(p, argv[2], menu);
    p.Run({});
  } catch (const std::exception& e) {
    std::fprintf(stderr, "scaleprobe: %s\n", e.what());
    return 1;
  }
  return 0;
}
