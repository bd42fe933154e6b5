#include "os/wayland/Buffers.h"

#include <sys/mman.h>
#include <unistd.h>

namespace os::wayland {

namespace {

void Released(void* data, wl_buffer*) {
  static_cast<Buffers::Buffer*>(data)->Busy = false;
}

const wl_buffer_listener kBufferListener{&Released};

}  // namespace

Buffers::Buffer* Buffers::Free(int w, int h) {
  if (w <= 0 || h <= 0) return nullptr;
  if (w != w_ || h != h_ || !map_) {
    Reset();
    const size_t one = size_t(w) * size_t(h) * 4;
    const int fd = memfd_create("project1-surface", MFD_CLOEXEC);
    if (fd < 0) return nullptr;
    if (ftruncate(fd, off_t(one * 2)) != 0) {
      close(fd);
      return nullptr;
    }
    void* map = mmap(nullptr, one * 2, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (map == MAP_FAILED) {
      close(fd);
      return nullptr;
    }
    wl_shm_pool* pool = wl_shm_create_pool(d_.Shm(), fd, int32_t(one * 2));
    close(fd);  // the pool keeps its own
    map_ = map;
    size_ = one * 2;
    w_ = w;
    h_ = h;
    for (int i = 0; i < 2; ++i) {
      Buffer& b = buffers_[i];
      b.Wl = wl_shm_pool_create_buffer(pool, int32_t(one) * i, w, h, w * 4, WL_SHM_FORMAT_ARGB8888);
      b.Pixels = reinterpret_cast<uint32_t*>(static_cast<char*>(map) + one * size_t(i));
      b.Busy = false;
      wl_buffer_add_listener(b.Wl, &kBufferListener, &b);
    }
    wl_shm_pool_destroy(pool);  // the buffers keep the memory
  }
  for (Buffer& b : buffers_)
    if (!b.Busy) return &b;
  return nullptr;
}

void Buffers::Reset() {
  for (Buffer& b : buffers_) {
    if (b.Wl) wl_buffer_destroy(b.Wl);
    b = Buffer{};
  }
  if (map_) munmap(map_, size_);
  map_ = nullptr;
  size_ = 0;
  w_ = h_ = 0;
}

}  // namespace os::wayland
