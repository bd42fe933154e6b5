#include "ui/Timer.h"

#include "ui/Forms.h"

P1_CLASS_INFO(TTimer, TComponent, &CreateComponent<C>, {
  Prop::Bool<C>("Enabled", &C::Enabled, &C::SetEnabled).Def(1),
  Prop::Cardinal<C>("Interval", &C::Interval, &C::SetInterval).Def(1000),
  // Through its setter: a handler assigned by the reader starts the timer.
  Prop::Event<C>("OnTimer", &C::FOnTimer, &C::SetOnTimer),
});

TTimer::TTimer(TComponent* AOwner) : TComponent(AOwner) {}

TTimer::~TTimer() = default;

void TTimer::SetEnabled(bool value) {
  if (Store(FEnabled, value)) UpdateTimer();
}

void TTimer::SetInterval(unsigned value) {
  if (Store(FInterval, value)) UpdateTimer();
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
