// Where the user leaves the form, remembered from one start to the next. Once the
// user has dragged the form, its place (and the output it is on, where the
// system names one: a Wayland layer surface's) goes to the system's state store
// about a second after the last move, or at exit; the next start puts the form
// there before it first shows, unless no monitor shows that place any more. A
// missing or damaged entry means the designed place, silently. Where the system
// places the window itself (an ordinary Wayland window), nothing is read or
// written.
#pragma once

#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "os/Os.h"

class TCustomForm;

struct TFormPlace {
  std::string Key;  // the form's InstanceKey
  os::Point TopLeft;
  std::string Output;  // Window::MonitorName; empty where the system names none
  bool operator==(const TFormPlace&) const = default;
};

// The state store's name for the form's entry: "place-" and 16 hex digits of a
// hash of the key (which may be any path), the key itself kept inside.
std::string PlaceEntryName(std::string_view key);
// The entry: "key=…\nx=…\ny=…\n", and "output=…\n" where there is one; a
// backslash, a line feed and a carriage return in a value as \\, \n and \r.
std::string FormatPlace(const TFormPlace& place);
// Nothing for a text FormatPlace would not make: a line of another form or name,
// a value missing or given twice, coordinates outside -32768..32767.
std::optional<TFormPlace> ParsePlace(std::string_view text);
// Whether a form of `size` at the place still shows on one of the monitors: on
// the one of its name where it has one, else on one its rectangle touches. Where
// the system tells of no monitors, it does.
bool PlaceOnMonitors(const TFormPlace& place, os::Point size, std::span<const os::Monitor> monitors);

class TPlacement {
 public:
  static constexpr unsigned kWriteDelayMs = 1000;

  // `key`: the form's InstanceKey.
  TPlacement(os::Platform& platform, std::string key);
  ~TPlacement();  // writes a place still pending
  TPlacement(const TPlacement&) = delete;
  TPlacement& operator=(const TPlacement&) = delete;

  // Before the form first shows: moves it to its remembered place, if it has one
  // that one of `monitors` (the system's now: Platform::Monitors) still shows.
  void Restore(TCustomForm& form, std::span<const os::Monitor> monitors);
  // Forgets the remembered place; a failure is reported on stderr.
  void Forget();
  // The user began to drag the form: from now on its moves are remembered. Until
  // then only the system moved it (a window manager's own placement at the first
  // show, which i3 offsets by its frame, would otherwise creep at every start).
  void DragStarted() { FDragged = true; }
  // The system moved `window` to `topLeft`: written kWriteDelayMs after the last such move.
  void Moved(os::Window& window, os::Point topLeft);
  // Writes a pending place now.
  void Flush();

 private:
  os::Platform& FPlatform;
  std::string FKey;
  bool FDragged = false;
  bool FWarned = false;
  std::optional<TFormPlace> FPending;
  std::optional<TFormPlace> FStored;  // what the store holds, as far as we know
  std::unique_ptr<os::Timer> FTimer;
};
