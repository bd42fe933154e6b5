#include "tray/CoolTrayIcon.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "os/Utf8.h"
#include "ui/Forms.h"
#include "ui/Resample.h"

namespace {

constexpr size_t kTipChars = 63;  // the shell's limit, in characters

os::Window* MainFormWindow() {
  TCustomForm* form = Application->MainForm();
  return form ? form->Handle() : nullptr;
}

constexpr int kLargestTrayImage = 1024;

uint32_t Premultiplied(uint32_t p) {
  const uint32_t a = p >> 24;
  if (a == 255) return p;
  auto ch = [a](uint32_t c) { return (c * a + 127) / 255; };
  return a << 24 | ch((p >> 16) & 0xFF) << 16 | ch((p >> 8) & 0xFF) << 8 | ch(p & 0xFF);
}

uint32_t Straight(uint32_t p) {
  const uint32_t a = p >> 24;
  if (a == 255) return p;
  if (a == 0) return 0;
  auto ch = [a](uint32_t c) { return std::min<uint32_t>(255, (c * 255 + a / 2) / a); };
  return a << 24 | ch((p >> 16) & 0xFF) << 16 | ch((p >> 8) & 0xFF) << 8 | ch(p & 0xFF);
}

// For each of `to` pixels along an axis, the `from` source pixels under it and the
// share of each: the whole source spread evenly over the whole row.
std::vector<std::vector<std::pair<int, double>>> BoxTaps(int from, int to) {
  std::vector<std::vector<std::pair<int, double>>> taps(static_cast<size_t>(to));
  const double step = static_cast<double>(from) / to;
  for (int d = 0; d < to; ++d) {
    const double begin = d * step, end = (d + 1) * step;
    for (int i = static_cast<int>(begin); i < from && i < end; ++i) {
      const double share = std::min<double>(end, i + 1) - std::max<double>(begin, i);
      if (share > 0) taps[size_t(d)].emplace_back(i, share);
    }
  }
  return taps;
}

// Area average of premultiplied `src` (w x h) into dw x dh pixels at `dst`.
void Shrink(const std::vector<uint32_t>& src, int w, int h, int dw, int dh, uint32_t* dst, int dstStride) {
  const auto xs = BoxTaps(w, dw), ys = BoxTaps(h, dh);
  for (int y = 0; y < dh; ++y)
    for (int x = 0; x < dw; ++x) {
      double sum[4] = {}, weight = 0;
      for (const auto& [sy, wy] : ys[size_t(y)])
        for (const auto& [sx, wx] : xs[size_t(x)]) {
          const uint32_t p = src[size_t(sy) * size_t(w) + size_t(sx)];
          for (int c = 0; c < 4; ++c) sum[c] += wx * wy * ((p >> (8 * c)) & 0xFF);
          weight += wx * wy;
        }
      uint32_t out = 0;
      for (int c = 0; c < 4; ++c) out |= static_cast<uint32_t>(std::lround(sum[c] / weight)) << (8 * c);
      dst[ptrdiff_t(y) * dstStride + x] = out;
    }
}

// What the back end calls for the icon at another size, holding its own copy of
// the frame: it may call after the frame has changed or gone.
std::function<std::vector<uint32_t>(int)> ImageAtSizes(os::PixelView image) {
  if (!image.Pixels || image.Width <= 0 || image.Height <= 0) return {};
  const int w = image.Width, h = image.Height, stride = image.Stride ? image.Stride : w;
  auto own = std::make_shared<std::vector<uint32_t>>(size_t(w) * size_t(h));
  for (int y = 0; y < h; ++y)
    std::copy_n(image.Pixels + ptrdiff_t(y) * stride, w, own->begin() + ptrdiff_t(y) * w);
  return [own = std::shared_ptr<const std::vector<uint32_t>>(std::move(own)), w, h](int size) {
    return TrayImageAt(os::PixelView{own->data(), w, h, w}, size);
  };
}

}  // namespace

std::vector<uint32_t> TrayImageAt(os::PixelView image, int size) {
  if (!image.Pixels || image.Width <= 0 || image.Height <= 0 || size < 1 || size > kLargestTrayImage)
    return {};
  const int w = image.Width, h = image.Height, stride = image.Stride ? image.Stride : w;
  // The longer side fills the square.
  const double scale = static_cast<double>(size) / std::max(w, h);
  const int dw = std::clamp(static_cast<int>(std::lround(w * scale)), 1, size);
  const int dh = std::clamp(static_cast<int>(std::lround(h * scale)), 1, size);
  std::vector<uint32_t> out(size_t(size) * size_t(size), 0);
  uint32_t* at = out.data() + ptrdiff_t((size - dh) / 2) * size + (size - dw) / 2;
  if (dw == w && dh == h) {
    for (int y = 0; y < h; ++y)
      std::copy_n(image.Pixels + ptrdiff_t(y) * stride, w, at + ptrdiff_t(y) * size);
    return out;
  }
  // Filtered premultiplied, so that a transparent pixel's colour does not bleed into its neighbours.
  std::vector<uint32_t> src(size_t(w) * size_t(h));
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      src[size_t(y) * size_t(w) + size_t(x)] = Premultiplied(image.Pixels[ptrdiff_t(y) * stride + x]);
  if (scale > 1) {
    const TResampleAxis ax{scale, 0, w}, ay{scale, 0, h};
    EnlargePixels(os::PixelView{src.data(), w, h, w}, os::Point{0, 0}, ax, ay, os::Rect{0, 0, dw, dh}, at,
                  size);
  } else {
    Shrink(src, w, h, dw, dh, at, size);
  }
  for (uint32_t& p : out) p = Straight(p);
  return out;
}

size_t Utf8Prefix(std::string_view utf8, size_t maxChars, size_t maxBytes) {
  size_t end = 0, chars = 0;
  while (end < utf8.size() && chars < maxChars) {
    // A malformed byte counts as a character of its own.
    const os::utf8::Char c = os::utf8::At(utf8, end);
    const size_t next = end + (c.Valid ? c.Length : 1);
    if (next > maxBytes) break;
    end = next;
    ++chars;
  }
  return end;
}

P1_CLASS_INFO(TCoolTrayIcon, TComponent, &CreateComponent<C>, {
  Prop::Bool<C>("DesignPreview", &C::DesignPreview, &C::SetDesignPreview).Def(0),
  Prop::Component<C, TImageList>("IconList", &C::IconList, &C::SetIconList),
  Prop::Bool<C>("CycleIcons", &C::CycleIcons, &C::SetCycleIcons).Def(0),
  Prop::Cardinal<C>("CycleInterval", &C::CycleInterval, &C::SetCycleInterval),
  Prop::Bool<C>("Enabled", &C::Enabled, &C::SetEnabled).Def(1),
  Prop::String<C>("Hint", &C::Hint, &C::SetHint),
  Prop::Bool<C>("ShowHint", &C::ShowHint, &C::SetShowHint),
  Prop::Object<C>(
      "Icon", [](C& c) { return c.Icon(); },
      [](C& c, TPersistent* v) {
        auto* icon = dynamic_cast<TIcon*>(v);
        if (v && !icon) throw Exception("Cannot assign a " + v->ClassName() + " to an icon");
        c.SetIcon(icon);
      }),
  Prop::Bool<C>("IconVisible", &C::IconVisible, &C::SetIconVisible).Def(1),
  Prop::Component<C, TPopupMenu>("PopupMenu", &C::PopupMenu, &C::SetPopupMenu),
  Prop::Bool<C>("LeftPopup", &C::LeftPopup, &C::SetLeftPopup).Def(0),
  Prop::Bool<C>("StartMinimized", &C::StartMinimized, &C::SetStartMinimized).Def(0),
  Prop::Bool<C>("MinimizeToTray", &C::MinimizeToTray, &C::SetMinimizeToTray).Def(0),
  Prop::Event<C>("OnClick", &C::FOnClick),
  Prop::Event<C>("OnDblClick", &C::FOnDblClick),
  Prop::Event<C>("OnMouseDown", &C::FOnMouseDown),
  Prop::Event<C>("OnMouseUp", &C::FOnMouseUp),
  Prop::Event<C>("OnMouseMove", &C::FOnMouseMove),
  Prop::Event<C>("OnCycle", &C::FOnCycle),
});

void RegisterTrayClasses() {
  RegisterClass(TCoolTrayIcon::StaticClass());
  RegisterClass(TPopupMenu::StaticClass());
  RegisterClass(TMenuItem::StaticClass());
  RegisterClass(TImageList::StaticClass());
  RegisterClass(TTimer::StaticClass());
}

// ---------------------------------------------------------------------------
// Life cycle

TCoolTrayIcon::TCoolTrayIcon(TComponent* AOwner) : TComponent(AOwner) {
  FIconVisible = true;
  FEnabled = true;
  FComponentsShown = false;
  FPreviewChanging = false;
  FIcon = std::make_unique<TIcon>();
  FNotifyData.cbSize = 88;
  FNotifyData.Wnd = os::CurrentPlatform().CreateTrayIcon(*this);
  FNotifyData.uID = 1;
  FNotifyData.uFlags = NIF_MESSAGE | NIF_ICON | NIF_TIP;
  FNotifyData.uCallbackMessage = WM_TRAYNOTIFY;
  // The animation timer: off, and no interval until CycleIcons and CycleInterval say otherwise.
  FCycleTimer = new TTimer(this);  // owned, like every component, by its owner: us
  FCycleTimer->SetEnabled(false);
  FCycleTimer->SetInterval(FCycleInterval);
  FCycleTimer->SetOnTimer(TNotifyEvent{[this](TObject* sender) { CycleTimerTick(sender); }, {}});
  if (auto* form = dynamic_cast<TCustomForm*>(AOwner)) form->SetSpareMenu([this] { return SpareMenu(); });
  if (!InState(csDesigning)) HookApplication();
}

TCoolTrayIcon::~TCoolTrayIcon() {
  *FAlive = false;
  Destroying();  // the timer goes with us, after the icon, whatever the icon does
  if (auto* form = dynamic_cast<TCustomForm*>(Owner())) form->SetSpareMenu(nullptr);
  SetIconVisible(false);
  // In design mode that leaves a preview icon behind: it goes with the component too.
  if (InState(csDesigning) && FDesignPreview) {
    FPreviewChanging = true;
    DeleteIcon();
    FPreviewChanging = false;
  }
  FIcon.reset();
  FNotifyData.Wnd.reset();
  DestroyComponents();  // the timer, before the hook it may tick into goes
  // Whatever the state now: a component made at run time and switched to design
  // mode later is still hooked in, and its procedure must not outlive it.
  UnhookApplication();
}

void TCoolTrayIcon::Loaded() {
  TComponent::Loaded();
  SetIconVisible(FIconVisible);
  if (FStartMinimized && !InState(csDesigning)) {
    Application->SetShowMainForm(false);
    ShowWindow(Application->Handle(), SW_HIDE);
  }
  ModifyIcon();
}

// ---------------------------------------------------------------------------
// The notification area

bool TCoolTrayIcon::PrepareNotifyData() {
  if (InState(csDesigning) && !FPreviewChanging && !FDesignPreview) return false;
  FNotifyData.hIcon = FIcon ? FIcon->Handle() : os::PixelView{};
  std::memset(FNotifyData.szTip, 0, sizeof FNotifyData.szTip);
  if (!FHint.empty() && FShowHint) {
    // At most 63 characters, and never half of one: a character that would not
    // fit whole into the 63 bytes is left out with everything after it.
    const size_t n = Utf8Prefix(FHint, kTipChars, sizeof FNotifyData.szTip - 1);
    std::memcpy(FNotifyData.szTip, FHint.data(), n);
  }
  return true;
}

bool TCoolTrayIcon::ShellNotifyIcon(unsigned message) {
  os::TrayIcon* icon = FNotifyData.Wnd.get();
  if (!icon) return false;
  os::TrayIconData data;
  data.Image = FNotifyData.hIcon;
  data.ImageAt = ImageAtSizes(FNotifyData.hIcon);
  data.Tip.assign(FNotifyData.szTip, strnlen(FNotifyData.szTip, sizeof FNotifyData.szTip));
  switch (message) {
    case NIM_ADD: {
      const bool ok = icon->Add(data);
      UpdateCycleTimer();
      return ok;
    }
    case NIM_MODIFY:
      return icon->Modify(data);
    case NIM_DELETE: {
      const bool ok = icon->Delete();
      UpdateCycleTimer();
      return ok;
    }
  }
  return false;
}

bool TCoolTrayIcon::AddIcon() {
  if (!FPreviewChanging) FIconVisible = true;
  if (InState(csDesigning) && !FPreviewChanging) return false;
  if (!PrepareNotifyData()) return false;
  return ShellNotifyIcon(NIM_ADD);
}

bool TCoolTrayIcon::DeleteIcon() {
  if (!FPreviewChanging) FIconVisible = false;
  if (InState(csDesigning) && !FPreviewChanging) return false;
  if (!PrepareNotifyData()) return false;
  return ShellNotifyIcon(NIM_DELETE);
}

bool TCoolTrayIcon::ModifyIcon() {
  if (!PrepareNotifyData()) return false;
  return ShellNotifyIcon(NIM_MODIFY);
}

void TCoolTrayIcon::SetIconVisible(bool Value) {
  if (Value)
    AddIcon();
  else
    DeleteIcon();
}

void TCoolTrayIcon::SetDesignPreview(bool Value) {
  FDesignPreview = Value;
  FPreviewChanging = true;
  SetIconVisible(Value);
  FPreviewChanging = false;
}

void TCoolTrayIcon::SetHint(const std::string& Value) {
  FHint = Value;
  ModifyIcon();
}

void TCoolTrayIcon::SetShowHint(bool Value) {
  FShowHint = Value;
  ModifyIcon();
}

void TCoolTrayIcon::SetIconList(TImageList* Value) {
  FIconList = Value;
  if (Value) Value->FreeNotification(this);
}

void TCoolTrayIcon::SetPopupMenu(TPopupMenu* Value) {
  FPopupMenu = Value;
  if (Value) Value->FreeNotification(this);
}

void TCoolTrayIcon::Notification(TComponent* AComponent, TOperation Operation) {
  TComponent::Notification(AComponent, Operation);
  if (Operation != opRemove) return;
  if (AComponent == FIconList) FIconList = nullptr;
  if (AComponent == FPopupMenu) FPopupMenu = nullptr;
  if (AComponent == FCycleTimer) FCycleTimer = nullptr;
}

void TCoolTrayIcon::SetIcon(TIcon* Value) {
  FIcon->Assign(Value);
  ModifyIcon();
}

// ---------------------------------------------------------------------------
// Mouse messages over the icon

void TCoolTrayIcon::OnTrayMouse(const os::TrayMouse& m) {
  TMessage message{FNotifyData.uCallbackMessage, FNotifyData.uID, static_cast<intptr_t>(TrayMouseMessage(m)),
                   0};
  // Where the tray says it was clicked, for as long as the message is handled; a
  // handler may delete us meanwhile.
  const std::shared_ptr<bool> alive = FAlive;
  FTrayPoint = m.At;
  TrayWndProc(message);
  if (*alive) FTrayPoint.reset();
}

std::vector<os::MenuItem> TCoolTrayIcon::TrayMenu() {
  if (!FEnabled || !FPopupMenu || !PopupMenu()->AutoPopup()) return {};
  PopupMenu()->SetPopupComponent(this);
  return PopupMenu()->Prepare();
}

void TCoolTrayIcon::OnTrayMenuChoice(uint32_t id) {
  if (!FEnabled || !FPopupMenu || !PopupMenu()->AutoPopup()) return;
  PopupMenu()->DispatchCommand(id);
  // A command of the menu may have changed the main form: ask again.
  if (os::Window* w = MainFormWindow()) w->PostNull();
}

TPopupMenu* TCoolTrayIcon::SpareMenu() const {
  // Only while no tray shows the icon: then the form is the only way to the menu.
  const bool inTray = FNotifyData.Wnd && FIconVisible && FNotifyData.Wnd->Shown();
  if (inTray || !FEnabled || !FPopupMenu || !PopupMenu()->AutoPopup()) return nullptr;
  return PopupMenu();
}

TShiftState TCoolTrayIcon::CurrentShiftState() {
  const unsigned keys = os::CurrentPlatform().KeyShiftState();
  TShiftState state = 0;
  if (keys & os::ShiftKey) state |= ssShift;
  if (keys & os::CtrlKey) state |= ssCtrl;
  if (keys & os::AltKey) state |= ssAlt;
  return state;
}

os::Point TCoolTrayIcon::CursorPosition() {
  os::Point p;
  if (FTrayPoint)
    FCursorPos = *FTrayPoint;
  else if (os::CurrentPlatform().CursorPos(p))
    FCursorPos = p;
  return FCursorPos;
}

void TCoolTrayIcon::TrayWndProc(TMessage& Message) {
  if (Message.Msg == WM_TRAYNOTIFY) {
    const auto mouse = static_cast<unsigned>(Message.LParam);
    const bool handled = mouse == WM_MOUSEMOVE || mouse == WM_LBUTTONDOWN || mouse == WM_LBUTTONUP ||
                         mouse == WM_LBUTTONDBLCLK || mouse == WM_RBUTTONDOWN || mouse == WM_RBUTTONUP ||
                         mouse == WM_MBUTTONDOWN || mouse == WM_MBUTTONUP;
    if (!handled || !FEnabled) return;
    if (mouse == WM_LBUTTONDBLCLK) {
      DblClick();
      ClickDefaultItem();
      return;
    }
    const TShiftState state = CurrentShiftState();
    const os::Point p = CursorPosition();
    switch (mouse) {
      case WM_MOUSEMOVE:
        MouseMove(state, p.X, p.Y);
        break;
      case WM_LBUTTONDOWN:
        MouseDown(mbLeft, state | ssLeft, p.X, p.Y);
        FClickPending = true;
        if (FLeftPopup) PopupAtCursor();
        break;
      case WM_LBUTTONUP:
        if (FClickPending) {
          FClickPending = false;
          Click();
        }
        MouseUp(mbLeft, state | ssLeft, p.X, p.Y);
        break;
      case WM_RBUTTONDOWN:
        MouseDown(mbRight, state | ssRight, p.X, p.Y);
        PopupAtCursor();
        break;
      case WM_RBUTTONUP:
        MouseUp(mbRight, state | ssRight, p.X, p.Y);
        break;
      case WM_MBUTTONDOWN:
        MouseDown(mbMiddle, state | ssMiddle, p.X, p.Y);
        break;
      case WM_MBUTTONUP:
        MouseUp(mbMiddle, state | ssMiddle, p.X, p.Y);
        break;
    }
    return;
  }
  if (Message.Msg == WM_QUERYENDSESSION) {
    Message.Result = 1;  // the session may end
    return;
  }
  Message.Result = 0;  // the default handling: nothing to do for a hidden window
}

void TCoolTrayIcon::ClickDefaultItem() {
  if (!FPopupMenu || !PopupMenu()->AutoPopup() || FLeftPopup) return;
  // From the last top-level item to the first: the lowest-numbered default wins.
  TMenuItem* items = PopupMenu()->Items();
  TMenuItem* found = nullptr;
  for (int i = items->Count() - 1; i >= 0; --i)
    if (items->Items(i)->Default()) found = items->Items(i);
  if (found) found->Click();
}

void TCoolTrayIcon::PopupAtCursor() {
  if (!FPopupMenu || !PopupMenu()->AutoPopup()) return;
  // Where the tray was clicked; where the system can't tell, the menu opens at the pointer.
  std::optional<os::Point> at = FTrayPoint;
  if (os::Point p; !at && os::CurrentPlatform().CursorPos(p)) at = p;
  PopupMenu()->SetPopupComponent(this);
  PopupMenu()->PopupAt(at);
  // A command of the menu may have changed the main form: ask again.
  if (os::Window* w = MainFormWindow()) w->PostNull();
}

void TCoolTrayIcon::Click() {
  if (FOnClick) FOnClick(this);
}

void TCoolTrayIcon::DblClick() {
  if (FOnDblClick) FOnDblClick(this);
}

void TCoolTrayIcon::DoCycle() {
  if (FOnCycle) FOnCycle(this, FCycleIndex);
}

void TCoolTrayIcon::MouseDown(TMouseButton Button, TShiftState Shift, int X, int Y) {
  if (FOnMouseDown) FOnMouseDown(this, Button, Shift, X, Y);
}

void TCoolTrayIcon::MouseUp(TMouseButton Button, TShiftState Shift, int X, int Y) {
  if (FOnMouseUp) FOnMouseUp(this, Button, Shift, X, Y);
}

void TCoolTrayIcon::MouseMove(TShiftState Shift, int X, int Y) {
  if (FOnMouseMove) FOnMouseMove(this, Shift, X, Y);
}

// ---------------------------------------------------------------------------
// Animation

void TCoolTrayIcon::SetCycleIcons(bool Value) {
  FCycleIcons = Value;
  if (Value) FCycleIndex = 0;
  UpdateCycleTimer();
}

// The animation runs only while a tray shows the icon: with none there is nothing
// to change, and the program sleeps. It goes on from the same frame when one comes.
void TCoolTrayIcon::UpdateCycleTimer() {
  if (!FCycleTimer || InState(csDestroying)) return;
  const os::TrayIcon* icon = FNotifyData.Wnd.get();
  FCycleTimer->SetEnabled(FCycleIcons && (!icon || icon->Shown()));
}

void TCoolTrayIcon::OnTrayShown(bool) {
  UpdateCycleTimer();
}

void TCoolTrayIcon::SetCycleInterval(uint32_t Value) {
  FCycleInterval = Value;
  if (FCycleTimer) FCycleTimer->SetInterval(Value);
}

void TCoolTrayIcon::CycleTimerTick(TObject*) {
  if (!FIconList) return;
  IconList()->GetIcon(FCycleIndex, *FIcon);
  DoCycle();
  ModifyIcon();
  // The handler may have taken the list away.
  if (FIconList && FCycleIndex < IconList()->Count() - 1)
    ++FCycleIndex;
  else
    FCycleIndex = 0;
}

// ---------------------------------------------------------------------------
// The application window and the main form

void TCoolTrayIcon::HookApplication() {
  FAppWndProcInstance = InstallAppWndProc([this](TMessage& m) { AppWndProc(m); });
  FOldAppWndProc = [id = FAppWndProcInstance](TMessage& m) { CallOldAppWndProc(id, m); };
}

void TCoolTrayIcon::UnhookApplication() {
  // Takes out our own procedure only; any installed after ours stays in place.
  if (FAppWndProcInstance) RemoveAppWndProc(FAppWndProcInstance);
  FOldAppWndProc = nullptr;
  FAppWndProcInstance = 0;
}

void TCoolTrayIcon::AppWndProc(TMessage& Message) {
  if (Message.Msg == WM_SIZE && Message.WParam == SIZE_MINIMIZED && FMinimizeToTray) DoMinimizeToTray();
  if (FOldAppWndProc)
    FOldAppWndProc(Message);
  else
    Message.Result = 0;
}

void TCoolTrayIcon::DoMinimizeToTray() {
  HideMainWindow();
  SetIconVisible(true);
}

void TCoolTrayIcon::ShowMainWindow() {
  ShowWindow(Application->Handle(), SW_RESTORE);
  TCustomForm* form = Application->MainForm();
  if (!form) return;
  ShowWindow(form->Handle(), SW_RESTORE);
  if (FComponentsShown) return;
  // Windowed controls the form owns (not its children: ownership is what counts),
  // and the windowed controls they own in turn.
  for (int i = 0; i < form->ComponentCount(); ++i) {
    auto* control = dynamic_cast<TWinControl*>(form->Components(i));
    if (!control || !control->Visible()) continue;
    ShowWindow(control->Handle(), SW_SHOWDEFAULT);
    for (int j = 0; j < control->ComponentCount(); ++j)
      if (auto* inner = dynamic_cast<TWinControl*>(control->Components(j)))
        ShowWindow(inner->Handle(), SW_SHOWDEFAULT);
  }
  FComponentsShown = true;
}

void TCoolTrayIcon::HideMainWindow() {
  ShowWindow(Application->Handle(), SW_HIDE);
  if (TCustomForm* form = Application->MainForm()) ShowWindow(form->Handle(), SW_HIDE);
}
