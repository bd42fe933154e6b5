// What another client of the X server may put in the XSETTINGS manager's
// property and in the root's resource database, read as the screen's scale.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <string_view>

#include "os/x11/XSettings.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::span<const uint8_t> bytes(data, size);
  if (const auto settings = os::x11::ParseXSettings(bytes)) {
    // Each setting took at least 12 bytes of the property.
    if (settings->size() * 12 > size) std::abort();
  }
  for (const auto scale : {os::x11::ScaleOfXSettings(bytes),
                           os::x11::ScaleOfResources({reinterpret_cast<const char*>(data), size})})
    if (scale && !(*scale > 0 && *scale <= 16)) std::abort();
  return 0;
}
