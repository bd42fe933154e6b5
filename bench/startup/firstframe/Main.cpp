// firstframe: how long a Wayland program takes from its exec to the first frame a
// wlroots compositor shows with it in, for the startup benchmark.
//
//   firstframe TIMEOUT_MS -- CMD...
//
// It copies the first output once (the screen before), runs CMD, then copies each
// frame in which the output changed (screencopy's copy_with_damage: the compositor
// sends it once it has shown such a frame) and compares it with the screen before.
// At the first that differs it prints "PID MS", MS from just before the fork to the
// time the compositor gives for showing that frame, then waits for CMD to end (CMD
// dies with us: the caller measures it, then stops it). Status 1 when CMD ends
// first or the screen does not change within TIMEOUT_MS.
// The program under test is not touched: the compositor does the copies, on frames
// it draws anyway, and this process sleeps in between.
// With FIRSTFRAME_DUMP=FILE.ppm the frame it counted is written there, to look at.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>
#include <wayland-client.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "wlr-screencopy-unstable-v1-client-protocol.h"

namespace {

wl_display* display = nullptr;
wl_shm* shm = nullptr;
wl_output* output = nullptr;
zwlr_screencopy_manager_v1* manager = nullptr;

[[noreturn]] void Fail(const std::string& why) {
  std::fprintf(stderr, "firstframe: %s\n", why.c_str());
  std::exit(2);
}

int64_t NowNs() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return int64_t(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

void Global(void*, wl_registry* r, uint32_t name, const char* iface, uint32_t version) {
  if (std::strcmp(iface, zwlr_screencopy_manager_v1_interface.name) == 0 && version >= 2)
    manager = static_cast<zwlr_screencopy_manager_v1*>(
        wl_registry_bind(r, name, &zwlr_screencopy_manager_v1_interface, 2));
  else if (std::strcmp(iface, wl_shm_interface.name) == 0)
    shm = static_cast<wl_shm*>(wl_registry_bind(r, name, &wl_shm_interface, 1));
  else if (std::strcmp(iface, wl_output_interface.name) == 0 && !output)
    output = static_cast<wl_output*>(wl_registry_bind(r, name, &wl_output_interface, 1));
}
void GlobalRemove(void*, wl_registry*, uint32_t) {}

// One shm buffer of the size and format the compositor asks for.
struct Buffer {
  wl_buffer* Wl = nullptr;
  uint8_t* Data = nullptr;
  uint32_t Format = 0, Width = 0, Height = 0, Stride = 0;

  void Make(uint32_t format, uint32_t w, uint32_t h, uint32_t stride) {
    if (Wl && format == Format && w == Width && h == Height && stride == Stride) return;
    if (Wl) {
      wl_buffer_destroy(Wl);
      munmap(Data, size_t(Stride) * Height);
    }
    const size_t size = size_t(stride) * h;
    const int fd = memfd_create("firstframe", MFD_CLOEXEC);
    if (fd < 0 || ftruncate(fd, off_t(size)) != 0) Fail("no shared memory for a screen copy");
    void* map = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (map == MAP_FAILED) Fail("cannot map a screen copy");
    wl_shm_pool* pool = wl_shm_create_pool(shm, fd, int32_t(size));
    Wl = wl_shm_pool_create_buffer(pool, 0, int32_t(w), int32_t(h), int32_t(stride), format);
    wl_shm_pool_destroy(pool);
    close(fd);
    Data = static_cast<uint8_t*>(map);
    Format = format, Width = w, Height = h, Stride = stride;
  }
};

// One copy in flight.
struct Copy {
  bool Described = false, Ready = false, Failed = false;
  uint32_t Format = 0, Width = 0, Height = 0, Stride = 0;
  int64_t ShownNs = 0;  // the compositor's time for the frame, CLOCK_MONOTONIC
};

void FrameBuffer(void* data, zwlr_screencopy_frame_v1*, uint32_t format, uint32_t w, uint32_t h,
                 uint32_t stride) {
  auto* c = static_cast<Copy*>(data);
  c->Described = true;
  c->Format = format, c->Width = w, c->Height = h, c->Stride = stride;
}
void FrameFlags(void*, zwlr_screencopy_frame_v1*, uint32_t) {}
void FrameReady(void* data, zwlr_screencopy_frame_v1*, uint32_t secHi, uint32_t secLo, uint32_t nsec) {
  auto* c = static_cast<Copy*>(data);
  c->Ready = true;
  c->ShownNs = int64_t((uint64_t(secHi) << 32) | secLo) * 1000000000 + nsec;
}
void FrameFailed(void* data, zwlr_screencopy_frame_v1*) {
  static_cast<Copy*>(data)->Failed = true;
}
void FrameDamage(void*, zwlr_screencopy_frame_v1*, uint32_t, uint32_t, uint32_t, uint32_t) {}

// Reads and dispatches the compositor's events until `done`, the child's end
// (pidfd readable) or the deadline; false unless `done`.
template <class Done>
bool DispatchUntil(Done done, int pidfd, int64_t deadlineNs, bool* childEnded) {
  while (!done()) {
    while (wl_display_prepare_read(display) != 0)
      if (wl_display_dispatch_pending(display) < 0) Fail("the compositor closed the connection");
    if (done()) {
      wl_display_cancel_read(display);
      return true;
    }
    wl_display_flush(display);
    const int64_t left = deadlineNs - NowNs();
    if (left <= 0) {
      wl_display_cancel_read(display);
      return false;
    }
    pollfd fds[2] = {{wl_display_get_fd(display), POLLIN, 0}, {pidfd, POLLIN, 0}};
    const int n = poll(fds, pidfd >= 0 ? 2 : 1, int(left / 1000000) + 1);
    if (n > 0 && (fds[0].revents & POLLIN))
      wl_display_read_events(display);
    else
      wl_display_cancel_read(display);
    if (wl_display_dispatch_pending(display) < 0) Fail("the compositor closed the connection");
    if (pidfd >= 0 && (fds[1].revents & POLLIN) && !done()) {
      *childEnded = true;
      return false;
    }
  }
  return true;
}

// Copies the next frame (with damage: the next in which the output changed) into
// `into`; false, with *childEnded set where that is why, when none came.
bool CopyFrame(bool damage, Buffer& into, int64_t& shownNs, int pidfd, int64_t deadlineNs, bool* childEnded) {
  Copy c;
  static const zwlr_screencopy_frame_v1_listener listener{&FrameBuffer, &FrameFlags, &FrameReady,
                                                          &FrameFailed, &FrameDamage};
  zwlr_screencopy_frame_v1* f = zwlr_screencopy_manager_v1_capture_output(manager, 0, output);
  zwlr_screencopy_frame_v1_add_listener(f, &listener, &c);
  bool ok = DispatchUntil([&] { return c.Described || c.Failed; }, pidfd, deadlineNs, childEnded);
  if (ok && !c.Failed) {
    if (c.Stride < c.Width * 4)
      Fail("the compositor offers a screen copy of " + std::to_string(c.Stride) + " bytes a row for " +
           std::to_string(c.Width) + " pixels");
    into.Make(c.Format, c.Width, c.Height, c.Stride);
    if (damage)
      zwlr_screencopy_frame_v1_copy_with_damage(f, into.Wl);
    else
      zwlr_screencopy_frame_v1_copy(f, into.Wl);
    ok = DispatchUntil([&] { return c.Ready || c.Failed; }, pidfd, deadlineNs, childEnded);
  }
  zwlr_screencopy_frame_v1_destroy(f);
  if (ok && c.Failed) Fail("the compositor failed a screen copy");
  shownNs = c.ShownNs;
  return ok;
}

// Whether two copies of one output show the same pixels. Where the format has an
// alpha or padding byte on top (the ARGB/XRGB and ABGR/XBGR families), it is left
// out: a padding byte may hold anything.
bool Same(const std::vector<uint8_t>& before, const Buffer& now) {
  constexpr uint32_t kAbgr = 0x34324241, kXbgr = 0x34324258;  // 'AB24', 'XB24'
  const bool topByte = now.Format == WL_SHM_FORMAT_ARGB8888 || now.Format == WL_SHM_FORMAT_XRGB8888 ||
                       now.Format == kAbgr || now.Format == kXbgr;
  for (uint32_t y = 0; y < now.Height; ++y) {
    const uint8_t* a = before.data() + size_t(y) * now.Stride;
    const uint8_t* b = now.Data + size_t(y) * now.Stride;
    if (!topByte) {
      if (std::memcmp(a, b, size_t(now.Width) * 4) != 0) return false;
      continue;
    }
    for (uint32_t x = 0; x < now.Width; ++x) {
      uint32_t pa, pb;
      std::memcpy(&pa, a + x * 4, 4);
      std::memcpy(&pb, b + x * 4, 4);
      if ((pa ^ pb) & 0x00FFFFFFu) return false;
    }
  }
  return true;
}

// The copy as a binary PPM, for the formats with red, green and blue in the low
// three bytes of a little-endian word (ARGB/XRGB) or the other way round (ABGR/XBGR).
void Dump(const char* path, const Buffer& b) {
  constexpr uint32_t kAbgr = 0x34324241, kXbgr = 0x34324258;
  const bool bgr = b.Format == kAbgr || b.Format == kXbgr;
  if (!bgr && b.Format != WL_SHM_FORMAT_ARGB8888 && b.Format != WL_SHM_FORMAT_XRGB8888) {
    std::fprintf(stderr, "firstframe: no dump of format 0x%08x\n", b.Format);
    return;
  }
  FILE* f = std::fopen(path, "wb");
  if (!f) return;
  std::fprintf(f, "P6 %u %u 255\n", b.Width, b.Height);
  std::vector<uint8_t> row(size_t(b.Width) * 3);
  for (uint32_t y = 0; y < b.Height; ++y) {
    for (uint32_t x = 0; x < b.Width; ++x) {
      uint32_t p;
      std::memcpy(&p, b.Data + size_t(y) * b.Stride + x * 4, 4);
      const uint8_t hi = uint8_t(p >> 16), mid = uint8_t(p >> 8), lo = uint8_t(p);
      row[x * 3] = bgr ? lo : hi, row[x * 3 + 1] = mid, row[x * 3 + 2] = bgr ? hi : lo;
    }
    std::fwrite(row.data(), 1, row.size(), f);
  }
  std::fclose(f);
}

pid_t Spawn(char** argv) {
  const pid_t pid = fork();
  if (pid < 0) Fail(std::string("fork: ") + std::strerror(errno));
  if (pid == 0) {
    prctl(PR_SET_PDEATHSIG, SIGTERM);
    close(wl_display_get_fd(display));
    dup2(2, 1);  // our standard output is the caller's "PID MS" line alone
    execvp(argv[0], argv);
    std::fprintf(stderr, "firstframe: cannot run %s: %s\n", argv[0], std::strerror(errno));
    _exit(127);
  }
  return pid;
}

}  // namespace

int main(int argc, char** argv) {
  const int timeoutMs = argc >= 4 ? std::atoi(argv[1]) : 0;
  if (argc < 4 || timeoutMs <= 0 || std::strcmp(argv[2], "--") != 0)
    Fail("usage: firstframe TIMEOUT_MS -- CMD...");
  display = wl_display_connect(nullptr);
  if (!display) Fail("cannot connect to the Wayland display");
  static const wl_registry_listener registryListener{&Global, &GlobalRemove};
  wl_registry_add_listener(wl_display_get_registry(display), &registryListener, nullptr);
  wl_display_roundtrip(display);
  if (!manager) Fail("the compositor offers no zwlr_screencopy_manager_v1 version 2");
  if (!shm || !output) Fail("the compositor offers no wl_shm or no output");

  bool childEnded = false;
  Buffer buffer;
  int64_t shownNs = 0;
  if (!CopyFrame(false, buffer, shownNs, -1, NowNs() + 5000000000, &childEnded))
    Fail("the compositor gave no copy of the screen");
  const std::vector<uint8_t> before(buffer.Data, buffer.Data + size_t(buffer.Stride) * buffer.Height);

  const int64_t startNs = NowNs();
  const int64_t deadlineNs = startNs + int64_t(timeoutMs) * 1000000;
  const pid_t pid = Spawn(argv + 3);
  const int pidfd = int(syscall(SYS_pidfd_open, pid, 0));
  bool changed = false;
  while (!changed) {
    if (!CopyFrame(true, buffer, shownNs, pidfd, deadlineNs, &childEnded)) break;
    changed = !Same(before, buffer);
  }
  int status = 0;
  if (!changed) {
    if (!childEnded) kill(pid, SIGTERM);
    waitpid(pid, &status, 0);
    std::fprintf(stderr, "firstframe: %s %s before the screen changed\n", argv[3],
                 childEnded ? "ended" : "timed out");
    return 1;
  }
  // The compositor's clock is CLOCK_MONOTONIC (wlroots); a time outside our own
  // span would come from another clock, and then the time we heard of it stands in.
  const int64_t heardNs = NowNs();
  if (shownNs < startNs || shownNs > heardNs) {
    std::fprintf(stderr,
                 "firstframe: the frame's time is not on CLOCK_MONOTONIC; taking the time of the copy\n");
    shownNs = heardNs;
  }
  if (const char* dump = std::getenv("FIRSTFRAME_DUMP")) Dump(dump, buffer);
  std::printf("%d %.1f\n", int(pid), double(shownNs - startNs) / 1e6);
  std::fflush(stdout);
  waitpid(pid, &status, 0);
  return 0;
}
