// BMP decoding of arbitrary bytes: it must refuse with Exception or produce an image
// whose size matches its pixels, and that image must survive our own encoder.
// Probe must agree with Decode, and an uncompressed file decoded in bands of rows
// must give the same pixels.
#include <algorithm>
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
  const bmp::Info info = bmp::Probe({data, size});
  if (info.Width != img.Width || info.Height != img.Height || info.BitsPerPixel != img.BitsPerPixel) abort();
  if (!info.Rle) {
    constexpr int kRows = 7;
    std::vector<uint32_t> band(size_t(img.Width) * kRows);
    for (int top = 0; top < img.Height; top += kRows) {
      const int n = std::min(kRows, img.Height - top);
      bmp::DecodeRows({data, size}, top, n, band.data(), img.Width);
      if (!std::equal(band.begin(), band.begin() + ptrdiff_t(n) * img.Width,
                      img.Pixels.begin() + ptrdiff_t(top) * img.Width))
        abort();
    }
  }
  const std::vector<uint8_t> file = bmp::Encode(img.Pixels.data(), img.Width, img.Height, img.Width, 32);
  if (bmp::Decode(file).Pixels != img.Pixels) abort();
  return 0;
}
