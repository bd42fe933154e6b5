// BMP decoding of arbitrary bytes: it must refuse with Exception or produce an image
// whose size matches its pixels, and that image must survive our own encoder.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "ui/Bmp.h"
#include "ui/SysUtils.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  bmp::Image img;
  try {
    img = bmp::Decode({data, size});
  } catch (const Exception&) {
    return 0;
  }
  if (img.Width <= 0 || img.Height <= 0 || img.Pixels.size() != size_t(img.Width) * size_t(img.Height))
    abort();
  for (uint32_t p : img.Pixels)
    if (p > 0xFFFFFF) abort();
  const std::vector<uint8_t> file = bmp::Encode(img.Pixels.data(), img.Width, img.Height, img.Width, 32);
  if (bmp::Decode(file).Pixels != img.Pixels) abort();
  return 0;
}
