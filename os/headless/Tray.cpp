// Headless notification-area icons.
//
// Supports: the shell's rules (Add refuses a present icon, Modify and Delete an
// absent one), a copy of the last image and the tip, and a tray host that may be
// missing: an icon added then is wanted, and shows when a host comes, as the X11
// and Win32 back ends add theirs when a tray appears. Does not: limit the tip's
// length (tests read it as given) or show anything.

#include "os/headless/Headless.h"

namespace os::headless {

TrayIcon::TrayIcon(Platform& p, os::TrayListener& l, int id, uint64_t generation)
    : platform_(&p), listener_(l), id_(id), generation_(generation) {}

TrayIcon::~TrayIcon() {
  if (!Live()) return;
  Record("TrayDestroy #" + std::to_string(id_));
  auto& list = platform_->trays_;
  std::erase(list, this);
}

bool TrayIcon::Live() const {
  return generation_ == platform_->generation_;
}

void TrayIcon::Record(const std::string& entry) const {
  if (Live()) platform_->Record(entry);
}

void PixelCopy::Assign(os::PixelView v) {
  const bool ok = v.Pixels && v.Width > 0 && v.Height > 0 && v.Stride >= v.Width;
  Width = ok ? v.Width : 0;
  Height = ok ? v.Height : 0;
  Pixels.clear();
  for (int y = 0; y < Height; ++y)
    Pixels.insert(Pixels.end(), v.Pixels + static_cast<ptrdiff_t>(y) * v.Stride,
                  v.Pixels + static_cast<ptrdiff_t>(y) * v.Stride + v.Width);
}

void TrayIcon::Take(const os::TrayIconData& d) {
  tip_ = d.Tip;
  image_.Assign(d.Image);
  imageAt_ = d.ImageAt;
}

// The icon shows only while there is a host; a detached one (after Reset) behaves
// as if there were.
bool TrayIcon::Add(const os::TrayIconData& d) {
  const bool ok = !wanted_;
  Record(ok ? "TrayAdd ok" : "TrayAdd refused");
  if (!ok) return false;
  wanted_ = true;
  present_ = !Live() || platform_->trayHost_;
  Take(d);
  return true;
}

bool TrayIcon::Modify(const os::TrayIconData& d) {
  const bool ok = wanted_;
  Record(ok ? "TrayModify ok" : "TrayModify refused");
  if (ok) Take(d);
  return ok;
}

bool TrayIcon::Delete() {
  const bool ok = wanted_;
  Record(ok ? "TrayDelete ok" : "TrayDelete refused");
  wanted_ = present_ = false;
  return ok;
}

uint32_t TrayIcon::ImagePixel(int x, int y) const {
  if (x < 0 || y < 0 || x >= image_.Width || y >= image_.Height) return 0;
  return image_.Pixels[static_cast<size_t>(y) * image_.Width + x];
}

}  // namespace os::headless
