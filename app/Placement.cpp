/*
 * Stores and restores where the user left the form, as a small key=value text entry in the
 * platform's state store. Restore reads the entry for the form's key and records it in FStored as
 * what the store holds. It moves the form only if some monitor still shows that place. After
 * DragStarted, each Moved records a pending place and restarts a timer; Flush, called by the timer
 * or the destructor, writes that place unless it equals FStored.
 */
#include "app/Placement.h"

#include <cstdint>
#include <cstdio>
#include <exception>

#include "ui/Forms.h"

namespace {

constexpr int kMinCoordinate = -32768, kMaxCoordinate = 32767;  // what X11 and Windows can place

// Escaping backslash, line feed and carriage return keeps each value on one line; Unescape
// reverses exactly these three.
std::string Escape(std::string_view value) {
  std::string out;
  for (const char c : value) {
    if (c == '\\')
      out += "\\\\";
    else if (c == '\n')
      out += "\\n";
    else if (c == '\r')
      out += "\\r";
    else
      out += c;
  }
  return out;
}

std::optional<std::string> Unescape(std::string_view value) {
  std::string out;
  for (size_t i = 0; i < value.size(); ++i) {
    if (value[i] != '\\') {
      out += value[i];
      continue;
    }
    // A lone backslash at the end, or one before any other character, marks the entry as damaged.
    if (++i == value.size()) return std::nullopt;
    switch (value[i]) {
      case '\\':
        out += '\\';
        break;
      case 'n':
        out += '\n';
        break;
      case 'r':
        out += '\r';
        break;
      default:
        return std::nullopt;
    }
  }
  return out;
}

// At most six digits keep v far from int overflow until the range check. So -32768 passes, while
// 32768 and 1000000 fail; a lone - or a + sign is refused.
std::optional<int> Coordinate(std::string_view s) {
  const bool negative = !s.empty() && s.front() == '-';
  if (negative) s.remove_prefix(1);
  if (s.empty() || s.size() > 6) return std::nullopt;
  int v = 0;
  for (const char c : s) {
    if (c < '0' || c > '9') return std::nullopt;
    v = v * 10 + (c - '0');
  }
  if (negative) v = -v;
  if (v < kMinCoordinate || v > kMaxCoordinate) return std::nullopt;
  return v;
}

}  // namespace

std::string PlaceEntryName(std::string_view key) {
  // The same key always gives the same name, and a key that is a path with any characters still
  // gives a name of fixed length made of plain characters.
  uint64_t h = 14695981039346656037u;  // FNV-1a
  for (const char c : key) {
    h ^= uint8_t(c);
    h *= 1099511628211u;
  }
  char name[32];
  // %016llx pads to 16 hex digits, so the name is 22 characters and fits in 32 with its
  // terminator.
  std::snprintf(name, sizeof name, "place-%016llx", static_cast<unsigned long long>(h));
  return name;
}

std::string FormatPlace(const TFormPlace& place) {
  std::string text = "key=" + Escape(place.Key) + "\nx=" + std::to_string(place.TopLeft.X) +
                     "\ny=" + std::to_string(place.TopLeft.Y) + "\n";
  if (!place.Output.empty()) text += "output=" + Escape(place.Output) + "\n";
  return text;
}

std::optional<TFormPlace> ParsePlace(std::string_view text) {
  // This check also means find('\n') never returns npos in the loop, so remove_prefix(eol + 1)
  // stays in range.
  if (text.empty() || text.back() != '\n') return std::nullopt;  // no whole last line
  TFormPlace place;
  std::optional<std::string> key, output;
  std::optional<int> x, y;
  while (!text.empty()) {
    const size_t eol = text.find('\n');
    const std::string_view line = text.substr(0, eol);
    text.remove_prefix(eol + 1);
    const size_t eq = line.find('=');
    if (eq == std::string_view::npos) return std::nullopt;
    const std::string_view name = line.substr(0, eq), value = line.substr(eq + 1);
    // Each name is taken once; a repeated or unknown name falls to the last branch and rejects the
    // whole entry.
    if (name == "key" && !key) {
      if (!(key = Unescape(value))) return std::nullopt;
    } else if (name == "output" && !output) {
      if (!(output = Unescape(value))) return std::nullopt;
    } else if (name == "x" && !x) {
      if (!(x = Coordinate(value))) return std::nullopt;
    } else if (name == "y" && !y) {
      if (!(y = Coordinate(value))) return std::nullopt;
    } else {
      return std::nullopt;
    }
  }
  // output may be absent, since FormatPlace writes it only when it is non-empty.
  if (!key || !x || !y) return std::nullopt;
  return TFormPlace{*key, {*x, *y}, output.value_or("")};
}

// With a named output only the name matters, since the coordinates are that output's own.
// Otherwise the form's rectangle must overlap some monitor by at least one pixel; edges that only
// meet don't count. A 100-wide form at x=-100 ends at x=0 and misses a monitor that starts at 0.
bool PlaceOnMonitors(const TFormPlace& place, os::Point size, std::span<const os::Monitor> monitors) {
  if (monitors.empty()) return true;
  const os::Rect r{place.TopLeft.X, place.TopLeft.Y, place.TopLeft.X + size.X, place.TopLeft.Y + size.Y};
  for (const os::Monitor& m : monitors) {
    if (!place.Output.empty()) {
      // A place on a named output is the output's own coordinates.
      if (m.Name == place.Output) return true;
    } else if (r.Left < m.Bounds.Right && m.Bounds.Left < r.Right && r.Top < m.Bounds.Bottom &&
               m.Bounds.Top < r.Bottom) {
      return true;
    }
  }
  return false;
}

TPlacement::TPlacement(os::Platform& platform, std::string key) : FPlatform(platform), FKey(std::move(key)) {}

TPlacement::~TPlacement() {
  Flush();
}

void TPlacement::Restore(TCustomForm& form, std::span<const os::Monitor> monitors) {
  try {
    // A window the system places itself is never moved; Moved skips it too.
    if (!(form.Handle()->Abilities() & os::CanPlace)) return;
    const std::optional<std::string> text = FPlatform.State().Read(PlaceEntryName(FKey));
    if (!text) return;
    std::optional<TFormPlace> place = ParsePlace(*text);
    if (!place || place->Key != FKey) return;  // damaged, or another form's
    // Set before the monitor check, so Flush knows the stored place even when the form starts at
    // its designed place; a drag that ends back at that place writes nothing.
    FStored = place;
    if (!PlaceOnMonitors(*place, {form.Width(), form.Height()}, monitors)) return;
    form.SetBounds(place->TopLeft.X, place->TopLeft.Y, form.Width(), form.Height());
  } catch (const std::exception&) {
    // An entry that can't be read is as good as none: the designed place.
  }
}

void TPlacement::Forget() {
  // Cleared first, so the next Flush writes even a place equal to the forgotten one.
  FStored.reset();
  try {
    FPlatform.State().Remove(PlaceEntryName(FKey));
  } catch (const std::exception& e) {
    std::fprintf(stderr, "Project1: can't forget the form's place: %s\n", e.what());
  }
}

void TPlacement::Moved(os::Window& window, os::Point topLeft) {
  if (!FDragged || !(window.Abilities() & os::CanPlace)) return;
  // Each move overwrites FPending, so only a drag's last place is kept.
  FPending = TFormPlace{FKey, topLeft, window.MonitorName()};
  // Each move puts the write off again: a drag is written once, after it ends.
  FTimer = FPlatform.CreateTimer(kWriteDelayMs, [this] { Flush(); });
}

void TPlacement::Flush() {
  // A pending place equal to FStored is dropped without a write. A failed write leaves FStored
  // unchanged, so a later Flush tries again.
  FTimer.reset();
  if (!FPending) return;
  TFormPlace place = std::move(*FPending);
  FPending.reset();
  if (place == FStored) return;
  try {
    FPlatform.State().Write(PlaceEntryName(FKey), FormatPlace(place));
    FStored = std::move(place);
  } catch (const std::exception& e) {
    if (FWarned) return;  // once is enough: the next drag fails alike
    FWarned = true;
    std::fprintf(stderr, "Project1: can't remember the form's place: %s\n", e.what());
  }
}
