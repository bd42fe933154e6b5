// The notification-area icon as a StatusNotifierItem (SniItem.h), registered with
// the org.kde.StatusNotifierWatcher. Where there is no watcher, or it has no host,
// refuses the item or doesn't answer in time, the back end's other icon serves
// (XEmbed on X11), and the icon moves between the two as watchers and hosts come
// and go.
//
// Supports: a watcher that restarts (registered again), that goes for good or
// loses its host (the other icon after a grace period), that says nothing of a
// host coming (asked again a few times), that is slow or stopped (the other icon
// after a bounded wait, the item once it answers); a bus that goes away; a host's
// point for a press far from the pointer taken for the pointer's, where the back
// end knows that (os::BelievedHostPoint).
//
// The registration is one state machine (Phase, and which icon Shows): what the
// owner, the bus and the timers report reaches On() as an Event, and On() alone
// moves between phases (Enter). A reply carries the epoch of the phase it was
// asked in, a timer the phase it belongs to; either is dropped when the icon has
// gone or that phase has ended since.
//
// Re-entrancy: the owner hears of the icon (shown, pressed, its menu) outside the
// bus's dispatch or from its own calls; it may delete the icon meanwhile, so
// whatever runs its code holds the state alive. The bus's signals are believed
// only from the bus itself and the watcher's current owner.
#include "os/freedesktop/StatusNotifier.h"

#include <dbus/dbus.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "os/Monitors.h"
#include "os/freedesktop/DBus.h"
#include "os/freedesktop/SniItem.h"
#include "os/posix/EventLoop.h"

namespace os::freedesktop {
namespace {

using dbus::Bus;
using dbus::Reader;
using dbus::Writer;
using sni::kWatcher;
using sni::kWatcherPath;

// The bus daemon always answers; a watcher may be stopped or busy. Its answers
// are waited for as long as it takes (the bus reports a watcher that goes), while
// the other icon shows once kAnswerMs have passed without the item registered.
constexpr int kDaemonTimeoutMs = 5000;
constexpr int kWatcherTimeoutMs = DBUS_TIMEOUT_INFINITE;
constexpr unsigned kAnswerMs = 2500;
// A watcher or host that comes back within this is a restart: the item stays on show.
constexpr unsigned kWatcherGraceMs = 3000;
// A watcher that has just taken its name may not serve its object yet.
constexpr int kRegisterAttempts = 3;
constexpr unsigned kRegisterRetryMs = 300;
// A watcher without a host is asked again after 0.5, 1, 2, 4 and 8 s.
constexpr int kHostChecks = 5;
constexpr unsigned kHostCheckMs = 500;

// Where the registration stands.
enum class Phase {
  Start,        // before the loop's first turn
  FindWatcher,  // asked the bus who owns the watcher's name
  AskHost,      // asked the watcher whether it has a host
  Ready,        // the watcher has one, but the owner hasn't added the icon
  Naming,       // asked the bus for the item's name
  Registering,  // asked the watcher to take the item
  RetryWait,    // the watcher refused it: another attempt in a moment
  Registered,   // the watcher took the item
  Grace,        // the item showed, but its watcher or host went: one may come soon
  Idle,         // no watcher, no host, or refused: the other icon; waits for news
  Closed,       // the other icon for good: no bus or item, or the bus went
};

// The phases that hold the item's name (asked for, in Naming).
bool HoldsName(Phase p) {
  return p == Phase::Naming || p == Phase::Registering || p == Phase::RetryWait || p == Phase::Registered ||
         p == Phase::Grace;
}

// The phases that wait for an answer before anything else can happen.
bool Waiting(Phase p) {
  return p == Phase::FindWatcher || p == Phase::AskHost || p == Phase::Naming || p == Phase::Registering ||
         p == Phase::RetryWait;
}

// The phases in which the icon waits a bounded time for the item to be taken
// (the deadline): kAnswerMs when it comes to them to register, kWatcherGraceMs
// when it comes from the item shown.
bool Bounded(Phase p) {
  return Waiting(p) || p == Phase::Grace;
}

struct Event {
  enum Kind {
    Start,           // the loop's first turn
    Added,           // the owner added the icon
    Deleted,         // the owner deleted it
    WatcherOwner,    // who owns the watcher's name (Owner; empty for no one)
    HostNews,        // the watcher says a host came or went
    HostAnswer,      // whether the watcher has a host (Yes)
    NameAnswer,      // whether the item has its name (Yes)
    RegisterAnswer,  // whether the watcher took the item (Yes)
    Timer,           // the phase's timer
    Deadline,        // the bounded wait is over
    BusLost,
  } What;
  bool Yes = false;
  std::string Owner;
};

// Which icon is on show.
enum class Shows { Nothing, Item, Fallback };

// The state of one icon: which side shows it, and what it shows. It listens to
// the fallback icon, so that its owner hears one story whichever side shows it.
class HybridTray final : public os::TrayIcon,
                         private os::TrayListener,
                         private sni::ItemOwner,
                         public std::enable_shared_from_this<HybridTray> {
 public:
  HybridTray(Bus* bus, os::TrayListener& l, TrayFactory fallback, PointerQuery pointer)
      : bus_(bus), listener_(l), fallback_(fallback), pointer_(pointer) {}
  ~HybridTray() override;

  bool Add(const os::TrayIconData& d) override;
  bool Modify(const os::TrayIconData& d) override;
  bool Delete() override;
  bool Shown() const override {
    if (!present_) return false;
    if (shows_ == Shows::Fallback) return other_ && other_->Shown();
    return shows_ == Shows::Item;
  }

  // The one place the registration changes: what the bus and the timers report.
  void On(const Event& e);
  // Tells the owner whether the icon shows, when that changed.
  void Report();

 private:
  void Enter(Phase p);
  void Show(Shows s);
  void ReleaseName();
  void Listen();
  void AskHost();
  void CheckHostLater();
  void OnSignal(DBusMessage* m);
  // A callback for a reply: it reaches On() only while the icon lives and the
  // phase it was made in still stands.
  std::function<void(DBusMessage*)> Answer(Event::Kind kind);
  // A timer that feeds `kind` to On() once, after `ms`, while the icon lives and
  // (for the phase's own timer) the phase it was made in still stands.
  std::unique_ptr<os::Timer> After(unsigned ms, Event::Kind kind);
  os::TrayIconData Data() const;
  bool Store(const os::TrayIconData& d);  // returns whether the pixels changed

  // The item's questions.
  os::PixelView Picture() const override { return {pixels_.data(), w_, h_, w_}; }
  const std::function<std::vector<uint32_t>(int)>& PictureAt() const override { return pictureAt_; }
  const std::string& Tip() const override { return tip_; }
  void Press(const os::TrayMouse& m) override {
    auto self = shared_from_this();  // the listener may delete the icon meanwhile
    os::TrayMouse at = m;
    if (os::Point pointer; at.At && pointer_ && pointer_(pointer))
      at.At = os::BelievedHostPoint(*at.At, pointer);
    listener_.OnTrayMouse(at);
  }
  std::vector<os::MenuItem> Menu() override {
    auto self = shared_from_this();
    return listener_.TrayMenu();
  }
  void MenuChoice(uint32_t id) override {
    auto self = shared_from_this();
    listener_.OnTrayMenuChoice(id);
  }

  // The fallback icon's news.
  void OnTrayMouse(const os::TrayMouse& m) override { Press(m); }
  void OnTrayShown(bool) override { Report(); }

  Bus* bus_;
  os::TrayListener& listener_;
  TrayFactory fallback_;
  PointerQuery pointer_;
  bool present_ = false;  // the owner added the icon and hasn't deleted it
  std::optional<bool> reported_;
  std::vector<uint32_t> pixels_;
  int w_ = 0, h_ = 0;
  std::function<std::vector<uint32_t>(int)> pictureAt_;
  std::string tip_;
  std::unique_ptr<os::TrayIcon> other_;
  std::unique_ptr<sni::Item> item_;
  int listenerId_ = 0;

  // The registration's state, changed only by On() and Enter().
  Phase phase_ = Phase::Start;
  unsigned epoch_ = 0;  // counts the phases entered
  Shows shows_ = Shows::Nothing;
  std::string watcher_;                  // the watcher's unique name, whose signals count
  std::string registeredWith_;           // the watcher that took the item
  int attempt_ = 0;                      // at registering, in Registering and RetryWait
  int hostChecks_ = 0;                   // of the present watcher, in Idle: a bounded number
  bool hostNews_ = false;                // a host came or went while the item was registering
  std::unique_ptr<os::Timer> timer_;     // the phase's own
  std::unique_ptr<os::Timer> deadline_;  // through the Bounded phases
};

HybridTray::~HybridTray() {
  if (listenerId_) bus_->RemoveListener(listenerId_);
  if (present_ && shows_ == Shows::Fallback && other_) other_->Delete();
  if (HoldsName(phase_)) ReleaseName();
  item_.reset();  // sends what is left to send
  other_.reset();
}

// ---------------------------------------------------------------------------
// The state machine

void HybridTray::On(const Event& e) {
  if (phase_ == Phase::Closed) return;
  switch (e.What) {
    case Event::Start:
      if (phase_ != Phase::Start) break;
      if (!bus_ || sni::Item::Exists()) return Enter(Phase::Closed);
      item_ = std::make_unique<sni::Item>(*bus_, static_cast<sni::ItemOwner&>(*this));
      if (!item_->Ok()) {
        item_.reset();
        return Enter(Phase::Closed);
      }
      Listen();
      Enter(Phase::FindWatcher);
      break;
    case Event::BusLost:
      Enter(Phase::Closed);
      break;
    case Event::Added:
      if (phase_ == Phase::Ready) Enter(Phase::Naming);
      break;
    case Event::Deleted:
      // Shown no more: a new Add is a new registration.
      if (shows_ == Shows::Item) Show(Shows::Nothing);
      if (phase_ == Phase::Grace)
        Enter(Phase::Idle);
      else if (HoldsName(phase_))
        Enter(Phase::Ready);
      break;
    case Event::WatcherOwner:
      if (phase_ == Phase::Start) break;
      watcher_ = e.Owner;
      hostChecks_ = 0;
      // A restarted watcher knows nothing of the item; while it finds its host the
      // item stays on show, as it does when its host goes.
      if (shows_ == Shows::Item && HoldsName(phase_)) {
        Enter(Phase::Grace);
        if (!watcher_.empty()) AskHost();
      } else {
        Enter(watcher_.empty() ? Phase::Idle : Phase::AskHost);
      }
      break;
    case Event::HostNews:
      if (phase_ == Phase::Naming || phase_ == Phase::Registering || phase_ == Phase::RetryWait)
        hostNews_ = true;  // asked once the registration is through
      else if (phase_ != Phase::FindWatcher)
        AskHost();
      break;
    case Event::HostAnswer:
      switch (phase_) {
        case Phase::AskHost:
        case Phase::Idle:
        case Phase::Ready:
          if (e.Yes) {
            if (phase_ != Phase::Ready) Enter(present_ ? Phase::Naming : Phase::Ready);
          } else if (phase_ == Phase::Idle) {
            CheckHostLater();
          } else {
            Enter(Phase::Idle);
          }
          break;
        case Phase::Registered:
          if (!e.Yes) {
            Enter(Phase::Grace);
            CheckHostLater();
          }
          break;
        case Phase::Grace:
          // The watcher that took the item needs no second word of it: a host may
          // show an item registered twice twice, and keep one when it goes.
          if (e.Yes)
            Enter(watcher_ == registeredWith_ ? Phase::Registered : Phase::Registering);
          else
            CheckHostLater();
          break;
        default:
          break;
      }
      break;
    case Event::NameAnswer:
      if (phase_ == Phase::Naming) Enter(e.Yes ? Phase::Registering : Phase::Idle);
      break;
    case Event::RegisterAnswer:
      if (phase_ != Phase::Registering) break;
      if (e.Yes)
        Enter(Phase::Registered);
      else
        Enter(attempt_ < kRegisterAttempts ? Phase::RetryWait : Phase::Idle);
      break;
    case Event::Timer:
      if (phase_ == Phase::RetryWait)
        Enter(Phase::Registering);
      else if (phase_ == Phase::Idle || phase_ == Phase::Grace)
        AskHost();
      break;
    case Event::Deadline:
      if (phase_ == Phase::Grace)
        Enter(Phase::Idle);
      else if (Waiting(phase_))
        Show(Shows::Fallback);  // the registration goes on: the item shows once it is through
      break;
  }
}

// Leaves the present phase for `p` (or enters it anew) and does what `p` begins with.
void HybridTray::Enter(Phase p) {
  const Phase from = phase_;
  if (HoldsName(from) && !HoldsName(p)) ReleaseName();  // the watcher drops the item
  phase_ = p;
  ++epoch_;
  timer_.reset();
  // The wait runs from when it began, whatever came since: from when the item
  // lost its watcher or host, or from when it set out to register.
  if (!Bounded(p))
    deadline_.reset();
  else if (!Bounded(from))
    deadline_ = After(p == Phase::Grace ? kWatcherGraceMs : kAnswerMs, Event::Deadline);
  if (p != Phase::Naming && p != Phase::Registering && p != Phase::RetryWait && p != Phase::Registered)
    hostNews_ = false;

  const dbus::Api* a = bus_ ? &bus_->A() : nullptr;
  switch (p) {
    case Phase::FindWatcher: {
      auto m = bus_->MethodCall(DBUS_SERVICE_DBUS, DBUS_PATH_DBUS, DBUS_INTERFACE_DBUS, "GetNameOwner");
      Writer(*a, m.get()).Str(kWatcher);
      bus_->Call(std::move(m), kDaemonTimeoutMs, Answer(Event::WatcherOwner));
      break;
    }
    case Phase::AskHost:
      AskHost();
      break;
    case Phase::Naming: {
      auto m = bus_->MethodCall(DBUS_SERVICE_DBUS, DBUS_PATH_DBUS, DBUS_INTERFACE_DBUS, "RequestName");
      Writer(*a, m.get()).Str(item_->Name()).U32(DBUS_NAME_FLAG_DO_NOT_QUEUE);
      bus_->Call(std::move(m), kDaemonTimeoutMs, Answer(Event::NameAnswer));
      break;
    }
    case Phase::Registering: {
      attempt_ = from == Phase::RetryWait ? attempt_ + 1 : 1;
      auto m = bus_->MethodCall(kWatcher, kWatcherPath, kWatcher, "RegisterStatusNotifierItem");
      Writer(*a, m.get()).Str(item_->Name());
      bus_->Call(std::move(m), kWatcherTimeoutMs, Answer(Event::RegisterAnswer));
      break;
    }
    case Phase::RetryWait:
      timer_ = After(kRegisterRetryMs, Event::Timer);
      break;
    case Phase::Registered:
      registeredWith_ = watcher_;
      Show(Shows::Item);
      item_->PropertiesAgain({"Id", "Menu"});
      if (std::exchange(hostNews_, false)) AskHost();
      break;
    case Phase::Idle:
      registeredWith_.clear();
      Show(Shows::Fallback);
      CheckHostLater();
      break;
    case Phase::Closed:
      Show(Shows::Fallback);
      break;
    case Phase::Start:
    case Phase::Ready:
    case Phase::Grace:
      break;
  }
}

void HybridTray::ReleaseName() {
  auto m = bus_->MethodCall(DBUS_SERVICE_DBUS, DBUS_PATH_DBUS, DBUS_INTERFACE_DBUS, "ReleaseName");
  Writer(bus_->A(), m.get()).Str(item_->Name());
  bus_->Call(std::move(m), kDaemonTimeoutMs, nullptr);
}

void HybridTray::Show(Shows s) {
  if (shows_ == s) return;
  if (shows_ == Shows::Fallback && other_ && present_) other_->Delete();
  shows_ = s;
  if (s != Shows::Fallback) return;
  if (!other_ && fallback_) other_ = fallback_(*this);
  if (other_ && present_) other_->Add(Data());
}

std::function<void(DBusMessage*)> HybridTray::Answer(Event::Kind kind) {
  return [weak = weak_from_this(), epoch = epoch_, kind](DBusMessage* reply) {
    auto self = weak.lock();
    if (!self || self->epoch_ != epoch) return;
    const dbus::Api& a = self->bus_->A();
    Event e{kind};
    switch (kind) {
      case Event::WatcherOwner:
        if (reply) Reader(a, reply).Str(e.Owner);
        break;
      case Event::HostAnswer:
        // A watcher that doesn't say is taken at its word that it serves.
        e.Yes = true;
        if (reply) Reader(a, reply).Recurse().Bool(e.Yes);
        break;
      case Event::NameAnswer: {
        uint32_t result = 0;
        if (reply) Reader(a, reply).U32(result);
        e.Yes = result == DBUS_REQUEST_NAME_REPLY_PRIMARY_OWNER ||
                result == DBUS_REQUEST_NAME_REPLY_ALREADY_OWNER;
        break;
      }
      default:
        e.Yes = reply != nullptr;
        break;
    }
    self->On(e);
    self->Report();
  };
}

std::unique_ptr<os::Timer> HybridTray::After(unsigned ms, Event::Kind kind) {
  return posix::CreateTimer(ms, [weak = weak_from_this(), kind, phase = phase_] {
    auto self = weak.lock();
    if (!self) return;
    // Once: the timer goes from its own tick, which the loop allows.
    (kind == Event::Deadline ? self->deadline_ : self->timer_).reset();
    if (kind == Event::Timer && self->phase_ != phase) return;
    self->On(Event{kind});
    self->Report();
  });
}

void HybridTray::Listen() {
  std::weak_ptr<HybridTray> weak = weak_from_this();
  listenerId_ = bus_->AddListener([weak](DBusMessage* m) {
    if (auto self = weak.lock()) self->OnSignal(m);
  });
  for (std::string rule :
       {std::string("type='signal',sender='") + DBUS_SERVICE_DBUS + "',interface='" + DBUS_INTERFACE_DBUS +
            "',member='NameOwnerChanged',arg0='" + kWatcher + "'",
        std::string("type='signal',sender='") + kWatcher + "',interface='" + kWatcher + "'"}) {
    auto m = bus_->MethodCall(DBUS_SERVICE_DBUS, DBUS_PATH_DBUS, DBUS_INTERFACE_DBUS, "AddMatch");
    Writer(bus_->A(), m.get()).Str(rule);
    bus_->Call(std::move(m), kDaemonTimeoutMs, nullptr);
  }
}

void HybridTray::OnSignal(DBusMessage* m) {
  const dbus::Api& a = bus_->A();
  const char* sender = a.dbus_message_get_sender(m);
  const std::string from = sender ? sender : "";
  if (a.dbus_message_is_signal(m, "org.freedesktop.DBus.Local", "Disconnected")) {
    On(Event{Event::BusLost});
  } else if (a.dbus_message_is_signal(m, DBUS_INTERFACE_DBUS, "NameOwnerChanged")) {
    if (from != DBUS_SERVICE_DBUS) return;  // anyone can send a signal; only the bus tells owners
    std::string name, before, after;
    Reader r(a, m);
    r.Str(name);
    r.Next();
    r.Str(before);
    r.Next();
    r.Str(after);
    if (name != kWatcher) return;
    On(Event{Event::WatcherOwner, false, after});
  } else if (!from.empty() && from == watcher_ &&
             (a.dbus_message_is_signal(m, kWatcher, "StatusNotifierHostRegistered") ||
              a.dbus_message_is_signal(m, kWatcher, "StatusNotifierHostUnregistered"))) {
    On(Event{Event::HostNews});
  } else {
    return;
  }
  Report();
}

// A watcher with no host shows nothing: the item is only worth it with one.
void HybridTray::AskHost() {
  auto m = bus_->MethodCall(kWatcher, kWatcherPath, DBUS_INTERFACE_PROPERTIES, "Get");
  Writer(bus_->A(), m.get()).Str(kWatcher).Str("IsStatusNotifierHostRegistered");
  bus_->Call(std::move(m), kWatcherTimeoutMs, Answer(Event::HostAnswer));
}

// A host comes to a new watcher a moment after it, and a new watcher may not serve
// its object yet: it should say when it is ready, but not every one does. Ask
// again a few times, further apart each time.
void HybridTray::CheckHostLater() {
  if (timer_ || watcher_.empty() || hostChecks_ >= kHostChecks) return;
  timer_ = After(kHostCheckMs << hostChecks_++, Event::Timer);
}

// ---------------------------------------------------------------------------
// What the owner does and hears

os::TrayIconData HybridTray::Data() const {
  os::TrayIconData d;
  d.Image = Picture();
  d.Tip = tip_;
  d.ImageAt = pictureAt_;
  return d;
}

bool HybridTray::Store(const os::TrayIconData& d) {
  const os::PixelView& v = d.Image;
  std::vector<uint32_t> px;
  int w = 0, h = 0;
  if (v.Pixels && v.Width > 0 && v.Height > 0 && v.Width <= 1024 && v.Height <= 1024) {
    w = v.Width;
    h = v.Height;
    px.resize(static_cast<size_t>(w) * h);
    for (int y = 0; y < h; ++y)
      std::copy_n(v.Pixels + static_cast<size_t>(y) * (v.Stride ? v.Stride : w), w,
                  px.begin() + size_t(y) * w);
  }
  bool changed = w != w_ || h != h_ || px != pixels_;
  pixels_ = std::move(px);
  w_ = w;
  h_ = h;
  pictureAt_ = w ? d.ImageAt : nullptr;
  tip_ = d.Tip;
  return changed;
}

bool HybridTray::Add(const os::TrayIconData& d) {
  if (present_) return false;
  Store(d);
  present_ = true;
  if (shows_ == Shows::Fallback && other_) other_->Add(Data());
  On(Event{Event::Added});
  reported_ = Shown();  // the owner asked: it needs no news of it
  return true;
}

bool HybridTray::Modify(const os::TrayIconData& d) {
  if (!present_) return false;
  const std::string oldTip = tip_;
  const bool iconChanged = Store(d);
  if (shows_ == Shows::Fallback && other_) return other_->Modify(Data());
  if (item_ && HoldsName(phase_)) {
    if (iconChanged) item_->IconChanged();
    if (tip_ != oldTip) item_->TipChanged();
  }
  return true;
}

bool HybridTray::Delete() {
  if (!present_) return false;
  present_ = false;
  if (shows_ == Shows::Fallback && other_) other_->Delete();
  On(Event{Event::Deleted});
  reported_ = Shown();
  return true;
}

void HybridTray::Report() {
  const bool now = Shown();
  if (reported_ == now) return;
  reported_ = now;
  auto self = shared_from_this();  // the listener may delete the icon meanwhile
  listener_.OnTrayShown(now);
}

// The object the component holds: the state lives in a shared HybridTray, so
// that posted work and bus callbacks can see whether it is still there.
class TrayHandle final : public os::TrayIcon {
 public:
  TrayHandle(Bus* bus, os::TrayListener& l, TrayFactory fallback, PointerQuery pointer)
      : tray_(std::make_shared<HybridTray>(bus, l, fallback, pointer)) {
    std::weak_ptr<HybridTray> weak = tray_;
    posix::Post([weak] {
      if (auto t = weak.lock()) {
        t->On(Event{Event::Start});
        t->Report();
      }
    });
  }
  bool Add(const os::TrayIconData& d) override { return Keep()->Add(d); }
  bool Modify(const os::TrayIconData& d) override { return Keep()->Modify(d); }
  bool Delete() override { return Keep()->Delete(); }
  bool Shown() const override { return tray_->Shown(); }

 private:
  std::shared_ptr<HybridTray> Keep() { return tray_; }
  std::shared_ptr<HybridTray> tray_;
};

}  // namespace

std::unique_ptr<os::TrayIcon> CreateTray(os::TrayListener& listener, TrayFactory fallback,
                                         PointerQuery pointer) {
  // Without a session bus nothing is loaded: the icon is the other kind, as ever.
  if (!dbus::SessionBusNamed() && fallback) return fallback(listener);
  return std::make_unique<TrayHandle>(Bus::Get(), listener, fallback, pointer);
}

std::unique_ptr<os::TrayIcon> CreateTrayOn(Bus& bus, os::TrayListener& listener, TrayFactory fallback,
                                           PointerQuery pointer) {
  return std::make_unique<TrayHandle>(&bus, listener, fallback, pointer);
}

}  // namespace os::freedesktop
