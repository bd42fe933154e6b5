// Sizes the Wayland back end takes from the compositor or hands to it: a keymap's
// file and size are checked before they are read, and a shared-memory buffer
// that the protocol's int32 sizes can't describe is refused, never wrapped.
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <string>
#include <string_view>

#include "os/wayland/Buffers.h"
#include "os/wayland/Keymap.h"

namespace {

using os::wayland::Buffers;
using os::wayland::KeymapText;

TEST(WaylandSizes, BufferBytesRefusesWhatAPoolCannotHold) {
  const struct {
    int W, H;
    size_t Want;
  } cases[] = {
      {1, 1, 4},
      {402, 304, 402u * 304u * 4u},
      {16384, 16384, size_t(1) << 30},  // the largest window: 2^30 bytes, an int32 holds it
      {23170, 23170, 23170u * 23170u * 4u},
      {23171, 23171, 0},  // just past INT32_MAX
      {65536, 65536, 0},  // 2^34: an int32 product would wrap to 0
      {INT32_MAX, 1, 0},
      {INT32_MAX, INT32_MAX, 0},
      {0, 10, 0},
      {10, 0, 0},
      {-1, 10, 0},
      {10, INT32_MIN, 0},
  };
  for (const auto& c : cases) EXPECT_EQ(Buffers::Bytes(c.W, c.H), c.Want) << c.W << " x " << c.H;
}

// A memory file holding `bytes`.
int FileOf(std::string_view bytes) {
  const int fd = memfd_create("keymap-test", MFD_CLOEXEC);
  EXPECT_GE(fd, 0);
  EXPECT_EQ(write(fd, bytes.data(), bytes.size()), ssize_t(bytes.size()));
  return fd;
}

TEST(WaylandSizes, KeymapIsReadWithinItsSizeAndItsFile) {
  const std::string text = "xkb_keymap { };";
  const std::string withNul = text + '\0';
  const struct {
    const char* What;
    std::string File;
    uint32_t Size;
    std::string Want;
  } cases[] = {
      {"the text and its NUL, as the protocol sends it", withNul, uint32_t(withNul.size()), text},
      {"no NUL at the end", text, uint32_t(text.size()), text},
      {"a size short of the file: only that much", withNul, 10, text.substr(0, 10)},
      {"a size of 0", withNul, 0, ""},
      {"a size past the file's end (reading it would be a SIGBUS)", withNul, 4096, ""},
      {"an absurd size", withNul, KeymapText::kMaxBytes + 1, ""},
      {"a size of 2^32 - 1", withNul, UINT32_MAX, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.What);
    const int fd = FileOf(c.File);
    {
      const KeymapText k(fd, c.Size);
      EXPECT_EQ(k.Text(), c.Want);
    }
    close(fd);
  }
  const KeymapText none(-1, 16);
  EXPECT_TRUE(none.Text().empty());
}

}  // namespace
