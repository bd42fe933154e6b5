// The headless back end: windows, z-order, the notification area, menus, timers
// and the event loop kept as state, with every call recorded in order, a clock
// that only tests move, and input that tests inject. Text is real (FreeType), so
// pixels match the X11 back end. os::CurrentPlatform() is Headless().
//
// The call log, one entry per call, in these forms:
//   CreateWindow #1            DestroyWindow #1          SetBounds #1 323,282 402x304
//   SetTitle #1 Form1          SetIcon #1 32x32          Show #1 5
//   SetRegion #1 336           SetRegion #1 336 refused  (336 rects; 0: an empty shape)
//   RemoveRegion #1            RemoveRegion #1 refused
//   SetWindowPos #1 -1 0,0,0,0 0x13   (insert-after, rect as left,top,right,bottom, flags)
// Show and SetWindowPos (Window::Place) write the numbers the components' own
// calls use for the request (Show #1 0 hides), so a log reads as the calls made.
//   Present #1 0,0,402,304     (area as left,top,right,bottom)
//   BeginMove #1               ReleaseCapture #1         SetForeground #1   PostNull #1
//   TrayCreate #1              TrayDestroy #1
//   TrayAdd ok|refused         TrayModify ok|refused     TrayDelete ok|refused
//   TrayHost on|off            (a tray host comes or goes; see SetTrayHost)
//   Popup 3 items at 10,20 -> 1
//   TimerCreate #1 150         TimerDestroy #1           Run                Quit
//   ClaimInstance KEY ok       ClaimInstance KEY taken   (taken: another holds KEY)
// Queries (Bounds, Visible, Scale, KeyShiftState, CursorPos, Monitors, TextEngine) are not logged; neither
// is what a test injects or sets.
//
// A window's scale (device pixels per coordinate unit) is 1 unless a test sets it
// (SetWindowScale for windows made from then on, InjectScale for one window). Present
// and SetRegion then take device pixels, as the interface says: the surface is
// ToDevice(width) x ToDevice(height), and Present and SetRegion log device pixels.
//
// Reset() starts a new generation: every window, timer and tray icon made before it
// is unlisted and detached. A detached object stays a valid object for whoever owns
// it (its calls keep its own state but are no longer logged, and destroying it
// touches nothing else), so components that outlive a test do no harm.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "os/Os.h"

namespace os::headless {

class Platform;
class Timer;
struct TimerRecord;

// A copy of a picture handed to the back end: 0x0 when the view holds none.
struct PixelCopy {
  std::vector<uint32_t> Pixels;
  int Width = 0, Height = 0;
  void Assign(os::PixelView v);
};

// Copies `pixels`, their top-left at `at`, onto a width x height surface held row
// by row; what misses the surface is dropped.
void PutPixels(os::PixelView pixels, os::Point at, std::vector<uint32_t>& surface, int width, int height);

// A top-level window. Made by Platform::NewWindow, owned by its caller.
class Window final : public os::Window {
 public:
  ~Window() override;

  void SetBounds(os::Rect outer) override;
  os::Rect Bounds() const override { return bounds_; }
  void SetTitle(const std::string& utf8) override;
  void SetIcon(os::PixelView argb) override;
  void Show(os::ShowMode mode) override;
  bool Visible() const override { return visible_; }
  bool SetRegion(std::span<const os::Rect> rects) override;
  bool RemoveRegion() override;
  void Place(const os::Placement& p) override;
  void Present(os::PixelView pixels, os::Point at) override;
  void BeginMove() override;
  unsigned Abilities() const override { return abilities_; }
  void SetAbilities(unsigned bits) { abilities_ = bits; }
  std::string MonitorName() const override { return monitorName_; }
  // As where the system keeps the window on one monitor of its choosing.
  void SetMonitorName(std::string name) { monitorName_ = std::move(name); }
  void ReleaseCapture() override;
  void SetForeground() override;
  void PostNull() override;
  uintptr_t NativeHandle() const override { return static_cast<uintptr_t>(id_); }
  double Scale() const override { return scale_; }

  // For tests.
  int Id() const { return id_; }  // as in the log: #1 is the first window since Reset
  bool Listed() const;            // false once destroyed or after Reset
  const std::string& Title() const { return title_; }
  int IconWidth() const { return icon_.Width; }
  int IconHeight() const { return icon_.Height; }
  const std::vector<uint32_t>& Icon() const { return icon_.Pixels; }
  const std::vector<os::Rect>& Region() const { return region_; }  // device pixels
  bool Shaped() const { return shaped_; }  // has a region; with no rects nothing of it shows
  // Whether a device pixel of the client area is inside the window and its region,
  // if any (at scale 1 a device pixel is a client point).
  bool InRegion(os::Point device) const;
  bool Topmost() const { return topmost_; }
  int PresentCount() const { return presents_; }
  // "The screen" of the window: DeviceWidth() x DeviceHeight(), 0xAARRGGBB, what
  // Present last put there; cleared when the scale changes.
  const std::vector<uint32_t>& Surface() const { return surface_; }
  int DeviceWidth() const;  // ToDevice of the client width at the window's scale
  int DeviceHeight() const;
  uint32_t Pixel(int x, int y) const;  // device pixels; 0 outside
  os::WindowListener& Listener() const { return listener_; }

 private:
  friend class Platform;
  Window(Platform& p, os::WindowListener& l, int id, uint64_t generation);
  bool Live() const;
  void Record(const std::string& entry) const;
  // Takes the new bounds and scale; the surface follows their device size.
  void Resize(os::Rect bounds, double scale);

  Platform* platform_;
  os::WindowListener& listener_;
  int id_;
  uint64_t generation_;
  unsigned abilities_ = os::CanPlace | os::CanStack;
  std::string monitorName_;
  os::Rect bounds_;
  double scale_ = 1;
  std::string title_;
  PixelCopy icon_;
  bool visible_ = false;
  bool topmost_ = false;
  bool shaped_ = false;
  std::vector<os::Rect> region_;
  std::vector<uint32_t> surface_;
  int presents_ = 0;
};

// A notification-area icon. Made by Platform::CreateTrayIcon, owned by its caller.
class TrayIcon final : public os::TrayIcon {
 public:
  ~TrayIcon() override;
  bool Add(const os::TrayIconData& d) override;
  bool Modify(const os::TrayIconData& d) override;
  bool Delete() override;
  bool Shown() const override { return present_; }

  // For tests.
  int Id() const { return id_; }
  bool Present() const { return present_; }  // shown in the notification area now
  bool Wanted() const { return wanted_; }    // added and not deleted: shown whenever there is a host
  const std::string& Tip() const { return tip_; }
  // The last image given to Add or Modify (kept after Delete), copied.
  int ImageWidth() const { return image_.Width; }
  int ImageHeight() const { return image_.Height; }
  const std::vector<uint32_t>& Image() const { return image_.Pixels; }
  uint32_t ImagePixel(int x, int y) const;  // 0 outside
  // The last image as made for a square of `size` pixels, as a tray would ask for it; empty
  // where the owner gave no way to make it.
  std::vector<uint32_t> ImageAt(int size) const {
    return imageAt_ ? imageAt_(size) : std::vector<uint32_t>{};
  }
  os::TrayListener& Listener() const { return listener_; }

 private:
  friend class Platform;
  TrayIcon(Platform& p, os::TrayListener& l, int id, uint64_t generation);
  bool Live() const;
  void Record(const std::string& entry) const;
  void Take(const os::TrayIconData& d);

  Platform* platform_;
  os::TrayListener& listener_;
  int id_;
  uint64_t generation_;
  bool wanted_ = false;
  bool present_ = false;
  std::string tip_;
  PixelCopy image_;
  std::function<std::vector<uint32_t>(int)> imageAt_;
};

// One popup menu as it was opened.
struct PopupRecord {
  std::vector<os::MenuItem> Items;
  std::optional<os::Point> At;  // none: at the pointer
  int Result = -1;              // the chosen index, filled in when the menu closes
};

// The start-at-log-in store, kept in memory; EntryForm is what a test chooses
// (desktop entries by default, as on Linux). Write with replace=false refuses an
// entry that exists, as the real stores do.
class LoginItems final : public os::LoginItems {
 public:
  Form EntryForm() const override { return form_; }
  std::string Where(std::string_view id) override { return "autostart:" + std::string(id); }
  std::optional<std::string> Read(std::string_view id) override;
  bool Write(std::string_view id, std::string_view entry, bool replace) override;
  void Remove(std::string_view id) override;

  // For tests.
  void SetForm(Form f) { form_ = f; }
  void Put(const std::string& id, std::string entry) { entries_[id] = std::move(entry); }
  const std::map<std::string, std::string, std::less<>>& Entries() const { return entries_; }
  void SetFails(bool fails) { fails_ = fails; }  // every call throws std::runtime_error
  // Runs at the start of Write, before it looks at what is stored (another
  // program may put an entry there between a Read and a Write).
  void SetWriteHook(std::function<void()> hook) { writeHook_ = std::move(hook); }
  void Reset();

 private:
  void Check() const;

  Form form_ = Form::DesktopEntry;
  std::map<std::string, std::string, std::less<>> entries_;
  bool fails_ = false;
  std::function<void()> writeHook_;
};

// The program's state between runs, kept in memory: what a test reads and puts
// there stands for the files of a real store. Platform::Reset empties it.
class StateStore final : public os::StateStore {
 public:
  std::string Where(std::string_view name) override { return "state:" + std::string(name); }
  std::optional<std::string> Read(std::string_view name) override;
  void Write(std::string_view name, std::string_view text) override;
  void Remove(std::string_view name) override;

  // For tests.
  void Put(const std::string& name, std::string text) { texts_[name] = std::move(text); }
  const std::map<std::string, std::string, std::less<>>& Texts() const { return texts_; }
  int Writes() const { return writes_; }         // Write calls that stored a text
  void SetFails(bool fails) { fails_ = fails; }  // every call throws std::runtime_error
  void Reset();

 private:
  void Check(std::string_view name) const;

  std::map<std::string, std::string, std::less<>> texts_;
  int writes_ = 0;
  bool fails_ = false;
};

struct TimerInfo {
  int Id = 0;
  unsigned Interval = 0;  // ms, as the timer runs (a requested 0 runs as 10)
  uint64_t NextDue = 0;   // on the Now() clock
};

class Platform final : public os::Platform {
 public:
  // os::Platform
  std::unique_ptr<os::Window> NewWindow(os::WindowListener& listener, os::Rect bounds) override;
  Window* ApplicationWindow() override { return appWindow_.get(); }
  std::unique_ptr<os::TrayIcon> CreateTrayIcon(os::TrayListener& listener) override;
  uint32_t PopupMenu(std::span<const os::MenuItem> items, os::Window* owner,
                     std::optional<os::Point> at) override;
  std::unique_ptr<os::Timer> CreateTimer(unsigned intervalMs, std::function<void()> tick) override;
  // A copy in the program's memory, as there is no server to keep it.
  std::unique_ptr<os::StoredImage> StoreImage(int width, int height) override;
  os::Text& TextEngine() override;
  unsigned KeyShiftState() override { return shift_; }
  bool CursorPos(os::Point& p) override;
  std::vector<os::Monitor> Monitors() override { return monitors_; }
  void OnMonitorsChanged(std::function<void()> changed) override { monitorsChanged_ = std::move(changed); }
  // Each turn runs the queued handlers (see ClaimInstance), then `idle`; turns again
  // after a turn that handled posted wake-ups or queued more, until Quit was called
  // or nothing is left to do. Never blocks; timers do not fire here.
  void Run(const std::function<void()>& idle) override;
  void Quit() override;
  // As SetWindowScale.
  void OverrideScale(double scale) override { SetWindowScale(scale); }
  std::span<const uint8_t> ResourceData(std::string_view name) override;
  LoginItems& Autostart() override { return autostart_; }
  StateStore& State() override { return state_; }
  std::string ProgramPath() override { return programPath_; }
  // One registry for the process, as if each claim came from a program of its own:
  // the first claim of a key holds it; a later one returns false and queues the
  // holder's handler, which the next Run calls.
  bool ClaimInstance(std::string_view key, std::function<void()> onAnotherStart) override;

  // Forgets all windows, timers, tray icons, the log, queued input and menu
  // answers, resources, autostart entries, claimed instances and their queued
  // handlers, monitors, hooks and failure switches; the clock goes back to 0, ids
  // to 1 and the program's path to its default.
  void Reset();

  // The call log.
  const std::vector<std::string>& Log() const { return log_; }
  std::vector<std::string> TakeLog();  // returns the log and clears it
  void ClearLog();
  std::string LogText() const;  // one entry a line, for test messages

  // Windows.
  std::vector<Window*> Windows() const { return windows_; }  // creation order
  std::vector<Window*> ZOrder() const { return zOrder_; }    // top first; topmost ones first
  int ZIndex(const os::Window& w) const;                     // 0 = top, -1 = not listed
  Window* FindWindow(int id) const;
  Window* Foreground() const { return foreground_; }
  // The application's own hidden top-level window (as on Windows); none by default, as on X11.
  void SetApplicationWindow(bool present);
  void SetCreateWindowFails(bool fails) { createFails_ = fails; }  // NewWindow throws
  void SetRegionFails(bool fails) { regionFails_ = fails; }        // SetRegion, RemoveRegion return false
  // Runs inside BeginMove, as a modal move would (move the window, InjectMoved, …).
  void SetMoveHook(std::function<void(Window&)> hook) { moveHook_ = std::move(hook); }

  // The clock. Advance fires due timers in time order (ties: older timer first).
  uint64_t Now() const { return now_; }
  void Advance(uint64_t ms);
  std::vector<TimerInfo> Timers() const;

  // Input, delivered at once to the window's listener. False if `w` is not a listed window.
  bool InjectMouse(os::Window& w, const os::MouseEvent& e);
  // The same with Screen worked out from the window's bounds.
  bool InjectMouseAt(os::Window& w, os::MouseEvent::Kind what, os::Point client,
                     os::Button btn = os::Button::Left, unsigned shift = 0);
  bool InjectPaint(os::Window& w, os::Rect dirty);
  bool InjectClose(os::Window& w);
  bool InjectMoved(os::Window& w, os::Point topLeft);  // the system moved it: bounds, then OnMoved
  // The window now shows at `scale` (another screen, a new setting): its surface
  // takes the new device size, cleared, then OnScaleChanged. False if `w` is not a
  // listed window or the scale is not a positive number.
  bool InjectScale(os::Window& w, double scale);
  // The scale of the windows made from now on (1 after Reset).
  void SetWindowScale(double scale) { newScale_ = scale; }
  void SetKeyShiftState(unsigned bits) { shift_ = bits; }
  void SetCursorPos(os::Point p) { cursor_ = p; }
  void SetCursorPosFails(bool fails) { cursorFails_ = fails; }

  // Monitors: none after Reset, as where the system tells nothing of them.
  // ChangeMonitors sets them and runs the OnMonitorsChanged callback, as the loop
  // does once the system told of a change.
  void SetMonitors(std::vector<os::Monitor> list) { monitors_ = std::move(list); }
  void ChangeMonitors(std::vector<os::Monitor> list);

  // The notification area.
  std::vector<TrayIcon*> TrayIcons() const { return trays_; }  // creation order
  // Calls the icon's listener if the icon is present (an absent icon gets no messages).
  bool InjectTray(size_t index, const os::TrayMouse& m);
  bool InjectTray(os::TrayIcon& icon, const os::TrayMouse& m);
  // A tray that shows the icon's menu itself: asks the icon's owner for the menu,
  // and tells it an item was chosen there (logged "TrayMenu #1 -> N items",
  // "TrayMenuChoice #1 ID"). False when the icon is not present.
  bool TrayMenu(size_t index, std::vector<os::MenuItem>& items);
  bool ChooseTrayMenuItem(size_t index, uint32_t id);
  // Whether there is a tray host (there is after Reset). Without one, icons are
  // still added, modified and deleted, and wait: every wanted icon shows when a
  // host comes (as the system asks programs to add theirs again then).
  void SetTrayHost(bool present);
  bool TrayHost() const { return trayHost_; }

  // Popup menus. Each PopupMenu takes the next queued answer, an index into its
  // items; with none queued the menu is dismissed. An answer that is out of range,
  // a separator or a disabled item can't be chosen either. PopupMenu returns the
  // chosen item's Id, 0 when none was chosen.
  void ChooseMenuItem(int index) { menuAnswers_.push_back(index); }
  const std::vector<PopupRecord>& Popups() const { return popups_; }
  // Runs while a menu is open (timers may tick then: call Advance from it).
  void SetMenuHook(std::function<void(const PopupRecord&)> hook) { menuHook_ = std::move(hook); }

  // Named data as a resource section would hold it (none unless a test sets some).
  void SetResource(const std::string& name, std::vector<uint8_t> bytes) {
    resources_[name] = std::move(bytes);
  }

  int PendingPosts() const { return posted_; }           // PostNull wake-ups not yet handled
  size_t PendingTasks() const { return tasks_.size(); }  // handlers queued for the next Run

  // What ProgramPath returns ("/usr/bin/Project1" unless a test sets another).
  void SetProgramPath(std::string path) { programPath_ = std::move(path); }

 private:
  friend class Window;
  friend class TrayIcon;
  friend class Timer;
  friend Platform& Headless();
  Platform() = default;

  void Record(std::string entry);
  Window* Listed(const os::Window& w) const;
  TrayIcon* Listed(const os::TrayIcon& t) const;
  void Unlist(Window* w);
  void Raise(Window* w);  // top of its band (topmost or not)
  void Lower(Window* w);  // bottom of its band
  void PlaceBelow(Window* w, Window* above);
  std::unique_ptr<Window> MakeWindow(os::WindowListener& l);

  uint64_t generation_ = 1;
  std::vector<std::string> log_;
  uint64_t logEpoch_ = 0;  // changes whenever the log is cleared

  std::vector<Window*> windows_;
  std::vector<Window*> zOrder_;
  Window* foreground_ = nullptr;
  std::unique_ptr<Window> appWindow_;
  int nextWindow_ = 1;
  bool createFails_ = false, regionFails_ = false;
  std::function<void(Window&)> moveHook_;
  double newScale_ = 1;

  uint64_t now_ = 0;
  std::vector<std::shared_ptr<TimerRecord>> timers_;
  int nextTimer_ = 1;

  std::vector<TrayIcon*> trays_;
  int nextTray_ = 1;
  bool trayHost_ = true;

  std::deque<int> menuAnswers_;
  std::vector<PopupRecord> popups_;
  std::function<void(const PopupRecord&)> menuHook_;

  unsigned shift_ = 0;
  std::vector<os::Monitor> monitors_;
  std::function<void()> monitorsChanged_;
  os::Point cursor_;
  bool cursorFails_ = false;
  int posted_ = 0;
  std::deque<std::function<void()>> tasks_;
  std::map<std::string, std::function<void()>, std::less<>> instances_;
  std::map<std::string, std::vector<uint8_t>, std::less<>> resources_;
  bool quit_ = false;
  LoginItems autostart_;
  StateStore state_;
  std::string programPath_ = kDefaultProgramPath;
  static constexpr const char* kDefaultProgramPath = "/usr/bin/Project1";
};

// The one headless platform; os::CurrentPlatform() returns it. Never destroyed.
Platform& Headless();

}  // namespace os::headless
