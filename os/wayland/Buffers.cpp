/*
 * Keeps two wl_shm buffers of the size last asked for and hands out one the compositor is not
 * holding. Free rebuilds both through Make whenever the size changes or none exist, then returns
 * the first whose Busy is clear. Make maps a memfd, wraps it in a pool and buffer, and drops the
 * pool. The release listener clears Busy again, and Reset destroys and unmaps both.
 */
#include "os/wayland/Buffers.h"

#include <sys/mman.h>
#include <unistd.h>

namespace os::wayland {

namespace {

void Released(void* data, wl_buffer*) {
  // The data is the Buffer that Make registered, so this release marks that Buffer free for Free
  // again.
  static_cast<Buffers::Buffer*>(data)->Busy = false;
}

const wl_buffer_listener kBufferListener{&Released};

}  // namespace

// One pool per buffer: two of the largest size would pass a pool's int32 size.
bool Buffers::Make(Buffer& b, int w, int h, size_t bytes) {
  const int fd = memfd_create("project1-surface", MFD_CLOEXEC);
  if (fd < 0) return false;
  void* map = MAP_FAILED;
  if (ftruncate(fd, off_t(bytes)) == 0) map = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
  if (map == MAP_FAILED) {
    close(fd);
    return false;
  }
  wl_shm_pool* pool = wl_shm_create_pool(d_.Shm(), fd, int32_t(bytes));
  close(fd);  // the pool keeps its own
  b.Wl = wl_shm_pool_create_buffer(pool, 0, w, h, w * 4, WL_SHM_FORMAT_ARGB8888);
  wl_shm_pool_destroy(pool);  // the buffer keeps the memory
  b.Pixels = static_cast<uint32_t*>(map);
  b.Bytes = bytes;
  b.Busy = false;
  wl_buffer_add_listener(b.Wl, &kBufferListener, &b);
  return true;
}

Buffers::Buffer* Buffers::Free(int w, int h) {
  const size_t bytes = Bytes(w, h);
  if (!bytes) return nullptr;
  // A null first buffer also covers the state after Reset or a failed Make, so the next call tries
  // again.
  if (w != w_ || h != h_ || !buffers_[0].Wl) {
    Reset();
    for (Buffer& b : buffers_) {
      if (!Make(b, w, h, bytes)) {
        // On a partial failure the buffer already made is freed too, and w_ and h_ return to 0.
        Reset();
        return nullptr;
      }
    }
    w_ = w;
    h_ = h;
  }
  for (Buffer& b : buffers_)
    if (!b.Busy) return &b;
  return nullptr;
}

void Buffers::Reset() {
  for (Buffer& b : buffers_) {
    if (b.Wl) wl_buffer_destroy(b.Wl);
    if (b.Pixels) munmap(b.Pixels, b.Bytes);
    b = Buffer{};
  }
  w_ = h_ = 0;
}

}  // namespace os::wayland
