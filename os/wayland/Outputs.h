// The compositor's outputs, one record per wl_output global: its name, its place
// and size in the layout's logical coordinates (xdg-output) and its scales, as of
// its last done event.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "os/Os.h"
#include "os/wayland/Client.h"
#include "xdg-output-unstable-v1-client-protocol.h"

namespace os::wayland {

struct Output {
  wl_output* Wl = nullptr;
  // WorkArea = Bounds: Wayland tells of no panels. Scale is the fractional one
  // where the compositor offers fractional scales (the mode's pixels per unit of
  // the layout), else BufferScale.
  os::Monitor Monitor;
  int BufferScale = 1;  // wl_output.scale: the integer scale for surfaces on it
  // A done event told where it is: Monitor holds. Without xdg-output its Bounds
  // are the current mode divided by the scale, at the place wl_output.geometry gives.
  bool Known = false;
};

// Told of the outputs' changes, from inside the dispatch of the compositor's events.
class OutputWatcher {
 public:
  virtual ~OutputWatcher() = default;
  // The output is about to go (its global was removed): whatever is on it is gone.
  virtual void OnOutputGone(const Output& /*gone*/) {}
  // An output came, went or changed its name, place, size or scale.
  virtual void OnOutputsChanged() {}
};

class Outputs {
 public:
  Outputs();
  ~Outputs();  // leaves the proxies to the connection, which frees them as it closes
  Outputs(const Outputs&) = delete;
  Outputs& operator=(const Outputs&) = delete;

  // From the registry: a wl_output global, the zxdg_output_manager_v1 global, and
  // a global that went (false when it was none of our outputs).
  void Add(wl_registry* r, uint32_t name, uint32_t version);
  void SetManager(wl_registry* r, uint32_t name, uint32_t version);
  bool Remove(uint32_t name);
  // The compositor offers fractional scales (before the outputs' first done).
  void OfferFractional() { fractional_ = true; }

  // The outputs a done event told of, in the order the compositor announced them.
  std::vector<const Output*> Known() const;
  const Output* Find(wl_output* o) const;
  std::vector<os::Monitor> Monitors() const;

  void Watch(OutputWatcher* w);
  void Unwatch(OutputWatcher* w);

 private:
  struct Record;
  void Apply(Record& r);
  template <class F>
  void Tell(F f);

  static void Geometry(void* data, wl_output*, int32_t x, int32_t y, int32_t, int32_t, int32_t, const char*,
                       const char*, int32_t transform);
  static void Mode(void* data, wl_output*, uint32_t flags, int32_t w, int32_t h, int32_t);
  static void Done(void* data, wl_output*);
  static void Scale(void* data, wl_output*, int32_t factor);
  static void Name(void* data, wl_output*, const char* name);
  static void Description(void*, wl_output*, const char*) {}
  static void LogicalPosition(void* data, zxdg_output_v1*, int32_t x, int32_t y);
  static void LogicalSize(void* data, zxdg_output_v1*, int32_t w, int32_t h);
  static void XdgDone(void* data, zxdg_output_v1*);
  static void XdgName(void* data, zxdg_output_v1*, const char* name);
  static void XdgDescription(void*, zxdg_output_v1*, const char*) {}

  void Describe(Record& r);

  zxdg_output_manager_v1* manager_ = nullptr;
  bool fractional_ = false;
  std::vector<std::unique_ptr<Record>> records_;
  std::vector<OutputWatcher*> watchers_;
};

}  // namespace os::wayland
