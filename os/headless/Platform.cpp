// The headless platform: window and tray bookkeeping, z-order, the hand-moved
// clock and its timers, popup menus answered from a queue, injected input, claimed
// instances, and an event loop that never waits.
//
// Supports: everything in os::Platform; timers created or destroyed inside a tick
// (a new one is first due one interval after the tick's time, a destroyed one never
// fires again), Reset from inside a tick, hook or listener.
// Does not: fire timers on its own (only Advance does), deliver paint or close
// requests unless a test injects them, or wait in Run.

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <utility>

#include "os/freetype/FreeTypeText.h"
#include "os/headless/Headless.h"

namespace os::headless {

// Shared by the platform's timers_ list and the os::Timer handed to the caller; Advance keeps
// firing it while Alive is set and Due is reached.
struct TimerRecord {
  int Id = 0;
  unsigned Interval = 0;
  uint64_t Due = 0;
  std::function<void()> Tick;
  bool Alive = true;
};

class Timer final : public os::Timer {
 public:
  Timer(Platform& p, std::shared_ptr<TimerRecord> r, uint64_t generation)
      : platform_(&p), record_(std::move(r)), generation_(generation) {}
  // Alive is cleared even for a timer made before a Reset, so its tick can never run again; only a
  // timer from the current generation logs and leaves timers_, because Reset has already emptied
  // the list.
  ~Timer() override {
    record_->Alive = false;
    if (generation_ != platform_->generation_) return;
    platform_->Record("TimerDestroy #" + std::to_string(record_->Id));
    std::erase(platform_->timers_, record_);
  }

 private:
  Platform* platform_;
  std::shared_ptr<TimerRecord> record_;
  uint64_t generation_;
};

namespace {

// Windows' USER_TIMER_MINIMUM: a shorter interval would let Advance spin.
constexpr unsigned kMinInterval = 10;
// Run gives up after this many idle turns in a row that each posted a wake-up,
// which on a real system would be a busy loop.
constexpr int kMaxIdleTurns = 10000;

// Listener for the application window made by SetApplicationWindow; it ignores every event, so
// injected input there does nothing.
class NoListener final : public os::WindowListener {
 public:
  void OnMouse(const os::MouseEvent&) override {}
  void OnPaint(os::Rect) override {}
  void OnCloseRequest() override {}
};

// An answer counts only if it indexes an item that is enabled and is not a "-" separator; for
// example, with 3 items, answers 3 and -1 are out of range, and item 1 with Enabled false is
// refused.
bool Choosable(std::span<const os::MenuItem> items, int index) {
  return index >= 0 && static_cast<size_t>(index) < items.size() && items[index].Enabled &&
         items[index].Caption != "-";
}

}  // namespace

// Allocated once on first use and never deleted, so it is not destroyed during static destruction
// at exit.
Platform& Headless() {
  static Platform* platform = new Platform();
  return *platform;
}

void Platform::Record(std::string entry) {
  log_.push_back(std::move(entry));
}

// Bumping logEpoch_ marks any pending "-> ?" entry of TrayMenu or PopupMenu as gone, so it is not
// patched into the new log.
std::vector<std::string> Platform::TakeLog() {
  ++logEpoch_;
  return std::exchange(log_, {});
}

void Platform::ClearLog() {
  ++logEpoch_;
  log_.clear();
}

std::string Platform::LogText() const {
  std::string s;
  for (const auto& e : log_) s += e + "\n";
  return s;
}

// The generation bump makes every window, tray icon and timer created earlier see itself as
// detached, so their destructors stop touching these lists.
void Platform::Reset() {
  ++generation_;  // from here on, everything made before is detached
  log_.clear();
  ++logEpoch_;
  windows_.clear();
  zOrder_.clear();
  foreground_ = nullptr;
  appWindow_.reset();
  nextWindow_ = 1;
  createFails_ = regionFails_ = false;
  moveHook_ = nullptr;
  newScale_ = 1;
  // Records may still be held by Timer objects, so clearing Alive is what keeps their ticks from
  // firing.
  for (auto& t : timers_) t->Alive = false;
  timers_.clear();
  nextTimer_ = 1;
  now_ = 0;
  trays_.clear();
  nextTray_ = 1;
  trayHost_ = true;
  menuAnswers_.clear();
  popups_.clear();
  menuHook_ = nullptr;
  shift_ = 0;
  monitors_.clear();
  monitorsChanged_ = nullptr;
  cursor_ = {};
  cursorFails_ = false;
  posted_ = 0;
  tasks_.clear();
  instances_.clear();
  quit_ = false;
  resources_.clear();
  autostart_.Reset();
  state_.Reset();
  programPath_ = kDefaultProgramPath;
}

// --- windows ---

std::unique_ptr<Window> Platform::MakeWindow(os::WindowListener& l) {
  // Each window takes the scale set for new windows and starts at the top of its z-order band.
  std::unique_ptr<Window> w(new Window(*this, l, nextWindow_++, generation_));
  w->scale_ = newScale_;
  Record("CreateWindow #" + std::to_string(w->Id()));
  windows_.push_back(w.get());
  Raise(w.get());
  return w;
}

std::unique_ptr<os::Window> Platform::NewWindow(os::WindowListener& listener, os::Rect /*bounds*/) {
  if (createFails_) throw std::runtime_error("headless: window creation refused");
  return MakeWindow(listener);
}

// Repeated calls with present set keep the existing window; only the first makes one.
void Platform::SetApplicationWindow(bool present) {
  if (!present) {
    appWindow_.reset();
    return;
  }
  if (appWindow_) return;
  static NoListener none;
  appWindow_ = MakeWindow(none);
}

Window* Platform::Listed(const os::Window& w) const {
  auto it = std::find(windows_.begin(), windows_.end(), &w);
  return it == windows_.end() ? nullptr : *it;
}

TrayIcon* Platform::Listed(const os::TrayIcon& t) const {
  auto it = std::find(trays_.begin(), trays_.end(), &t);
  return it == trays_.end() ? nullptr : *it;
}

Window* Platform::FindWindow(int id) const {
  auto it = std::find_if(windows_.begin(), windows_.end(), [&](Window* w) { return w->Id() == id; });
  return it == windows_.end() ? nullptr : *it;
}

// Index 0 is the top of the stack; -1 means the window is not in the z-order.
int Platform::ZIndex(const os::Window& w) const {
  auto it = std::find(zOrder_.begin(), zOrder_.end(), &w);
  return it == zOrder_.end() ? -1 : static_cast<int>(it - zOrder_.begin());
}

// Called from a live window's destructor so no list keeps a dangling pointer.
void Platform::Unlist(Window* w) {
  std::erase(windows_, w);
  std::erase(zOrder_, w);
  if (foreground_ == w) foreground_ = nullptr;
}

// Topmost windows go to the very top; others go above the first non-topmost one, e.g. [T1, N1, N2]
// raising N2 gives [T1, N2, N1].
void Platform::Raise(Window* w) {
  std::erase(zOrder_, w);
  auto at = w->Topmost()
                ? zOrder_.begin()
                : std::find_if(zOrder_.begin(), zOrder_.end(), [](Window* o) { return !o->Topmost(); });
  zOrder_.insert(at, w);
}

// A topmost window sinks to the bottom of the topmost band, just above the first non-topmost; any
// other goes to the very bottom.
void Platform::Lower(Window* w) {
  std::erase(zOrder_, w);
  auto at = w->Topmost()
                ? std::find_if(zOrder_.begin(), zOrder_.end(), [](Window* o) { return !o->Topmost(); })
                : zOrder_.end();
  zOrder_.insert(at, w);
}

void Platform::PlaceBelow(Window* w, Window* above) {
  std::erase(zOrder_, w);
  zOrder_.insert(std::find(zOrder_.begin(), zOrder_.end(), above) + 1, w);
}

// --- input ---

bool Platform::InjectMouse(os::Window& w, const os::MouseEvent& e) {
  Window* hw = Listed(w);
  if (!hw) return false;
  hw->Listener().OnMouse(e);
  return true;
}

// Builds a full event from client coordinates; the screen point is the client point offset by the
// window's top-left, e.g. bounds at 100,50 and client 3,4 give screen 103,54.
bool Platform::InjectMouseAt(os::Window& w, os::MouseEvent::Kind what, os::Point client, os::Button btn,
                             unsigned shift) {
  Window* hw = Listed(w);
  if (!hw) return false;
  os::MouseEvent e;
  e.What = what;
  e.Btn = btn;
  e.Shift = shift;
  e.Client = client;
  e.Screen = {hw->Bounds().Left + client.X, hw->Bounds().Top + client.Y};
  hw->Listener().OnMouse(e);
  return true;
}

bool Platform::InjectPaint(os::Window& w, os::Rect dirty) {
  Window* hw = Listed(w);
  if (!hw) return false;
  hw->Listener().OnPaint(dirty);
  return true;
}

bool Platform::InjectClose(os::Window& w) {
  Window* hw = Listed(w);
  if (!hw) return false;
  hw->Listener().OnCloseRequest();
  return true;
}

// Moves the window without resizing it and without logging, then tells its listener.
bool Platform::InjectMoved(os::Window& w, os::Point topLeft) {
  Window* hw = Listed(w);
  if (!hw) return false;
  const os::Rect b = hw->Bounds();
  hw->bounds_ = {topLeft.X, topLeft.Y, topLeft.X + b.Width(), topLeft.Y + b.Height()};
  hw->Listener().OnMoved(topLeft);
  return true;
}

bool Platform::InjectScale(os::Window& w, double scale) {
  Window* hw = Listed(w);
  // The negated comparison also rejects NaN; a changed scale drops the surface contents in Resize.
  if (!hw || !(scale > 0) || !std::isfinite(scale)) return false;
  hw->Resize(hw->Bounds(), scale);
  hw->Listener().OnScaleChanged();
  return true;
}

bool Platform::CursorPos(os::Point& p) {
  if (cursorFails_) return false;
  p = cursor_;
  return true;
}

void Platform::ChangeMonitors(std::vector<os::Monitor> list) {
  monitors_ = std::move(list);
  if (auto changed = monitorsChanged_) changed();  // a copy: the callback may replace itself
}

// --- notification area ---

std::unique_ptr<os::TrayIcon> Platform::CreateTrayIcon(os::TrayListener& listener) {
  std::unique_ptr<TrayIcon> t(new TrayIcon(*this, listener, nextTray_++, generation_));
  Record("TrayCreate #" + std::to_string(t->Id()));
  trays_.push_back(t.get());
  return t;
}

bool Platform::InjectTray(size_t index, const os::TrayMouse& m) {
  if (index >= trays_.size()) return false;
  return InjectTray(*trays_[index], m);
}

// Only a change of host state acts; each wanted icon appears or vanishes with the host, and its
// listener hears only when its shown state flips.
void Platform::SetTrayHost(bool present) {
  if (present == trayHost_) return;
  trayHost_ = present;
  Record(present ? "TrayHost on" : "TrayHost off");
  for (TrayIcon* t : trays_) {
    const bool was = t->present_;
    t->present_ = present && t->wanted_;
    if (t->present_ != was) t->Listener().OnTrayShown(t->present_);
  }
}

bool Platform::InjectTray(os::TrayIcon& icon, const os::TrayMouse& m) {
  TrayIcon* t = Listed(icon);
  if (!t || !t->Present()) return false;
  t->Listener().OnTrayMouse(m);
  return true;
}

// Logs a placeholder before asking the listener for items, then replaces it with the item count;
// the id is copied first because the handler may delete the icon.
bool Platform::TrayMenu(size_t index, std::vector<os::MenuItem>& items) {
  if (index >= trays_.size() || !trays_[index]->Present()) return false;
  TrayIcon* t = trays_[index];
  Record("TrayMenu #" + std::to_string(t->Id()) + " -> ?");
  const size_t entry = log_.size() - 1;
  const uint64_t epoch = logEpoch_;
  const int id = t->Id();
  items = t->Listener().TrayMenu();  // may run a handler that logs, or deletes the icon
  // The patch is skipped if the log was taken or cleared, or has shrunk, while the listener ran.
  if (epoch == logEpoch_ && entry < log_.size())
    log_[entry] = "TrayMenu #" + std::to_string(id) + " -> " + std::to_string(items.size()) + " items";
  return true;
}

bool Platform::ChooseTrayMenuItem(size_t index, uint32_t id) {
  if (index >= trays_.size() || !trays_[index]->Present()) return false;
  TrayIcon* t = trays_[index];
  Record("TrayMenuChoice #" + std::to_string(t->Id()) + " " + std::to_string(id));
  t->Listener().OnTrayMenuChoice(id);
  return true;
}

// --- menus ---

uint32_t Platform::PopupMenu(std::span<const os::MenuItem> items, os::Window* /*owner*/,
                             std::optional<os::Point> at) {
  // Remembers the generation so a Reset done by the menu hook can be detected and the menu
  // abandoned with 0.
  const uint64_t generation = generation_;
  const std::string opened =
      "Popup " + std::to_string(items.size()) + " items at " +
      (at ? std::to_string(at->X) + "," + std::to_string(at->Y) : std::string("the pointer"));
  // The entry goes in when the menu opens, so what the hook does is logged after it;
  // the result is filled in when it closes.
  Record(opened + " -> ?");
  const size_t entry = log_.size() - 1;
  const uint64_t epoch = logEpoch_;

  PopupRecord rec{std::vector<os::MenuItem>(items.begin(), items.end()), at, -1};
  if (menuHook_) {
    auto hook = menuHook_;  // the hook may Reset, which clears the original
    hook(rec);
    if (generation != generation_) return 0;
  }
  int answer = -1;
  // One queued answer is used per menu, even if it turns out not to be choosable; with an empty
  // queue the menu is dismissed.
  if (!menuAnswers_.empty()) {
    answer = menuAnswers_.front();
    menuAnswers_.pop_front();
  }
  // An answer that is not choosable becomes -1, and the function then returns 0 rather than an
  // item id; e.g. answer 1 on an enabled item whose Id is 7 returns 7.
  rec.Result = Choosable(items, answer) ? answer : -1;
  if (epoch == logEpoch_ && entry < log_.size()) log_[entry] = opened + " -> " + std::to_string(rec.Result);
  const int chosen = rec.Result;
  popups_.push_back(std::move(rec));
  return chosen >= 0 ? items[static_cast<size_t>(chosen)].Id : 0;
}

// --- timers and the clock ---

namespace {
// An in-memory image of width times height pixels, stored row by row, written by the same clipping
// copy as window surfaces.
class ClientImage final : public os::StoredImage {
 public:
  ClientImage(int width, int height)
      : pixels_(static_cast<size_t>(width) * static_cast<size_t>(height)), width_(width), height_(height) {}
  void Write(os::PixelView pixels, os::Point at) override { PutPixels(pixels, at, pixels_, width_, height_); }
  bool Read(os::Rect area, uint32_t* out, int stride) const override {
    // Only areas wholly inside the image are read; a partly outside area copies nothing and
    // returns false.
    if (area.Left < 0 || area.Top < 0 || area.Right > width_ || area.Bottom > height_) return false;
    for (int y = area.Top; y < area.Bottom; ++y)
      std::copy_n(pixels_.data() + static_cast<size_t>(y) * width_ + area.Left, area.Width(),
                  out + static_cast<ptrdiff_t>(y - area.Top) * stride);
    return true;
  }

 private:
  std::vector<uint32_t> pixels_;
  int width_, height_;
};
}  // namespace

// A zero or negative size yields no image.
std::unique_ptr<os::StoredImage> Platform::StoreImage(int width, int height) {
  if (width <= 0 || height <= 0) return nullptr;
  return std::make_unique<ClientImage>(width, height);
}

// The interval is raised to kMinInterval, while the log keeps the requested value; e.g. 0 ms
// becomes 10 and is first due at now_ plus 10.
std::unique_ptr<os::Timer> Platform::CreateTimer(unsigned intervalMs, std::function<void()> tick) {
  auto r = std::make_shared<TimerRecord>();
  r->Id = nextTimer_++;
  r->Interval = std::max(intervalMs, kMinInterval);
  r->Due = now_ + r->Interval;
  r->Tick = std::move(tick);
  Record("TimerCreate #" + std::to_string(r->Id) + " " + std::to_string(intervalMs));
  timers_.push_back(r);
  return std::make_unique<Timer>(*this, std::move(r), generation_);
}

// Fires due timers one at a time in order of their due times up to now_ plus ms; e.g. timers of 10
// and 25 ms from time 0 advanced by 30 fire at 10, 20, 25 and 30, ending with now_ at 30.
void Platform::Advance(uint64_t ms) {
  const uint64_t generation = generation_;
  const uint64_t target = now_ + ms;
  for (;;) {
    std::shared_ptr<TimerRecord> next;
    for (const auto& t : timers_)
      if (t->Alive && t->Due <= target && (!next || t->Due < next->Due)) next = t;  // ties: older first
    if (!next) break;
    // The clock jumps to each firing time, so a tick sees the time it was due.
    now_ = std::max(now_, next->Due);
    next->Due += next->Interval;
    // `next` keeps the callback alive even if the tick destroys its own timer.
    if (next->Tick) next->Tick();
    if (generation != generation_) return;  // Reset inside the tick: its clock stands
  }
  now_ = std::max(now_, target);
}

std::vector<TimerInfo> Platform::Timers() const {
  std::vector<TimerInfo> out;
  for (const auto& t : timers_) out.push_back({t->Id, t->Interval, t->Due});
  return out;
}

// --- the event loop ---

os::Text& Platform::TextEngine() {
  return os::freetype::Engine();
}

// Each turn runs queued tasks, then idle; the loop ends when Quit was called or a turn neither
// posted a wake-up nor queued a task, and gives up after kMaxIdleTurns.
void Platform::Run(const std::function<void()>& idle) {
  Record("Run");
  const uint64_t generation = generation_;
  for (int turn = 0; turn < kMaxIdleTurns; ++turn) {
    // The queued handlers first, as a real loop dispatches before it goes idle.
    while (!tasks_.empty() && !quit_) {
      const std::function<void()> task = std::move(tasks_.front());
      tasks_.pop_front();
      task();
      if (generation != generation_) return;  // Reset inside a handler
    }
    if (idle) idle();
    // A PostNull or a task queued during the turn keeps the loop going for another turn.
    if (quit_ || (posted_ == 0 && tasks_.empty())) break;
    posted_ = 0;  // a wake-up is handled by the next turn
  }
  // Cleared so a later Run starts again rather than stopping at once.
  quit_ = false;
}

// The first claim of a key stores its callback; each later claim queues that stored callback as a
// task, which runs on the next Run, and fails.
bool Platform::ClaimInstance(std::string_view key, std::function<void()> onAnotherStart) {
  const auto held = instances_.find(key);
  if (held != instances_.end()) {
    Record("ClaimInstance " + std::string(key) + " taken");
    tasks_.push_back(held->second);
    return false;
  }
  Record("ClaimInstance " + std::string(key) + " ok");
  instances_.emplace(std::string(key), std::move(onAnotherStart));
  return true;
}

void Platform::Quit() {
  Record("Quit");
  quit_ = true;
}

// An unknown name gives an empty span.
std::span<const uint8_t> Platform::ResourceData(std::string_view name) {
  auto it = resources_.find(name);
  if (it == resources_.end()) return {};
  return it->second;
}

}  // namespace os::headless

namespace os {

// Only an empty name or "headless" is accepted; there is nothing to start.
void StartBackend(std::string_view name) {
  if (!name.empty() && name != "headless")
    throw std::runtime_error("no back end named \"" + std::string(name) + "\" (headless)");
}

Platform& CurrentPlatform() {
  return headless::Headless();
}

}  // namespace os
