/*
 * Loads skin pictures from PNG or BMP files into 0xAARRGGBB pixel arrays, decides which pixels are
 * opaque, and writes pixel arrays back out as PNG. PNG reading and writing both use libpng's
 * simplified png_image interface with the BGRA layout, while BMP goes through bmp::Decode and
 * always gets full alpha. OpaquePixels uses the alpha channel when the picture had one; otherwise
 * the colour of the first pixel of the last row marks the transparent pixels.
 */
#include "tools/mkform/Picture.h"

#include <png.h>

#include <cstring>
#include <stdexcept>

#include "ui/Bmp.h"
#include "ui/Classes.h"

namespace {

// HasAlpha is read from the file's own format before format is overwritten with BGRA for decoding.
SkinPicture DecodePng(const std::vector<uint8_t>& file) {
  png_image image;
  std::memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  // On failure libpng leaves its reason in image.message, which becomes the Exception text.
  if (!png_image_begin_read_from_memory(&image, file.data(), file.size())) throw Exception(image.message);
  SkinPicture p;
  p.HasAlpha = (image.format & PNG_FORMAT_FLAG_ALPHA) != 0;
  // The size limits shared with bmp are checked before Pixels is allocated, and png_image_free
  // releases what begin_read set up.
  if (image.width == 0 || image.height == 0 || image.width > bmp::MaxDimension ||
      image.height > bmp::MaxDimension || int64_t(image.width) * image.height > bmp::MaxPixels) {
    png_image_free(&image);
    throw Exception("image too large (" + std::to_string(image.width) + " x " + std::to_string(image.height) +
                    ")");
  }
  p.Width = static_cast<int>(image.width);
  p.Height = static_cast<int>(image.height);
  // BGRA bytes are 0xAARRGGBB words on the little-endian machines we build for.
  image.format = PNG_FORMAT_BGRA;
  p.Pixels.resize(static_cast<size_t>(p.Width) * static_cast<size_t>(p.Height));
  // A row stride of 0 means rows packed at the image width, which matches the Width * Height
  // layout of Pixels.
  if (!png_image_finish_read(&image, nullptr, p.Pixels.data(), 0, nullptr)) throw Exception(image.message);
  if (!p.HasAlpha)
    for (uint32_t& px : p.Pixels) px |= 0xFF000000;
  return p;
}

}  // namespace

SkinPicture LoadSkinPicture(const std::string& path) {
  TMemoryStream file;
  file.LoadFromFile(path);
  const std::vector<uint8_t>& bytes = file.Bytes();
  static const uint8_t kPngSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  // A PNG is recognised by its 8-byte signature and a BMP by "BM"; anything else throws.
  if (bytes.size() >= 8 && std::memcmp(bytes.data(), kPngSignature, 8) == 0) return DecodePng(bytes);
  if (bytes.size() < 2 || bytes[0] != 'B' || bytes[1] != 'M')
    throw Exception("neither a BMP nor a PNG picture");
  const bmp::Image img = bmp::Decode(bytes);
  SkinPicture p;
  p.Width = img.Width;
  p.Height = img.Height;
  p.Pixels = img.Pixels;
  // BMP pixels are given full alpha so every pixel starts out opaque.
  for (uint32_t& px : p.Pixels) px |= 0xFF000000;
  return p;
}

// With alpha, a pixel is opaque from 128 upwards, so 0x80 counts and 0x7F does not. Without alpha,
// only the RGB is compared with the key colour. The key lookup requires a non-empty picture.
std::vector<bool> OpaquePixels(const SkinPicture& picture) {
  std::vector<bool> opaque(picture.Pixels.size());
  const uint32_t key =
      picture.Pixels[static_cast<size_t>(picture.Height - 1) * static_cast<size_t>(picture.Width)];
  for (size_t i = 0; i < opaque.size(); ++i) {
    const uint32_t p = picture.Pixels[i];
    opaque[i] = picture.HasAlpha ? (p >> 24) >= 128 : (p & 0xFFFFFF) != (key & 0xFFFFFF);
  }
  return opaque;
}

// The first call, with a null buffer, only measures the encoded size; the second call writes into
// a buffer of that size, and out is then trimmed to the size actually written.
std::vector<uint8_t> EncodePng(int width, int height, const std::vector<uint32_t>& argb) {
  if (width <= 0 || height <= 0 || argb.size() != size_t(width) * size_t(height))
    throw std::invalid_argument("EncodePng: " + std::to_string(argb.size()) + " pixels for " +
                                std::to_string(width) + " x " + std::to_string(height));
  png_image image;
  std::memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  image.width = static_cast<png_uint_32>(width);
  image.height = static_cast<png_uint_32>(height);
  image.format = PNG_FORMAT_BGRA;  // 0xAARRGGBB words, as when reading
  png_alloc_size_t size = 0;
  if (!png_image_write_to_memory(&image, nullptr, &size, 0, argb.data(), 0, nullptr))
    throw std::runtime_error(std::string("EncodePng: ") + image.message);
  std::vector<uint8_t> out(size);
  if (!png_image_write_to_memory(&image, out.data(), &size, 0, argb.data(), 0, nullptr))
    throw std::runtime_error(std::string("EncodePng: ") + image.message);
  out.resize(size);
  return out;
}
