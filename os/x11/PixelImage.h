// Private to the X11 back end (Window.cpp, Tray.cpp, Menu.cpp): how a visual packs a
// pixel, and an XImage whose buffer is kept between frames, filled from our
// 0xAARRGGBB pixels in the visual's format (through the screen's palette where
// its pixels are colormap indices) and presented with XPutImage.
#pragma once

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <bit>
#include <cstdint>
#include <cstdlib>

#include "os/x11/Display.h"
#include "os/x11/Palette.h"

namespace os::x11 {

// How one visual packs red, green, blue (and alpha on a 32-bit ARGB visual).
struct PixelFormat {
  struct Channel {
    int Shift = 0, Bits = 0;
    unsigned long Put(uint32_t v8) const {  // 0..255 into the channel
      if (Bits == 0) return 0;
      return Bits >= 8 ? (static_cast<unsigned long>(v8) << (Bits - 8)) << Shift
                       : static_cast<unsigned long>(v8 >> (8 - Bits)) << Shift;
    }
    uint32_t Get(unsigned long pixel) const {  // the channel as 0..255
      if (Bits == 0) return 0;
      unsigned long v = (pixel >> Shift) & ((1ul << Bits) - 1);
      if (Bits >= 8) return static_cast<uint32_t>(v >> (Bits - 8));
      return static_cast<uint32_t>((v * 255 + ((1ul << Bits) - 1) / 2) / ((1ul << Bits) - 1));
    }
  };
  Channel R, G, B, A;
  bool Standard = false;  // 0x00RRGGBB (or 0xAARRGGBB with alpha): no conversion needed

  static Channel FromMask(unsigned long mask) {
    Channel c;
    if (mask == 0) return c;
    c.Shift = std::countr_zero(mask);
    c.Bits = std::popcount(mask);
    return c;
  }
  static PixelFormat Of(const Visual* v, int depth) {
    PixelFormat f;
    f.R = FromMask(v->red_mask);
    f.G = FromMask(v->green_mask);
    f.B = FromMask(v->blue_mask);
    if (depth == 32) {
      unsigned long rest = 0xfffffffful & ~(v->red_mask | v->green_mask | v->blue_mask);
      f.A = FromMask(rest);
    }
    f.Standard = v->red_mask == 0xff0000 && v->green_mask == 0xff00 && v->blue_mask == 0xff &&
                 (f.A.Bits == 0 || (f.A.Shift == 24 && f.A.Bits == 8));
    return f;
  }
  bool HasAlpha() const { return A.Bits > 0; }
  unsigned long ToPixel(uint32_t argb) const {
    if (Standard) return HasAlpha() ? argb : (argb & 0xffffff);
    return R.Put((argb >> 16) & 0xff) | G.Put((argb >> 8) & 0xff) | B.Put(argb & 0xff) | A.Put(argb >> 24);
  }
  uint32_t FromPixel(unsigned long p) const {
    uint32_t a = HasAlpha() ? A.Get(p) : 0xff;
    return a << 24 | R.Get(p) << 16 | G.Get(p) << 8 | B.Get(p);
  }
};

// One XImage of the window's depth, its buffer reused while the size stays.
class PixelImage {
 public:
  PixelImage() = default;
  PixelImage(const PixelImage&) = delete;
  PixelImage& operator=(const PixelImage&) = delete;
  ~PixelImage() { Free(); }

  // A visual of colormap indices other than the default one gets no palette: it
  // would show black.
  void Init(::Display* dpy, Visual* visual, int depth) {
    Free();
    dpy_ = dpy;
    visual_ = visual;
    depth_ = depth;
    format_ = PixelFormat::Of(visual, depth);
    Display& d = Display::Get();
    palette_ = visual == DefaultVisual(dpy, d.Screen()) ? DefaultPalette(d) : nullptr;
  }
  const PixelFormat& Format() const { return format_; }

  // Fills the image from `w` x `h` ARGB pixels (row stride `stride`) and puts the
  // rectangle (x, y, w, h) of `d` with it. Reallocates only when the size changes.
  // A palette's dither follows x and y, so that bands presented apart meet.
  bool Put(Drawable d, GC gc, const uint32_t* argb, int stride, int x, int y, int w, int h) {
    if (w <= 0 || h <= 0 || !Ensure(w, h)) return false;
    const bool fast = format_.Standard && image_->bits_per_pixel == 32;
    for (int row = 0; row < h; ++row) {
      const uint32_t* src = argb + static_cast<size_t>(row) * stride;
      if (palette_) {
        char* line = image_->data + static_cast<size_t>(row) * image_->bytes_per_line;
        for (int col = 0; col < w; ++col) {
          const unsigned long p = palette_->Pixel(src[col], x + col, y + row);
          if (image_->bits_per_pixel == 8)
            line[col] = static_cast<char>(p);
          else
            XPutPixel(image_, col, row, p);
        }
      } else if (fast) {
        auto* dst =
            reinterpret_cast<uint32_t*>(image_->data + static_cast<size_t>(row) * image_->bytes_per_line);
        if (format_.HasAlpha()) {
          for (int col = 0; col < w; ++col) dst[col] = src[col];
        } else {
          for (int col = 0; col < w; ++col) dst[col] = src[col] | 0xff000000u;
        }
      } else {
        for (int col = 0; col < w; ++col) XPutPixel(image_, col, row, format_.ToPixel(src[col]));
      }
    }
    XPutImage(dpy_, d, gc, image_, 0, 0, x, y, static_cast<unsigned>(w), static_cast<unsigned>(h));
    return true;
  }

 private:
  bool Ensure(int w, int h) {
    if (image_ && w_ == w && h_ == h) return true;
    Free();
    const int pad = 32;
    image_ = XCreateImage(dpy_, visual_, static_cast<unsigned>(depth_), ZPixmap, 0, nullptr,
                          static_cast<unsigned>(w), static_cast<unsigned>(h), pad, 0);
    if (!image_) return false;
    image_->data = static_cast<char*>(std::malloc(static_cast<size_t>(image_->bytes_per_line) * h));
    if (!image_->data) {
      XDestroyImage(image_);
      image_ = nullptr;
      return false;
    }
    // Our pixels are in host order; Xlib swaps on the way when the server differs.
    image_->byte_order = std::endian::native == std::endian::little ? LSBFirst : MSBFirst;
    w_ = w;
    h_ = h;
    return true;
  }
  void Free() {
    if (image_) XDestroyImage(image_);  // frees the malloc'd data too
    image_ = nullptr;
    w_ = h_ = 0;
  }

  ::Display* dpy_ = nullptr;
  Visual* visual_ = nullptr;
  int depth_ = 0;
  PixelFormat format_;
  const Palette* palette_ = nullptr;
  XImage* image_ = nullptr;
  int w_ = 0, h_ = 0;
};

}  // namespace os::x11
