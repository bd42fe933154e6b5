// Headless top-level windows.
//
// Supports: bounds, title, icon, visibility, region (kept as rects), a scale that
// tests set (the surface and the region in device pixels), topmost and
// z-order (shown, foreground or topmost windows come to the top of their band),
// placement with or without moving, resizing, restacking, showing or hiding, and a
// surface of the window's size that Present copies into.
// Does not: clip presented pixels to the region (InRegion tells), move on
// BeginMove (a test's move hook may), or minimise and maximise (those commands
// just show the window).

#include <algorithm>
#include <cstdio>

#include "os/headless/Headless.h"

namespace os::headless {
namespace {

// The numbers the components' calls use for a request, for the log.
int ShowCode(os::ShowMode m) {
  using M = os::ShowMode;
  switch (m) {
    case M::Hide:
      return 0;
    case M::Normal:
      return 1;
    case M::Minimized:
      return 2;
    case M::Maximized:
      return 3;
    case M::NormalNoActivate:
      return 4;
    case M::Current:
      return 5;
    case M::Minimize:
      return 6;
    case M::MinimizedNoActivate:
      return 7;
    case M::CurrentNoActivate:
      return 8;
    case M::Restore:
      return 9;
    case M::Default:
      return 10;
    case M::ForceMinimize:
      return 11;
  }
  // Reached only for a value outside the listed modes; it logs as -1.
  return -1;
}
// The value logged for the placement's z request; Keep and Top log the same, and Behind logs the
// id of the window to go behind.
intptr_t InsertAfterCode(const os::Placement& p) {
  switch (p.Z) {
    case os::ZOrder::Keep:
    case os::ZOrder::Top:
      return 0;
    case os::ZOrder::Bottom:
      return 1;
    case os::ZOrder::Topmost:
      return -1;
    case os::ZOrder::NotTopmost:
      return -2;
    case os::ZOrder::Behind:
      return static_cast<intptr_t>(p.Behind);
  }
  return 0;
}
// Each bit marks a part of the placement not to apply or a visibility request, so the log shows
// which fields a call used.
unsigned FlagsCode(const os::Placement& p) {
  unsigned f = 0;
  if (!p.Resize) f |= 0x1;
  if (!p.Move) f |= 0x2;
  if (p.Z == os::ZOrder::Keep) f |= 0x4;
  if (!p.Activate) f |= 0x10;
  if (p.Visible == os::Placement::Visibility::Show) f |= 0x40;
  if (p.Visible == os::Placement::Visibility::Hide) f |= 0x80;
  return f;
}

std::string Tag(int id) {
  return " #" + std::to_string(id);
}
std::string Xy(int x, int y) {
  return std::to_string(x) + "," + std::to_string(y);
}
std::string Ltrb(const os::Rect& r) {
  return Xy(r.Left, r.Top) + "," + Xy(r.Right, r.Bottom);
}

// Commands that show a window without activating it, so without raising it.
bool Activates(os::ShowMode m) {
  using M = os::ShowMode;
  return m != M::NormalNoActivate && m != M::Minimize && m != M::MinimizedNoActivate &&
         m != M::CurrentNoActivate;
}

}  // namespace

Window::Window(Platform& p, os::WindowListener& l, int id, uint64_t generation)
    : platform_(&p), listener_(l), id_(id), generation_(generation) {}

Window::~Window() {
  if (!Live()) return;
  Record("DestroyWindow" + Tag(id_));
  platform_->Unlist(this);
}

// False after a Reset has made a newer generation; a detached window then neither logs nor touches
// the platform's lists.
bool Window::Live() const {
  return generation_ == platform_->generation_;
}

bool Window::Listed() const {
  return Live() && platform_->Listed(*this) != nullptr;
}

void Window::Record(const std::string& entry) const {
  if (Live()) platform_->Record(entry);
}

int Window::DeviceWidth() const {
  return std::max(0, os::ToDevice(bounds_.Width(), scale_));
}

int Window::DeviceHeight() const {
  return std::max(0, os::ToDevice(bounds_.Height(), scale_));
}

// The surface is reallocated only when the device size changes or the scale changes; with the same
// scale the overlapping top-left part is kept, e.g. 4x3 to 2x5 copies 2 pixels of each of rows 0
// to 2 and zeroes the rest, while a new scale zeroes everything.
void Window::Resize(os::Rect bounds, double scale) {
  const int oldW = DeviceWidth(), oldH = DeviceHeight();
  const bool rescaled = scale != scale_;
  bounds_ = bounds;
  scale_ = scale;
  const int width = DeviceWidth(), height = DeviceHeight();
  if (!rescaled && width == oldW && height == oldH && surface_.size() == static_cast<size_t>(width) * height)
    return;
  std::vector<uint32_t> next(static_cast<size_t>(width) * height, 0);
  if (!rescaled)
    for (int y = 0; y < std::min(height, oldH); ++y)
      std::copy_n(surface_.begin() + static_cast<ptrdiff_t>(y) * oldW, std::min(width, oldW),
                  next.begin() + static_cast<ptrdiff_t>(y) * width);
  surface_ = std::move(next);
}

void Window::SetBounds(os::Rect outer) {
  Record("SetBounds" + Tag(id_) + " " + Xy(outer.Left, outer.Top) + " " + std::to_string(outer.Width()) +
         "x" + std::to_string(outer.Height()));
  Resize(outer, scale_);
}

void Window::SetTitle(const std::string& utf8) {
  Record("SetTitle" + Tag(id_) + " " + utf8);
  title_ = utf8;
}

void Window::SetIcon(os::PixelView argb) {
  icon_.Assign(argb);
  Record("SetIcon" + Tag(id_) + " " + std::to_string(icon_.Width) + "x" + std::to_string(icon_.Height));
}

// Visibility changes even when detached; hiding drops the foreground, and only activating commands
// raise the window and make it the foreground.
void Window::Show(os::ShowMode mode) {
  Record("Show" + Tag(id_) + " " + std::to_string(ShowCode(mode)));
  visible_ = mode != os::ShowMode::Hide;
  if (!Live()) return;
  if (!visible_) {
    if (platform_->foreground_ == this) platform_->foreground_ = nullptr;
  } else if (Activates(mode)) {
    platform_->Raise(this);
    platform_->foreground_ = this;
  }
}

bool Window::SetRegion(std::span<const os::Rect> rects) {
  // Only a live window can be refused; a detached one always accepts the region.
  const bool refused = Live() && platform_->regionFails_;
  Record("SetRegion" + Tag(id_) + " " + std::to_string(rects.size()) + (refused ? " refused" : ""));
  if (refused) return false;
  shaped_ = true;
  region_.assign(rects.begin(), rects.end());
  return true;
}

bool Window::RemoveRegion() {
  const bool refused = Live() && platform_->regionFails_;
  Record("RemoveRegion" + Tag(id_) + (refused ? " refused" : ""));
  if (refused) return false;
  shaped_ = false;
  region_.clear();
  return true;
}

// The point is in device pixels; outside the surface is never in, an unshaped window covers its
// whole surface, and rectangles are half-open.
bool Window::InRegion(os::Point p) const {
  if (p.X < 0 || p.Y < 0 || p.X >= DeviceWidth() || p.Y >= DeviceHeight()) return false;
  if (!shaped_) return true;
  return std::any_of(region_.begin(), region_.end(), [&](const os::Rect& r) {
    return p.X >= r.Left && p.X < r.Right && p.Y >= r.Top && p.Y < r.Bottom;
  });
}

// Logs the request first, then applies the moved and resized bounds, visibility, and on a live
// window the z change.
void Window::Place(const os::Placement& p) {
  char hex[16];
  std::snprintf(hex, sizeof hex, "0x%x", FlagsCode(p));
  Record("SetWindowPos" + Tag(id_) + " " + std::to_string(InsertAfterCode(p)) + " " + Ltrb(p.Bounds) + " " +
         hex);
  const os::Rect& r = p.Bounds;
  os::Rect b = bounds_;
  // A move keeps the old size at the new origin; a resize then sets the size from there.
  if (p.Move) b = {r.Left, r.Top, r.Left + bounds_.Width(), r.Top + bounds_.Height()};
  if (p.Resize) b.Right = b.Left + r.Width(), b.Bottom = b.Top + r.Height();
  Resize(b, scale_);
  if (p.Visible == os::Placement::Visibility::Show) visible_ = true;
  if (p.Visible == os::Placement::Visibility::Hide) visible_ = false;
  if (!Live()) return;
  switch (p.Z) {
    case os::ZOrder::Keep:
      break;
    case os::ZOrder::Topmost:
      topmost_ = true;
      platform_->Raise(this);
      break;
    case os::ZOrder::NotTopmost:
      topmost_ = false;
      platform_->Raise(this);
      break;
    case os::ZOrder::Top:
      platform_->Raise(this);
      break;
    case os::ZOrder::Bottom:
      topmost_ = false;
      platform_->Lower(this);
      break;
    case os::ZOrder::Behind:
      // Going behind an unknown window or itself changes nothing; otherwise the window joins the
      // other window's band.
      if (Window* above = platform_->FindWindow(static_cast<int>(p.Behind)); above && above != this) {
        topmost_ = above->topmost_;
        platform_->PlaceBelow(this, above);
      }
      break;
  }
}

void Window::Present(os::PixelView pixels, os::Point at) {
  Record("Present" + Tag(id_) + " " + Ltrb({at.X, at.Y, at.X + pixels.Width, at.Y + pixels.Height}));
  ++presents_;
  PutPixels(pixels, at, surface_, DeviceWidth(), DeviceHeight());
}

void PutPixels(os::PixelView pixels, os::Point at, std::vector<uint32_t>& surface, int width, int height) {
  // Pixels are copied only inside the area PlacedOn gives for the surface, so a view placed partly
  // outside writes just its overlap.
  if (!pixels.Pixels || pixels.Stride < pixels.Width) return;
  const os::Rect area = pixels.PlacedOn(at, width, height);
  for (int y = area.Top; y < area.Bottom; ++y)
    for (int x = area.Left; x < area.Right; ++x)
      surface[static_cast<size_t>(y) * width + x] =
          pixels.Pixels[static_cast<ptrdiff_t>(y - at.Y) * pixels.Stride + (x - at.X)];
}

// Coordinates are device pixels; anything outside the surface reads as 0.
uint32_t Window::Pixel(int x, int y) const {
  const int w = DeviceWidth(), h = DeviceHeight();
  if (x < 0 || y < 0 || x >= w || y >= h) return 0;
  return surface_[static_cast<size_t>(y) * w + x];
}

void Window::BeginMove() {
  Record("BeginMove" + Tag(id_));
  // The move itself is left to a test's hook; without one, or when detached, only the log entry is
  // made.
  if (!Live() || !platform_->moveHook_) return;
  auto hook = platform_->moveHook_;  // the hook may Reset, which clears the original
  hook(*this);
}

void Window::ReleaseCapture() {
  Record("ReleaseCapture" + Tag(id_));
}

void Window::SetForeground() {
  Record("SetForeground" + Tag(id_));
  if (!Live()) return;
  platform_->Raise(this);
  platform_->foreground_ = this;
}

void Window::PostNull() {
  Record("PostNull" + Tag(id_));
  // The count lets Run take another turn instead of ending.
  if (Live()) ++platform_->posted_;
}

}  // namespace os::headless
