// TTimer: calls OnTimer every Interval milliseconds from the event loop.
#pragma once

#include <memory>

#include "os/Os.h"
#include "ui/Classes.h"

class TTimer : public TComponent {
  P1_DECLARE_CLASS()
  explicit TTimer(TComponent* AOwner);
  ~TTimer() override;

  // Each change takes effect at once: the system timer is made again (or dropped),
  // so a new interval counts from now.
  bool Enabled() const { return FEnabled; }
  void SetEnabled(bool value);
  unsigned Interval() const { return FInterval; }
  void SetInterval(unsigned value);
  const TNotifyEvent& OnTimer() const { return FOnTimer; }
  void SetOnTimer(TNotifyEvent value);

  // Whether a system timer is running now (Enabled, Interval not 0, OnTimer assigned).
  bool Running() const { return FTimer != nullptr; }

 protected:
  // Runs OnTimer; an exception from it goes to the application's handler and the
  // timer keeps running.
  virtual void Timer();

 private:
  void UpdateTimer();

  bool FEnabled = true;
  unsigned FInterval = 1000;
  TNotifyEvent FOnTimer;
  std::unique_ptr<os::Timer> FTimer;
};
