#include "ui/Timer.h"

#include "ui/Forms.h"

const TClassInfo& TTimer::StaticClass() {
  using T = TTimer;
  static const TClassInfo info = [] {
    // OnTimer goes through its setter: a handler assigned by the reader starts the timer.
    TPropInfo onTimer = Prop::Event<T>("OnTimer", &T::FOnTimer);
    onTimer.SetMethod = [](TObject& o, const std::any& e) {
      T& t = static_cast<T&>(o);
      if (!e.has_value()) return t.SetOnTimer({});
      const auto* ev = std::any_cast<TNotifyEvent>(&e);
      if (!ev) throw EReadError("Invalid property value: OnTimer has another signature");
      t.SetOnTimer(*ev);
    };
    return TClassInfo{
        "TTimer",
        &TComponent::StaticClass(),
        &CreateComponent<T>,
        {
            Prop::Bool<T>(
                "Enabled", [](T& t) { return t.Enabled(); }, [](T& t, bool v) { t.SetEnabled(v); })
                .Def(1),
            Prop::Cardinal<T>(
                "Interval", [](T& t) { return t.Interval(); }, [](T& t, uint32_t v) { t.SetInterval(v); })
                .Def(1000),
            std::move(onTimer),
        },
        {},
        {}};
  }();
  return info;
}

TTimer::TTimer(TComponent* AOwner) : TComponent(AOwner) {}

TTimer::~TTimer() = default;

void TTimer::SetEnabled(bool value) {
  if (value == FEnabled) return;
  FEnabled = value;
  UpdateTimer();
}

void TTimer::SetInterval(unsigned value) {
  if (value == FInterval) return;
  FInterval = value;
  UpdateTimer();
}

void TTimer::SetOnTimer(TNotifyEvent value) {
  FOnTimer = std::move(value);
  UpdateTimer();
}

void TTimer::UpdateTimer() {
  // The old system timer goes first: even while its own tick runs, destroying it
  // is safe, and it never fires again.
  FTimer.reset();
  if (FEnabled && FInterval != 0 && FOnTimer)
    FTimer = os::CurrentPlatform().CreateTimer(FInterval, [this] { Timer(); });
}

void TTimer::Timer() {
  if (!FOnTimer) return;
  // A copy: the handler may assign another OnTimer while it runs.
  const TNotifyEvent handler = FOnTimer;
  try {
    handler(this);
  } catch (const std::exception& e) {
    Application->HandleException(e);
  }
}
