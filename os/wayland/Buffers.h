// Two wl_shm buffers of one size (ARGB8888, premultiplied), each in a shared
// memory file of its own: one the compositor may be reading, one for the next
// frame.
#pragma once

#include <cstddef>
#include <cstdint>

#include "os/wayland/Display.h"

namespace os::wayland {

class Buffers {
 public:
  struct Buffer {
    wl_buffer* Wl = nullptr;
    uint32_t* Pixels = nullptr;  // Width x Height, no padding
    bool Busy = false;           // attached and not yet released
    size_t Bytes = 0;            // of the mapping at Pixels
  };

  // The bytes of one w x h buffer; 0 where there is no such buffer: a size not
  // positive, or one whose pool (its size an int32 in the protocol) can't hold it.
  static size_t Bytes(int w, int h) {
    if (w <= 0 || h <= 0) return 0;
    const uint64_t bytes = uint64_t(w) * uint64_t(h) * 4;  // below 2^64: no wrap
    return bytes <= uint64_t(INT32_MAX) ? size_t(bytes) : 0;
  }

  explicit Buffers(Display& d) : d_(d) {}
  Buffers(const Buffers&) = delete;
  Buffers& operator=(const Buffers&) = delete;
  ~Buffers() { Reset(); }

  // A buffer of w x h the compositor does not hold; null while both are held, for
  // a size Bytes refuses, or when the memory could not be had.
  Buffer* Free(int w, int h);
  void Reset();

 private:
  bool Make(Buffer& b, int w, int h, size_t bytes);

  Display& d_;
  int w_ = 0, h_ = 0;
  Buffer buffers_[2];
};

}  // namespace os::wayland
