// Two wl_shm buffers of one size (ARGB8888, premultiplied) in one shared memory
// file: one the compositor may be reading, one for the next frame.
#pragma once

#include <cstdint>

#include "os/wayland/Display.h"

namespace os::wayland {

class Buffers {
 public:
  struct Buffer {
    wl_buffer* Wl = nullptr;
    uint32_t* Pixels = nullptr;  // Width x Height, no padding
    bool Busy = false;           // attached and not yet released
  };

  explicit Buffers(Display& d) : d_(d) {}
  Buffers(const Buffers&) = delete;
  Buffers& operator=(const Buffers&) = delete;
  ~Buffers() { Reset(); }

  // A buffer of w x h the compositor does not hold; null while both are held or
  // when the memory could not be had.
  Buffer* Free(int w, int h);
  void Reset();

 private:
  Display& d_;
  int w_ = 0, h_ = 0;
  void* map_ = nullptr;
  size_t size_ = 0;
  Buffer buffers_[2];
};

}  // namespace os::wayland
