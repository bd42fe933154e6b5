// The keymap a compositor hands over with wl_keyboard.keymap: a file descriptor
// and a size, the text with its terminating NUL. Neither is trusted: the size
// must be sensible and the file must hold it (reading a mapping past the file's
// end is a SIGBUS), and the text is read within the size only.
#pragma once

#include <sys/mman.h>
#include <sys/stat.h>

#include <cstdint>
#include <string_view>

namespace os::wayland {

class KeymapText {
 public:
  // Far above any real keymap (tens of kilobytes), far below harm.
  static constexpr uint32_t kMaxBytes = 16u << 20;

  // Maps `size` bytes of `fd` (not closed here); Text() is empty when the size is
  // 0 or above kMaxBytes, the file is shorter, or the mapping fails.
  KeymapText(int fd, uint32_t size) {
    struct stat st {};
    if (size == 0 || size > kMaxBytes || fstat(fd, &st) != 0 || st.st_size < off_t(size)) return;
    // Private: from wl_keyboard version 7 a shared mapping may fail.
    void* map = mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
    if (map == MAP_FAILED) return;
    map_ = map;
    size_ = size;
  }
  KeymapText(const KeymapText&) = delete;
  KeymapText& operator=(const KeymapText&) = delete;
  ~KeymapText() {
    if (map_) munmap(map_, size_);
  }

  // The text, without its terminating NUL.
  std::string_view Text() const {
    if (!map_) return {};
    std::string_view t(static_cast<const char*>(map_), size_);
    if (t.back() == '\0') t.remove_suffix(1);
    return t;
  }

 private:
  void* map_ = nullptr;
  size_t size_ = 0;
};

}  // namespace os::wayland
