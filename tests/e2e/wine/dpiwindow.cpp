// dpiwindow: one window of the Win32 back end, for the HiDPI test under Wine. It
// is set to 200 x 150 units at 100,80 and presents a pattern that names each
// device pixel (red: x % 256, green: y % 256, blue: 16 * (x / 256) + y / 256), so
// a screenshot shows whether every device pixel of the client area is presented
// and where. It prints what the window tells, one line each, on stdout:
//   ready SCALE L T R B           the window's scale and its Bounds, once shown
//   down|up BUTTON CX CY SX SY    a press or release in units: client and screen
//   scale SCALE L T R B           after OnScaleChanged
//   monitor L T R B  L T R B SCALE  each monitor in units, after ready: its
//                                 bounds, its work area and its scale
// A right press sends the window the WM_DPICHANGED that a move to a monitor of
// 144 dpi would: Wine has one DPI for every monitor and never sends it. Its
// suggested rectangle is at 300,250 and the wrong size, which the window is to
// take only the place of.
#include <windows.h>

#include <cstdio>
#include <exception>
#include <memory>
#include <vector>

#include "os/Os.h"

namespace {

class Listener final : public os::WindowListener {
 public:
  std::unique_ptr<os::Window> Window;

  void OnMouse(const os::MouseEvent& e) override {
    if (e.What == os::MouseEvent::Move) return;
    const char* button = e.Btn == os::Button::Left ? "left" : e.Btn == os::Button::Right ? "right" : "middle";
    std::printf("%s %s %d %d %d %d\n", e.What == os::MouseEvent::Down ? "down" : "up", button, e.Client.X,
                e.Client.Y, e.Screen.X, e.Screen.Y);
    std::fflush(stdout);
    if (e.What == os::MouseEvent::Down && e.Btn == os::Button::Right) {
      RECT suggested{300, 250, 310, 260};
      SendMessageW(reinterpret_cast<HWND>(Window->NativeHandle()), WM_DPICHANGED, MAKEWPARAM(144, 144),
                   reinterpret_cast<LPARAM>(&suggested));
    }
  }
  void OnPaint(os::Rect) override { PresentAll(); }
  void OnCloseRequest() override { os::CurrentPlatform().Quit(); }
  void OnScaleChanged() override {
    Print("scale");
    PresentAll();
  }

  void Print(const char* what) {
    const os::Rect b = Window->Bounds();
    std::printf("%s %g %d %d %d %d\n", what, Window->Scale(), b.Left, b.Top, b.Right, b.Bottom);
    std::fflush(stdout);
  }

  void PresentAll() {
    const os::Rect b = Window->Bounds();
    const int w = os::ToDevice(b.Width(), Window->Scale()), h = os::ToDevice(b.Height(), Window->Scale());
    std::vector<uint32_t> pixels(size_t(w) * size_t(h));
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x)
        pixels[size_t(y) * size_t(w) + size_t(x)] = 0xFF000000u | uint32_t(x % 256) << 16 |
                                                    uint32_t(y % 256) << 8 |
                                                    uint32_t(16 * (x / 256) + y / 256);
    Window->Present({pixels.data(), w, h, w}, {0, 0});
  }
};

}  // namespace

int main() {
  try {
    Listener listener;
    const os::Rect bounds{100, 80, 300, 230};
    listener.Window = os::CurrentPlatform().NewWindow(listener, bounds);
    listener.Window->SetTitle("DpiWindow");
    listener.Window->SetBounds(bounds);
    listener.Window->Show(os::ShowMode::NormalNoActivate);
    listener.Print("ready");
    for (const os::Monitor& m : os::CurrentPlatform().Monitors())
      std::printf("monitor %d %d %d %d  %d %d %d %d %g\n", m.Bounds.Left, m.Bounds.Top, m.Bounds.Right,
                  m.Bounds.Bottom, m.WorkArea.Left, m.WorkArea.Top, m.WorkArea.Right, m.WorkArea.Bottom,
                  m.Scale);
    std::fflush(stdout);
    os::CurrentPlatform().Run({});
  } catch (const std::exception& e) {
    std::fprintf(stderr, "dpiwindow: %s\n", e.what());
    return 1;
  }
  return 0;
}
