#include "ui/Forms.h"

#include "ui/Icon.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <stdexcept>

#include "os/Monitors.h"
#include "ui/Icon.h"
#include "ui/Menus.h"
#include "ui/Resample.h"

const std::vector<std::string> kFormBorderStyleNames = {"bsNone",   "bsSingle",     "bsSizeable",
                                                        "bsDialog", "bsToolWindow", "bsSizeToolWin"};

namespace {
// The region each window owns.
std::map<os::Window*, HRGN>& WindowRegions() {
  static std::map<os::Window*, HRGN> m;
  return m;
}
void ReleaseWindowRegion(os::Window* window) {
  auto it = WindowRegions().find(window);
  if (it == WindowRegions().end()) return;
  DeleteObject(it->second);
  WindowRegions().erase(it);
}
TCustomForm* gCaptureForm = nullptr;

// Device pixels per coordinate unit; a back end that tells nonsense gets 1.
double WindowScale(const os::Window& window) {
  const double s = window.Scale();
  return std::isfinite(s) && s > 0 ? s : 1;
}

// The window's shape in its device pixels, from a region in coordinate units.
bool SetDeviceRegion(os::Window& window, std::span<const TRect> rects) {
  return window.SetRegion(EnlargeRegion(rects, WindowScale(window)));
}

// The region the window owns, again at the window's scale now.
void RefreshWindowRegion(os::Window* window) {
  auto it = WindowRegions().find(window);
  if (it != WindowRegions().end()) SetDeviceRegion(*window, RegionRects(it->second));
}
}  // namespace

int SetWindowRgn(os::Window* window, HRGN region, bool /*redraw*/) {
  if (!window) return 0;
  if (region == 0) {
    if (!window->RemoveRegion()) return 0;
    ReleaseWindowRegion(window);
    return 1;
  }
  const std::span<const TRect> rects = RegionRects(region);
  if (rects.empty() && GetRegionData(region, 0, nullptr) == 0) return 0;  // not a region
  if (!SetDeviceRegion(*window, rects)) return 0;
  ReleaseWindowRegion(window);
  WindowRegions()[window] = region;
  return 1;
}

void ReleaseCapture() {
  if (!gCaptureForm) return;
  TCustomForm* form = gCaptureForm;
  gCaptureForm = nullptr;
  form->ReleaseMouseCapture();
}

namespace {

TMouseButton ToButton(os::Button b) {
  switch (b) {
    case os::Button::Left: return mbLeft;
    case os::Button::Right: return mbRight;
    case os::Button::Middle: return mbMiddle;
  }
  return mbLeft;
}

}  // namespace

// ---------------------------------------------------------------------------
// TCustomForm

P1_CLASS_INFO(TCustomForm, TWinControl, nullptr, {
  // A form stores its client size, not its outer size.
  Prop::Int<C>("Width", &C::Width, &C::SetWidth).NotStored(),
  Prop::Int<C>("Height", &C::Height, &C::SetHeight).NotStored(),
  Prop::Enum<C>("BorderStyle", kFormBorderStyleNames, &C::BorderStyle, &C::SetBorderStyle)
      .Def(bsSizeable),
  Prop::String<C>("Caption", &C::Caption, &C::SetCaption),
  Prop::Int<C>("ClientHeight", &C::ClientHeight, &C::SetClientHeight),
  Prop::Int<C>("ClientWidth", &C::ClientWidth, &C::SetClientWidth),
  ColorProp<C>("Color", &C::Color, &C::SetColor),
  Prop::Object<C>("Font", &C::Font, &C::SetFont),
  Prop::Bool<C>("OldCreateOrder", &C::OldCreateOrder, &C::SetOldCreateOrder),
  Prop::Event<C>("OnCreate", &C::OnCreate),
  Prop::Int<C>("PixelsPerInch", &C::PixelsPerInch, &C::SetPixelsPerInch),
  Prop::Enum<C>(
      "Position",
      {"poDesigned", "poDefault", "poDefaultPosOnly", "poDefaultSizeOnly", "poScreenCenter"},
      &C::Position, &C::SetPosition)
      .Def(poDesigned),
  Prop::Int<C>("TextHeight", &C::TextHeight, &C::SetTextHeight),
  Prop::Bool<C>("Visible", &C::Visible, &C::SetVisible).Def(0),
});

TCustomForm::TCustomForm(TComponent* AOwner)
    : TWinControl(AOwner), FColor(clBtnFace) {
  FVisible = false;
  FParentFont = false;
  SetBoundsDirect(0, 0, 320, 240);
}

TCustomForm::~TCustomForm() {
  // The window goes first, then the controls, then the other components.
  Destroying();
  if (Application->MainForm() == this) Application->MainFormVisibilityChanged(false);
  Application->FormDestroyed(this);
  DestroyHandle();
  DestroyControls();
  DestroyComponents();
}

void TCustomForm::AfterConstruction() {
  if (FCreated) return;
  FCreated = true;
  DoCreate();
}

void TCustomForm::DoCreate() {
  if (!OnCreate) return;
  try {
    OnCreate(this);
  } catch (const std::exception& e) {
    Application->HandleException(e);
  }
}

void TCustomForm::InitInheritedComponent(std::string_view resourceName) {
  const std::span<const uint8_t> data = FindResourceData(resourceName);
  if (data.empty()) throw EReadError("Resource " + std::string(resourceName) + " not found");
  TBytesStream stream(data, /*lasting=*/true);  // resources stay for the program's life
  TReader reader(stream);
  try {
    reader.ReadRootComponent(this);
  } catch (const EReadError& e) {
    // Faults outside a property ("Class ... not found") get the path of where they lie too.
    if (e.Message().rfind("Error reading ", 0) == 0 || reader.Context().empty()) throw;
    throw EReadError("Error reading " + reader.Context() + ": " + e.Message());
  }
  os::CurrentPlatform().ReleasePages(data);  // read through once; the form holds what it needs
}

os::Window* TCustomForm::Handle() {
  if (!FWindow) CreateHandle();
  return FWindow.get();
}

void TCustomForm::CreateHandle() {
  const os::Rect bounds{FLeft, FTop, FLeft + FWidth, FTop + FHeight};
  FWindow = os::CurrentPlatform().NewWindow(*this, bounds);
  FWindow->SetBounds(bounds);
  FWindow->SetTitle(WindowTitle());
  if (const std::vector<uint32_t>& icon = Application->IconPixels(); !icon.empty())
    FWindow->SetIcon(os::PixelView{icon.data(), 32, 32, 32});
  if (FVisible && !InState(csLoading)) FWindow->Show(os::ShowMode::Normal);
  // One callback for the application; a later window sets the same again.
  os::CurrentPlatform().OnMonitorsChanged([] { Application->MonitorsChanged(); });
}

void TCustomForm::DestroyHandle() {
  if (!FWindow) return;
  ReleaseWindowRegion(FWindow.get());
  FWindow.reset();
  ReleaseMouseCapture();
}

void TCustomForm::ReleaseMouseCapture() {
  FCapture = nullptr;
  if (gCaptureForm == this) gCaptureForm = nullptr;
  if (FWindow) FWindow->ReleaseCapture();
}

void TCustomForm::SetBorderStyle(TFormBorderStyle value) {
  if (value == FBorderStyle) return;
  FBorderStyle = value;
  // A new style needs a new window; the old one takes its region and state with it.
  if (FWindow) {
    DestroyHandle();
    CreateHandle();
  }
}

void TCustomForm::SetCaption(const std::string& value) {
  FCaption = value;
  RefreshTitle();
}

std::string TCustomForm::WindowTitle() const {
  if (Application->MainForm() == this && !Application->Handle()) return Application->Title();
  return FCaption;
}

void TCustomForm::RefreshTitle() {
  if (FWindow) FWindow->SetTitle(WindowTitle());
}

void TCustomForm::SetColor(TColor v) {
  FColor = v;
  InvalidateRect(ClientRect());
}

void TCustomForm::SetBounds(int ALeft, int ATop, int AWidth, int AHeight) {
  const bool resized = AWidth != FWidth || AHeight != FHeight;
  SetBoundsDirect(ALeft, ATop, AWidth, AHeight);
  if (FWindow) FWindow->SetBounds(os::Rect{FLeft, FTop, FLeft + FWidth, FTop + FHeight});
  if (resized) {
    AlignControls();
    InvalidateRect(ClientRect());
  }
}

void TCustomForm::SetVisible(bool value) {
  // Nothing shows while the form is read: a stream that fails halfway leaves no window behind.
  if (InState(csLoading)) {
    FVisible = value;
    return;
  }
  if (value == FVisible && (!value || (FWindow && FWindow->Visible()))) return;
  FVisible = value;
  if (value) {
    Handle();
    KeepInsideMonitors();
    FWindow->Show(os::ShowMode::Normal);
    InvalidateRect(ClientRect());
  } else if (FWindow) {
    FWindow->Show(os::ShowMode::Hide);
  }
  if (Application->MainForm() == this) Application->MainFormVisibilityChanged(value);
}

void TCustomForm::KeepInsideMonitors() {
  if (!FWindow || !(FWindow->Abilities() & os::CanPlace)) return;
  std::vector<os::Monitor> monitors = os::CurrentPlatform().Monitors();
  // A window that the system keeps on one monitor of its choosing stays on it.
  if (const std::string on = FWindow->MonitorName(); !on.empty())
    std::erase_if(monitors, [&](const os::Monitor& m) { return m.Name != on; });
  const os::Rect now{FLeft, FTop, FLeft + FWidth, FTop + FHeight};
  const os::Rect kept = os::KeepInside(now, monitors);
  if (kept != now) SetBounds(kept.Left, kept.Top, FWidth, FHeight);
}

void TCustomForm::Loaded() {
  TWinControl::Loaded();
  if (FVisible) {
    FVisible = false;
    SetVisible(true);
  }
}

void TCustomForm::Close() {
  if (Application->MainForm() == this)
    Application->Terminate();
  else
    Hide();
}

void TCustomForm::WndProc(TMessage& message) {
  if (message.Msg == WM_SYSCOMMAND && (message.WParam & 0xFFF0) == SC_MOVE) {
    // The system's interactive move, as if the caption had been grabbed.
    if (FParent == nullptr && FWindow) FWindow->BeginMove();
    return;
  }
  TWinControl::WndProc(message);
}

void TCustomForm::GetChildren(const std::function<void(TComponent*)>& proc, TComponent* root) {
  TWinControl::GetChildren(proc, root);
  for (int i = 0; i < ComponentCount(); ++i)
    if (!Components(i)->HasParent()) proc(Components(i));
}

void TCustomForm::InvalidateRect(TRect r) {
  const TRect clipped = IntersectRect(r, ClientRect());
  if (clipped.Empty()) return;
  FDirty = UnionRect(FDirty, clipped);
}

void TCustomForm::PaintDirty() {
  if (FDirty.Empty()) return;
  if (!FWindow || !FWindow->Visible()) return;  // painted once the window shows
  const TRect area = FDirty;
  FDirty = TRect{};
  PaintInBands(area);
}

void TCustomForm::RepaintRect(TRect r) {
  r = IntersectRect(r, ClientRect());
  if (r.Empty() || !FWindow) return;
  if (!FWindow->Visible()) {
    InvalidateRect(r);
    return;
  }
  PaintInBands(r);
}

void TCustomForm::PaintInBands(TRect area) {
  if (const double scale = WindowScale(*FWindow); scale != 1) {
    PaintInDeviceBands(area, scale);
    return;
  }
  // A band of a few rows is enough for the controls, which paint pixel by pixel
  // and read nothing outside what they paint; the band goes when the area is done.
  TBitmap band(area.Width(), std::min(area.Height(), kBandRows));
  for (int top = area.Top; top < area.Bottom; top += kBandRows) {
    const TRect rows{area.Left, top, area.Right, std::min(top + kBandRows, area.Bottom)};
    PaintArea(band, rows);
    FWindow->Present(os::PixelView{band.ScanLine(0), rows.Width(), rows.Height(), band.Width()},
                     os::Point{rows.Left, rows.Top});
  }
}

void TCustomForm::PaintArea(TBitmap& target, TRect area) {
  if (area.Width() > target.Width() || area.Height() > target.Height())
    throw Exception("Form " + Name() + ": the target bitmap is smaller than the area to paint");
  const uint32_t pixel = ColorToPixel(FColor);
  for (int y = 0; y < area.Height(); ++y) std::fill_n(target.ScanLine(y), area.Width(), pixel);
  PaintControls(target, {-area.Left, -area.Top}, TRect{0, 0, area.Width(), area.Height()});
}

void TCustomForm::PaintInDeviceBands(TRect area, double scale) {
  // Bands of device rows: the area's edges rounded outwards, so that every device
  // pixel it touches is painted, each once.
  const TRect client{0, 0, os::ToDevice(FWidth, scale), os::ToDevice(FHeight, scale)};
  const TRect device = IntersectRect(DeviceRectOutwards(area, scale), client);
  if (device.Empty()) return;
  TBitmap band(device.Width(), std::min(device.Height(), kBandRows));
  for (int top = device.Top; top < device.Bottom; top += kBandRows) {
    const TRect rows{device.Left, top, device.Right, std::min(top + kBandRows, device.Bottom)};
    PaintDeviceArea(band, rows, scale);
    FWindow->Present(os::PixelView{band.ScanLine(0), rows.Width(), rows.Height(), band.Width()},
                     os::Point{rows.Left, rows.Top});
  }
}

void TCustomForm::PaintDeviceArea(TBitmap& target, TRect area, double scale) {
  if (area.Width() > target.Width() || area.Height() > target.Height())
    throw Exception("Form " + Name() + ": the target bitmap is smaller than the area to paint");
  const uint32_t pixel = ColorToPixel(FColor);
  for (int y = 0; y < area.Height(); ++y) std::fill_n(target.ScanLine(y), area.Width(), pixel);
  PaintControlsScaled(
      TScaledBand{&target, {area.Left, area.Top}, TRect{0, 0, area.Width(), area.Height()}, scale},
      os::Point{0, 0});
}

void TCustomForm::OnScaleChanged() {
  if (!FWindow) return;
  RefreshWindowRegion(FWindow.get());
  InvalidateRect(ClientRect());
  PaintDirty();
}

void TCustomForm::OnPaint(os::Rect dirty) {
  // Nothing of the screen is kept: paint the lost part again, with anything pending.
  InvalidateRect(TRect{dirty.Left, dirty.Top, dirty.Right, dirty.Bottom});
  PaintDirty();
}

void TCustomForm::OnMoved(os::Point topLeft) {
  // The report of a move we asked for ourselves (SetBounds) tells nothing new.
  if (topLeft.X == FLeft && topLeft.Y == FTop) return;
  FLeft = topLeft.X;
  FTop = topLeft.Y;
  Perform(WM_MOVE, 0, intptr_t(uintptr_t(uint16_t(topLeft.X)) | uintptr_t(uint16_t(topLeft.Y)) << 16));
}

void TCustomForm::ContextPopup(TControl* control, os::Point screen) {
  TPopupMenu* menu = nullptr;
  for (TControl* c = control; c && !menu; c = c->Parent()) menu = dynamic_cast<TPopupMenu*>(c->PopupMenu());
  if (!menu && FSpareMenu) menu = FSpareMenu();
  if (!menu || !menu->AutoPopup()) return;
  // The menu takes the pointer: the release will not come back to the control.
  FCapture = nullptr;
  if (gCaptureForm == this) gCaptureForm = nullptr;
  menu->SetPopupComponent(control);
  menu->PopupAt(screen, FWindow.get());
}

void TCustomForm::OnMouse(const os::MouseEvent& e) {
  const TShiftState shift = e.Shift;
  const TMouseButton button = ToButton(e.Btn);
  const auto local = [&](TControl* c) {
    int x = e.Client.X, y = e.Client.Y;
    for (TControl* p = c; p && p != this; p = p->Parent()) {
      x -= p->Left();
      y -= p->Top();
    }
    return os::Point{x, y};
  };
  const auto target = [&]() -> TControl* {
    TWinControl* container = this;
    TControl* hit = nullptr;
    int x = e.Client.X, y = e.Client.Y;
    while (TControl* c = container->ControlAtPos(x, y)) {
      hit = c;
      auto* w = dynamic_cast<TWinControl*>(c);
      if (!w) break;
      x -= c->Left();
      y -= c->Top();
      container = w;
    }
    return hit;
  };

  switch (e.What) {
    case os::MouseEvent::Down: {
      if (!FCapture) FCapture = target();
      gCaptureForm = this;
      TControl* c = FCapture ? FCapture : this;
      const os::Point p = local(c);
      c->MouseDown(button, shift, p.X, p.Y);
      if ((shift & ssDouble) && FCapture == c) c->DblClick();
      if (button == mbRight) ContextPopup(c, e.Screen);
      break;
    }
    case os::MouseEvent::Move: {
      TControl* c = FCapture ? FCapture : target();
      if (!c) c = this;
      const os::Point p = local(c);
      c->MouseMove(shift, p.X, p.Y);
      break;
    }
    case os::MouseEvent::Up: {
      TControl* c = FCapture ? FCapture : this;
      const os::Point p = local(c);
      // The capture ends with the last button; the next press finds its own control.
      const unsigned held = shift & (ssLeft | ssRight | ssMiddle);
      const unsigned self = button == mbLeft ? ssLeft : button == mbRight ? ssRight : ssMiddle;
      if ((held & ~self) == 0) {
        FCapture = nullptr;
        if (gCaptureForm == this) gCaptureForm = nullptr;
      }
      if (button == mbLeft && p.X >= 0 && p.Y >= 0 && p.X < c->Width() && p.Y < c->Height() && c != this) c->Click();
      c->MouseUp(button, shift, p.X, p.Y);
      break;
    }
  }
}

// ---------------------------------------------------------------------------

P1_CLASS_INFO(TForm, TCustomForm);

// ---------------------------------------------------------------------------
// Resources

namespace {
std::map<std::string, std::span<const uint8_t>, std::less<>>& Resources() {
  static std::map<std::string, std::span<const uint8_t>, std::less<>> r;
  return r;
}
}  // namespace

void RegisterResource(std::string_view name, std::span<const uint8_t> bytes) {
  Resources()[std::string(name)] = bytes;
}

std::span<const uint8_t> FindResourceData(std::string_view name) {
  auto it = Resources().find(name);
  if (it != Resources().end()) return it->second;
  return os::CurrentPlatform().ResourceData(name);
}

// ---------------------------------------------------------------------------
// TApplication

P1_CLASS_INFO(TApplication, TComponent);

TApplication::TApplication(TComponent* AOwner) : TComponent(AOwner) {}
// Forms still alive at exit go while the application is whole: their destructors ask it things.
TApplication::~TApplication() {
  Destroying();
  DestroyComponents();
  FMainForm = nullptr;
}

namespace {
TApplication& TheApplication() {
  // Never destroyed: an exit() from inside the loop (a library's) must not run the
  // forms' destructors under the handler that called it, after statics they use
  // are gone. Run takes the forms down on every way out of the loop instead.
  static TApplication* app = new TApplication(nullptr);
  return *app;
}
}  // namespace

TApplication* const Application = &TheApplication();

os::Window* TApplication::Handle() const { return os::CurrentPlatform().ApplicationWindow(); }

std::string TApplication::Title() const {
  if (FTitle) return *FTitle;
  std::string name;
  try {
    name = os::CurrentPlatform().ProgramPath();
  } catch (const std::runtime_error&) {
  }
  name.erase(0, name.find_last_of("/\\") + 1);  // npos + 1 is 0: no folder
  if (const size_t dot = name.rfind('.'); dot != std::string::npos && dot > 0) name.resize(dot);
  return name.empty() ? "Project1" : name;
}

void TApplication::SetTitle(const std::string& value) {
  FTitle = value;
  if (os::Window* app = Handle())
    app->SetTitle(value);
  else if (FMainForm)
    FMainForm->RefreshTitle();
}

void TApplication::Run() {
  // The forms go with the application, the main form's components with it, on
  // every way out: a fault that ends the loop (a lost display) throws through here.
  struct Teardown {
    TApplication* app;
    ~Teardown() {
      app->DestroyComponents();
      app->FMainForm = nullptr;
    }
  } teardown{this};
  if (FMainForm && FShowMainForm) FMainForm->Show();
  if (!FTerminated) os::CurrentPlatform().Run([this] { Idle(); });
}

void TApplication::Terminate() {
  FTerminated = true;
  os::CurrentPlatform().Quit();
}

void TApplication::MonitorsChanged() {
  for (int i = 0; i < ComponentCount(); ++i)
    if (auto* f = dynamic_cast<TCustomForm*>(Components(i)); f && f->Visible()) f->KeepInsideMonitors();
}

void TApplication::Idle() {
  for (int i = 0; i < ComponentCount(); ++i)
    if (auto* f = dynamic_cast<TCustomForm*>(Components(i))) f->PaintDirty();
}

const std::vector<uint32_t>& TApplication::IconPixels() {
  if (FIconLoaded) return FIconPixels;
  FIconLoaded = true;
  // Only a resource compiled into the program: where the system keeps the icon
  // itself, it shows it without us.
  try {
    const std::span<const uint8_t> data = FindResourceData("MAINICON");
    if (data.empty()) return FIconPixels;
    TIcon icon;
    icon.LoadFromBytes(data);
    FIconPixels = icon.Render(32, 32);
  } catch (const Exception& e) {
    HandleException(e);
  }
  return FIconPixels;
}

void TApplication::HandleException(const std::exception& e) { std::fprintf(stderr, "Project1: %s\n", e.what()); }

void TApplication::MainFormVisibilityChanged(bool visible) {
  os::Window* app = Handle();
  if (!app) return;
  // Only while the window is still as we left it: a hide done by someone else
  // before we ever showed it looks the same as the initial state.
  if (app->Visible() != FAppWindowShownByUs) return;
  app->Show(visible ? os::ShowMode::Current : os::ShowMode::Hide);
  FAppWindowShownByUs = visible;
}
