// The operating-system services the class library needs, one small interface per
// service. A back end (x11/, wayland/, win32/, headless/) implements them; CMake
// links one platform into each program (on Linux, linux/ carries X11 and Wayland
// and picks one at start-up).
#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace os {

struct Rect {
  int Left = 0, Top = 0, Right = 0, Bottom = 0;  // right and bottom exclusive
  int Width() const { return Right - Left; }
  int Height() const { return Bottom - Top; }
  bool Empty() const { return Right <= Left || Bottom <= Top; }
  bool operator==(const Rect&) const = default;
};

struct Point {
  int X = 0, Y = 0;
  bool operator==(const Point&) const = default;
};

// A 32-bit image, one uint32_t per pixel as 0xAARRGGBB, rows top-down.
struct PixelView {
  const uint32_t* Pixels = nullptr;
  int Width = 0, Height = 0;
  int Stride = 0;  // in pixels

  // The part of a width x height surface these pixels cover when their top-left
  // is at `at`, in the surface's coordinates; empty when they miss it.
  Rect PlacedOn(Point at, int width, int height) const {
    return Rect{std::max(at.X, 0), std::max(at.Y, 0), std::min(at.X + Width, width),
                std::min(at.Y + Height, height)};
  }
};

// One monitor (a Wayland output): its whole rectangle and its work area, the part
// that panels and docks leave free, in the coordinates windows are placed in.
struct Monitor {
  std::string Name;  // the system's name for it ("DP-1", "HEADLESS-1"); empty where it has none
  Rect Bounds;
  Rect WorkArea;     // Bounds where the system tells of no panels
  double Scale = 1;  // device pixels per coordinate unit
  bool operator==(const Monitor&) const = default;
};

// Device pixels for `units` coordinate units at `scale`: how every back end and
// the painting round a window's size and a point inside it.
inline int ToDevice(int units, double scale) {
  return static_cast<int>(std::lround(units * scale));
}

enum class Button { Left, Right, Middle };

// Modifier keys and held buttons, as bits.
enum ShiftBits : unsigned {
  ShiftKey = 1, AltKey = 2, CtrlKey = 4, LeftHeld = 8, RightHeld = 16, MiddleHeld = 32, DoubleClick = 64
};

struct MouseEvent {
  enum Kind { Down, Up, Move } What = Move;
  Button Btn = Button::Left;
  unsigned Shift = 0;  // ShiftBits
  Point Client;        // relative to the window's client area
  Point Screen;
};

// Callbacks from a top-level window to its owner (a form).
class WindowListener {
 public:
  virtual ~WindowListener() = default;
  virtual void OnMouse(const MouseEvent& e) = 0;
  // The system lost pixels: present them again. In coordinate units, rounded
  // outwards from the device pixels lost.
  virtual void OnPaint(Rect dirty) = 0;
  virtual void OnCloseRequest() = 0;
  virtual void OnMoved(Point /*topLeft*/) {}
  // Window::Scale changed (another screen, a new setting): everything the window
  // shows is to be presented again at the new scale, its region too.
  virtual void OnScaleChanged() {}
};

// How Window::Show changes a window's state.
enum class ShowMode {
  Hide,
  Normal,               // restored from minimised or maximised, and activated
  NormalNoActivate,     // restored, not activated
  Current,              // in the state it has (a minimised window stays so), and activated
  CurrentNoActivate,    // in the state it has, not activated
  Restore,              // as Normal, for a window coming back from minimised
  Default,              // as the program was asked to show its first window
  Minimized,            // minimised, and activated
  MinimizedNoActivate,  // minimised, not activated
  Minimize,             // minimised, and the next window activated
  ForceMinimize,        // minimised even when the window's thread does not answer
  Maximized,            // maximised, and activated
};

enum WindowAbility : unsigned {
  CanPlace = 1,  // it goes where SetBounds and Place put it
  CanStack = 2,  // Place's z-order (topmost) holds
};

// Where Window::Place puts a window among the others.
enum class ZOrder { Keep, Top, Bottom, Topmost, NotTopmost, Behind };

// One change of a window's place: stacking, position, size and visibility together.
struct Placement {
  ZOrder Z = ZOrder::Keep;
  uintptr_t Behind = 0;  // the NativeHandle of the window to go behind, for ZOrder::Behind
  Rect Bounds;           // the client area on the screen; Move and Resize say which part counts
  bool Move = true, Resize = true;
  bool Activate = true;
  enum class Visibility { Keep, Show, Hide } Visible = Visibility::Keep;
};

class Window {
 public:
  virtual ~Window() = default;
  virtual void SetBounds(Rect outer) = 0;  // screen position and size of the client area
  virtual Rect Bounds() const = 0;
  virtual void SetTitle(const std::string& utf8) = 0;
  virtual void SetIcon(PixelView argb) = 0;  // taskbar / window-list icon
  virtual void Show(ShowMode mode) = 0;
  virtual bool Visible() const = 0;
  // The window's shape: the union of rects (client coordinates, YX-banded). No
  // rects is an empty shape, as an empty region is to the system the components
  // were written for: nothing of the window shows and no click lands on it.
  // Returns false if the system refused it; the caller keeps what it owns then.
  virtual bool SetRegion(std::span<const Rect> rects) = 0;
  // Back to the plain rectangle of the window.
  virtual bool RemoveRegion() = 0;
  virtual void Place(const Placement& p) = 0;
  // Presents `pixels` with their top-left at client point `at`; what falls outside
  // the client area is dropped.
  virtual void Present(PixelView pixels, Point at) = 0;
  // The left press the window delivered last asked for the interactive move (the
  // window knows where it was); returns after the move where the system runs it
  // modally, at once where it runs it asynchronously.
  virtual void BeginMove() = 0;
  virtual void ReleaseCapture() = 0;
  virtual void SetForeground() = 0;
  virtual void PostNull() = 0;  // wakes the event loop, like posting an empty message
  virtual uintptr_t NativeHandle() const = 0;
  // What the window does itself (WindowAbility bits). Where the system places or
  // stacks windows as it likes (a Wayland compositor's ordinary windows), Place and
  // SetBounds only ask, and the position a window reports is only what was asked.
  virtual unsigned Abilities() const { return CanPlace | CanStack; }
  // The monitor the window shows on, by Monitor::Name, where the system puts a
  // window on one monitor of its choosing (a Wayland layer surface on its output);
  // empty elsewhere.
  virtual std::string MonitorName() const { return {}; }
  // Device pixels per coordinate unit where the window shows (1 at 96 dpi, 2 at
  // 192, 1.5 at 144). Bounds, SetBounds, Place, MouseEvent and OnMoved are in
  // coordinate units; Present and SetRegion take the client area's device pixels,
  // ToDevice(width, Scale()) x ToDevice(height, Scale()) of them.
  virtual double Scale() const { return 1; }
};

// The mouse over the notification-area icon. A double click comes instead of
// the second press; its release comes as an Up.
struct TrayMouse {
  enum Kind { Move, Down, Up, DoubleClick } What = Move;
  Button Btn = Button::Left;  // not for Move
  // Where the tray says the click was, on the screen; without it, where the pointer is.
  std::optional<Point> At;
  bool operator==(const TrayMouse&) const = default;
};

struct MenuItem {
  std::string Caption;  // UTF-8; "-" is a separator line
  bool Enabled = true;
  bool Default = false;
  uint32_t Id = 0;  // names the item for as long as it exists; 0 names none
};

// The notification-area icon of one component.
class TrayListener {
 public:
  virtual ~TrayListener() = default;
  virtual void OnTrayMouse(const TrayMouse& m) = 0;
  // The icon came into a tray or left it (see TrayIcon::Shown).
  virtual void OnTrayShown(bool /*shown*/) {}
  // The icon's menu, for a tray that shows menus itself: built anew each time the
  // tray is about to show it.
  virtual std::vector<MenuItem> TrayMenu() { return {}; }
  // An item of that menu was chosen there; an id no item has any more does nothing.
  virtual void OnTrayMenuChoice(uint32_t /*id*/) {}
};

// What happens to the application as a whole, where the system tells.
enum class AppEvent { Minimized };

struct TrayIconData {
  PixelView Image;  // premultiplied not required; alpha 0 is transparent
  std::string Tip;  // UTF-8, at most 63 characters; empty = no tooltip
  // Image made for a square of size x size device pixels (straight alpha, as Image), for trays
  // that show icons at another size; empty where it can't. Unset: the back end scales Image itself.
  std::function<std::vector<uint32_t>(int size)> ImageAt;
};

class TrayIcon {
 public:
  virtual ~TrayIcon() = default;
  // Shell-like semantics: Add refuses a present icon, Modify and Delete an absent one.
  // Present means added and not deleted: an icon added while there is no tray is
  // present and shows when a tray comes.
  virtual bool Add(const TrayIconData& d) = 0;
  virtual bool Modify(const TrayIconData& d) = 0;
  virtual bool Delete() = 0;
  // Whether a tray shows the icon now; while none does, an animation has nothing
  // to change and need not wake the program.
  virtual bool Shown() const { return true; }
};

// Pixels the system keeps for the program outside its memory (on the display
// server), so that a picture drawn from again and again needs no client copy.
// They come back exactly as stored.
class StoredImage {
 public:
  virtual ~StoredImage() = default;
  // Stores `pixels` with their top-left at `at`; what falls outside the image is dropped.
  virtual void Write(PixelView pixels, Point at) = 0;
  // Copies `area` (inside the image) to `out`, rows `stride` pixels apart; false
  // when the system can't give them back.
  virtual bool Read(Rect area, uint32_t* out, int stride) const = 0;
};

// Text as an 8-bit coverage mask. Faces are named as the components name them
// ("MS Sans Serif" is the system's default sans-serif face).
enum FontStyleBits : unsigned { Bold = 1, Italic = 2, Underline = 4, StrikeOut = 8 };

struct FontSpec {
  std::string Name;
  int Height = -11;  // negative: character height in pixels; positive: cell height
  unsigned Style = 0;  // FontStyleBits
};

struct TextExtent {
  int Width = 0;   // advance width of the whole string
  int Height = 0;  // line height (ascent + descent)
  int Ascent = 0;
};

struct TextMask {
  TextExtent Extent;
  std::vector<uint8_t> Coverage;  // Extent.Width x Extent.Height, 0..255, rows top-down
};

class Text {
 public:
  virtual ~Text() = default;
  virtual TextExtent Measure(const FontSpec& f, std::string_view utf8) = 0;
  virtual TextMask Render(const FontSpec& f, std::string_view utf8) = 0;
};

class Timer {
 public:
  virtual ~Timer() = default;
};

// The programs the user's session starts at log-in, one entry per id. Where the
// session reads desktop entry files, an entry is such a file's text; where it
// keeps one command line per program, it is that command line.
class LoginItems {
 public:
  enum class Form { DesktopEntry, CommandLine };
  virtual ~LoginItems() = default;
  virtual Form EntryForm() const = 0;
  // Where the entry lives, for messages (a file's path, a registry value's name).
  virtual std::string Where(std::string_view id) = 0;
  // The entry as stored, or nothing when there is none. The methods throw
  // std::runtime_error with a one-line reason when the store can't be used.
  virtual std::optional<std::string> Read(std::string_view id) = 0;
  // Stores the entry whole or not at all. With `replace` false it never replaces
  // one that exists (one that appeared since Read included) and returns false then.
  virtual bool Write(std::string_view id, std::string_view entry, bool replace) = 0;
  virtual void Remove(std::string_view id) = 0;
};

// Small texts the program keeps for the user from one run to the next (where
// the form was left), each under a name of ASCII letters, digits, '-', '_' and
// '.' that doesn't start with a dot (std::invalid_argument for another). The
// other faults throw std::runtime_error with a one-line reason.
class StateStore {
 public:
  static constexpr size_t kMaxText = 64 * 1024;  // a larger text is no state of ours
  virtual ~StateStore() = default;
  // Where the text lives, for messages (a file's path).
  virtual std::string Where(std::string_view name) = 0;
  // The text as stored, or nothing when there is none; a runtime_error for one
  // longer than kMaxText.
  virtual std::optional<std::string> Read(std::string_view name) = 0;
  // Stores the text whole or not at all: a reader, or a start after a crash,
  // finds the old text or the new one, never a part.
  virtual void Write(std::string_view name, std::string_view text) = 0;
  // None stored is nothing to do.
  virtual void Remove(std::string_view name) = 0;

  static bool IsName(std::string_view name) {
    if (name.empty() || name.front() == '.') return false;
    return std::all_of(name.begin(), name.end(), [](char c) {
      return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
             c == '_' || c == '.';
    });
  }
};

class Platform {
 public:
  virtual ~Platform() = default;
  // A window that is to have `bounds` (units) when it first shows: a system whose
  // window manager may hold a new window at the size it was made with takes them
  // at once. Throws std::runtime_error with a one-line reason when the system can't
  // be reached.
  virtual std::unique_ptr<Window> NewWindow(WindowListener& listener, Rect bounds) = 0;
  // The application's own top-level window where the system has one, else null.
  virtual Window* ApplicationWindow() { return nullptr; }
  // Receives the application's events before the system's own handling; nothing
  // where the system has no application window.
  using AppEventHandler = std::function<void(AppEvent)>;
  virtual void SetApplicationEventHandler(AppEventHandler /*handler*/) {}
  virtual std::unique_ptr<TrayIcon> CreateTrayIcon(TrayListener& listener) = 0;
  // Runs a modal popup menu of `owner` (null: of no window in particular) at screen
  // point `at`, or at the pointer without one; returns the chosen item's Id, or 0.
  virtual uint32_t PopupMenu(std::span<const MenuItem> items, Window* owner, std::optional<Point> at) = 0;
  // Calls `tick` every `intervalMs` from the event loop until the Timer is destroyed.
  virtual std::unique_ptr<Timer> CreateTimer(unsigned intervalMs, std::function<void()> tick) = 0;
  // An image of the size whose pixels the system keeps, written a part at a time;
  // null where that would not take them out of the program's memory (the caller
  // keeps its own pixels then) or the system refused.
  virtual std::unique_ptr<StoredImage> StoreImage(int width, int height) = 0;
  // Loaded on first use, so a program that draws no text never loads a font engine.
  virtual Text& TextEngine() = 0;
  virtual unsigned KeyShiftState() = 0;                 // ShiftKey | AltKey | CtrlKey
  virtual bool CursorPos(Point& p) = 0;
  // The monitors as the system has them now, the primary one first; empty where it
  // tells nothing of them (a compositor that places every window itself).
  virtual std::vector<Monitor> Monitors() { return {}; }
  // `changed` runs from the event loop, outside any other handler, after monitors
  // came or went or their places, work areas or scales changed. One at a time: a
  // later call replaces it; an empty function stops the calls.
  virtual void OnMonitorsChanged(std::function<void()> /*changed*/) {}
  // The user's scale (device pixels per coordinate unit, above 0) in place of the
  // one the system says, for every window from now on; nothing where the system
  // scales windows itself (Wayland, Windows).
  virtual void OverrideScale(double /*scale*/) {}
  // The event loop: handles events until Quit; `idle` runs whenever the queue is empty.
  virtual void Run(const std::function<void()>& idle) = 0;
  virtual void Quit() = 0;
  // Data the system keeps for the program by name (a resource section); empty
  // where the system has none and the program carries its data compiled in.
  virtual std::span<const uint8_t> ResourceData(std::string_view /*name*/) { return {}; }
  // The bytes were read and are not needed again soon: the system may take back the
  // memory that holds them. Their content stays; a later read brings them back.
  virtual void ReleasePages(std::span<const uint8_t> /*bytes*/) {}
  // The session's start-at-log-in store.
  virtual LoginItems& Autostart() = 0;
  // The user's store of the program's state between runs.
  virtual StateStore& State() = 0;
  // The full path of the running program's executable file (UTF-8); throws
  // std::runtime_error when the system can't tell.
  virtual std::string ProgramPath() = 0;
  // Makes this process the one instance for `key` in the user's session: true when
  // it now is (or the system can't tell: then every start is the one), false when
  // another process already was; that one was asked and runs its `onAnotherStart`
  // from its event loop.
  virtual bool ClaimInstance(std::string_view /*key*/, std::function<void()> /*onAnotherStart*/) {
    return true;
  }
};

// Starts the back end named `name` ("" = the one the session offers), where the
// program carries more than one (Linux: "x11", "wayland"); call it before anything
// uses CurrentPlatform(). Throws std::runtime_error with a one-line reason when
// that back end can't start or the program has none of that name.
void StartBackend(std::string_view name);

// The back end's platform, created on first use.
Platform& CurrentPlatform();

}  // namespace os
