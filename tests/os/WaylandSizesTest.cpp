// Sizes the Wayland back end hands to the compositor: a shared-memory buffer
// that the protocol's int32 sizes can't describe is refused, never wrapped.
#include <gtest/gtest.h>

#include <cstdint>

#include "os/wayland/Buffers.h"

namespace {

using os::wayland::Buffers;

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

}  // namespace
