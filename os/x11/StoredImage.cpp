// Pictures kept on the X server: a pixmap of depth 32, so that every bit of a
// 0xAARRGGBB pixel survives, whatever the window's visual. A pixmap has no visual:
// XPutImage and XGetImage move its pixel values unchanged.
//
// Supports: any size the server accepts; writes of any part (queued, no round
// trip) and reads of any rectangle, one round trip each.
// Does not: draw with the server (the class library composes every pixel itself),
// or keep a picture when the server has no depth 32 (the caller keeps its own then).

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <cstring>

#include "os/x11/Display.h"
#include "os/x11/Services.h"

namespace os::x11 {
namespace {

constexpr int kHostOrder = __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__ ? LSBFirst : MSBFirst;

bool HasDepth32(::Display* dpy) {
  int count = 0;
  XPixmapFormatValues* formats = XListPixmapFormats(dpy, &count);
  bool found = false;
  for (int i = 0; i < count; ++i)
    if (formats[i].depth == 32 && formats[i].bits_per_pixel == 32) found = true;
  if (formats) XFree(formats);
  return found;
}

class ServerImage final : public os::StoredImage {
 public:
  ServerImage(::Display* dpy, Pixmap pixmap, int width, int height)
      : dpy_(dpy), pixmap_(pixmap), gc_(XCreateGC(dpy, pixmap, 0, nullptr)), width_(width), height_(height) {}
  ~ServerImage() override {
    XFreeGC(dpy_, gc_);
    XFreePixmap(dpy_, pixmap_);
  }
  ServerImage(const ServerImage&) = delete;
  ServerImage& operator=(const ServerImage&) = delete;

  void Write(os::PixelView pv, os::Point at) override {
    if (!pv.Pixels || pv.Stride < pv.Width) return;
    const os::Rect area = pv.PlacedOn(at, width_, height_);
    if (area.Empty()) return;
    XImage img{};
    img.width = pv.Width;
    img.height = pv.Height;
    img.format = ZPixmap;
    img.byte_order = kHostOrder;
    img.bitmap_unit = 32;
    img.bitmap_bit_order = kHostOrder;
    img.bitmap_pad = 32;
    img.depth = 32;
    img.bits_per_pixel = 32;
    img.bytes_per_line = pv.Stride * 4;
    // The caller's memory as it is, never freed by Xlib: the XImage is ours, on the stack.
    img.data = reinterpret_cast<char*>(const_cast<uint32_t*>(pv.Pixels));
    if (!XInitImage(&img)) return;
    XPutImage(dpy_, pixmap_, gc_, &img, area.Left - at.X, area.Top - at.Y, area.Left, area.Top,
              unsigned(area.Width()), unsigned(area.Height()));
  }

  bool Read(os::Rect area, uint32_t* out, int stride) const override {
    if (area.Empty() || area.Left < 0 || area.Top < 0 || area.Right > width_ || area.Bottom > height_)
      return false;
    XImage* img = XGetImage(dpy_, pixmap_, area.Left, area.Top, unsigned(area.Width()),
                            unsigned(area.Height()), AllPlanes, ZPixmap);
    if (!img) return false;
    const bool asOurs = img->bits_per_pixel == 32 && img->byte_order == kHostOrder;
    for (int y = 0; y < area.Height(); ++y) {
      uint32_t* row = out + ptrdiff_t(y) * stride;
      if (asOurs) {
        std::memcpy(row, img->data + ptrdiff_t(y) * img->bytes_per_line, size_t(area.Width()) * 4);
      } else {
        for (int x = 0; x < area.Width(); ++x) row[x] = uint32_t(XGetPixel(img, x, y));
      }
    }
    XDestroyImage(img);
    return true;
  }

 private:
  ::Display* dpy_;
  Pixmap pixmap_;
  GC gc_;
  int width_, height_;
};

}  // namespace

std::unique_ptr<os::StoredImage> StoreOnServer(int width, int height) {
  if (width <= 0 || height <= 0) return nullptr;
  Display& d = Display::Get();
  ::Display* dpy = d.Dpy();
  static const bool depth32 = HasDepth32(dpy);
  if (!depth32) return nullptr;
  const Pixmap pixmap = XCreatePixmap(dpy, d.Root(), unsigned(width), unsigned(height), 32);
  auto image = std::make_unique<ServerImage>(dpy, pixmap, width, height);
  if (d.SyncError() != 0) return nullptr;  // out of server memory, most likely; the caller keeps its pixels
  return image;
}

}  // namespace os::x11
