// The raster operations of the canvas: a ternary truth table per pixel, with the
// common operations on whole rows.
#include "ui/RasterOps.h"

#include <cstring>

#include "ui/Graphics.h"

uint32_t RasterOp(int rop, uint32_t pattern, uint32_t source, uint32_t dest) {
  // The truth table is bits 16 to 23 of rop. For example, rop 0x00CC0020 gives table 0xCC, whose
  // set bits are indices 2, 3, 6 and 7. Every one of them has the source bit, so the result is the
  // source unchanged.
  const unsigned table = unsigned(rop) >> 16 & 0xFF;
  uint32_t r = 0;
  // Truth-table index: pattern bit 4, source bit 2, destination bit 1.
  for (unsigned i = 0; i < 8; ++i)
    if (table >> i & 1)
      r |= (i & 4 ? pattern : ~pattern) & (i & 2 ? source : ~source) & (i & 1 ? dest : ~dest);
  // The top byte is cleared so that results stay in the 0x00RRGGBB form.
  return r & 0xFFFFFF;
}

namespace {

template <class Op>
void CombineRows(uint32_t* d, size_t dStride, const uint32_t* s, size_t sStride, int w, int h, Op op) {
  // Strides count pixels, not bytes, so each outer step moves d and s one row forward in their own
  // buffers.
  for (int y = 0; y < h; ++y, d += dStride, s += sStride)
    for (int x = 0; x < w; ++x) d[x] = op(s[x], d[x]) & 0xFFFFFF;
}

}  // namespace

void Combine(int rop, uint32_t pattern, uint32_t* d, size_t dStride, const uint32_t* s, size_t sStride, int w,
             int h) {
  switch (rop) {
    case SRCCOPY:
      // memmove tolerates a source row that overlaps its destination row.
      for (int y = 0; y < h; ++y, d += dStride, s += sStride) std::memmove(d, s, size_t(w) * sizeof *d);
      return;
    case SRCAND:
      return CombineRows(d, dStride, s, sStride, w, h, [](uint32_t a, uint32_t b) { return a & b; });
    case SRCERASE:
      return CombineRows(d, dStride, s, sStride, w, h, [](uint32_t a, uint32_t b) { return a & ~b; });
    case SRCPAINT:
      return CombineRows(d, dStride, s, sStride, w, h, [](uint32_t a, uint32_t b) { return a | b; });
    case NOTSRCCOPY:
      return CombineRows(d, dStride, s, sStride, w, h, [](uint32_t a, uint32_t) { return ~a; });
    case SRCINVERT:
      return CombineRows(d, dStride, s, sStride, w, h, [](uint32_t a, uint32_t b) { return a ^ b; });
    default:
      // Any other operation evaluates the full truth table per pixel, with the source pixel as a
      // and the destination pixel as b.
      CombineRows(d, dStride, s, sStride, w, h,
                  [rop, pattern](uint32_t a, uint32_t b) { return RasterOp(rop, pattern, a, b); });
  }
}
