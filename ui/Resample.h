// Enlarging what the program draws at one pixel per coordinate unit for a screen
// with more device pixels per unit: pictures (the skin, a glyph, a control painted
// the plain way), and the window's outline.
//
// Pictures: the Catmull-Rom cubic (radius 2), applied row-wise then column-wise on
// the stored (gamma-encoded) values, each pass held to the range of the two source
// pixels nearest to the sample. Catmull-Rom keeps a drawing's edges as sharp as a
// cubic can; its negative lobes would put dark and light fringes along them (a
// white background shows those), which the clamp takes away: no output lies
// outside its 2 x 2 source neighbourhood. Encoded values, not linear light: the
// pictures' anti-aliased edges were blended in encoded values (as the canvas blends
// text), and interpolating them the same way keeps their profile and the weight of
// thin dark strokes on white, with no conversion tables. Cost per device pixel:
// 4 + 4 multiply-adds per channel, in fixed point.
//
// The outline follows the same edges: where the picture's edge lies along a pixel
// boundary, the outline is cut on it (where ToDevice puts it, as the controls'
// device rectangles are); across a step one pixel high or wide, where a drawing's
// anti-aliased edge runs diagonally through the step, it is cut along that diagonal.
#pragma once

#include <cstdint>
#include <span>
#include <utility>
#include <vector>

#include "os/Os.h"

// The filter's weight at distance t (in source pixels) from a sample.
double ResampleKernel(double t);

// One axis of an enlargement. Source pixel i covers device positions
// [Offset + i * Scale, Offset + (i + 1) * Scale); device pixel d shows the source at
// (d + 0.5 - Offset) / Scale - 0.5 (source pixel i's centre is at i). Samples past
// either end repeat the edge pixel.
struct TResampleAxis {
  double Scale = 1;
  double Offset = 0;
  int Size = 0;  // source pixels
  // The source pixels [first, last) that device pixels [d0, d1) read, within [0, Size).
  std::pair<int, int> Sources(int d0, int d1) const;
};

// Makes device pixels `area` (columns along `x`, rows along `y`) into `dst`, rows
// `dstStride` pixels apart. `src` holds the source from pixel `srcAt` on, at least
// the columns and rows that the axes' Sources name for the area. All four bytes of a
// pixel are filtered alike.
void EnlargePixels(os::PixelView src, os::Point srcAt, const TResampleAxis& x, const TResampleAxis& y,
                   os::Rect area, uint32_t* dst, int dstStride);

// The device rects of a window region at `scale` (> 0): at 1 the rects themselves.
// Otherwise a device pixel is inside when the source pixel that holds it by
// ToDevice is (so a rectangle becomes the rectangle of its edges ToDevice, a lone
// pixel and a line's end stay square), except in a cell of four pixel centres with
// one corner unlike the others whose outline turns back in a neighbouring cell (a
// step of a staircase, a jog): there the cut runs along the diagonal through the
// midpoints of the cell's edges around that corner, a device pixel centred on it
// counting as inside. So a 45-degree staircase steps one device pixel per device
// row at 2x. (The coverage enlarged by a symmetric filter and cut at half would
// not: its field is point-symmetric about each step's midpoint, and so are the
// two device rows of a source row.) Result: YX-banded rects, bands top-down, each
// band's rects left to right and apart. Work and memory follow the rects' edges,
// not their area; coordinates are taken to be at least 0.
std::vector<os::Rect> EnlargeRegion(std::span<const os::Rect> rects, double scale);

// The device pixels that show any part of `units` at `scale`: its edges rounded outwards.
os::Rect DeviceRectOutwards(os::Rect units, double scale);
