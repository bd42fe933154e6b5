// Window shapes, and comparing rect lists as regions.
#include <X11/extensions/shape.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>

#include "Probe.h"

namespace xprobe {
namespace {

// Right and bottom are exclusive: a rect covers columns L to R-1 and rows T to B-1, so one with R
// equal to L or B equal to T covers nothing.
struct RectL {
  long L, T, R, B;
};

// One rect per line as "L T R B"; blank lines and lines starting with '#' are skipped.
std::vector<RectL> ReadRects(const char* path) {
  // With each coordinate within ±32768, a span is at most 65536, so SameRegion's area product
  // cannot overflow a long before its size check.
  constexpr long kMaxCoord = 1L << 15;
  constexpr size_t kMaxRects = 1 << 20;
  std::ifstream in(path);
  if (!in) Fail(std::string("cannot read ") + path);
  std::vector<RectL> out;
  std::string line;
  int lineNo = 0;
  while (std::getline(in, line)) {
    ++lineNo;
    // The first test rules out lines of only spaces, tabs and carriage returns, so the second
    // search finds a character and its index is in range.
    if (line.find_first_not_of(" \t\r") == std::string::npos || line[line.find_first_not_of(" \t")] == '#')
      continue;
    std::istringstream ls(line);
    RectL r{};
    std::string rest;
    // A token after the fourth number makes the second read succeed, so a line like "0 0 10 10 5"
    // is rejected.
    if (!(ls >> r.L >> r.T >> r.R >> r.B) || (ls >> rest))
      Fail(std::string(path) + ":" + std::to_string(lineNo) + ": expected 'L T R B'");
    for (long v : {r.L, r.T, r.R, r.B})
      if (v < -kMaxCoord || v > kMaxCoord)
        Fail(std::string(path) + ":" + std::to_string(lineNo) + ": coordinate out of range");
    if (r.R < r.L || r.B < r.T)
      Fail(std::string(path) + ":" + std::to_string(lineNo) + ": right or bottom before left or top");
    if (out.size() == kMaxRects) Fail(std::string(path) + ": too many rects");
    out.push_back(r);
  }
  return out;
}

}  // namespace

// The server keeps a shape in its own banding, so two lists are the same region
// when they cover the same pixels, whatever their rects.
int SameRegion(const char* pathA, const char* pathB) {
  auto a = ReadRects(pathA), b = ReadRects(pathB);
  // The bounding box of both lists' non-empty rects, so the two masks share one frame and one
  // index per pixel.
  long l = LONG_MAX, t = LONG_MAX, r = LONG_MIN, bo = LONG_MIN;
  for (const auto* list : {&a, &b})
    for (const RectL& x : *list) {
      if (x.R == x.L || x.B == x.T) continue;
      l = std::min(l, x.L), t = std::min(t, x.T), r = std::max(r, x.R), bo = std::max(bo, x.B);
    }
  // l is untouched only when every rect in both files is empty.
  if (l == LONG_MAX) {
    std::printf("same: both empty\n");
    return 0;
  }
  const long w = r - l, h = bo - t;
  if (w * h > (1L << 26)) Fail("regions too large to compare");
  auto paint = [&](const std::vector<RectL>& list) {
    // A rect's row y starts at (y - t) * w + (x.L - l); with l = 10, t = 5, w = 20, a rect at L =
    // 12 on row 7 starts at 42.
    std::vector<uint8_t> m(static_cast<size_t>(w * h));
    for (const RectL& x : list)
      for (long y = x.T; y < x.B; ++y)
        std::fill_n(m.begin() + (y - t) * w + (x.L - l), x.R - x.L, uint8_t{1});
    return m;
  };
  auto ma = paint(a), mb = paint(b);
  long onlyA = 0, onlyB = 0, firstX = 0, firstY = 0;
  for (long i = 0; i < w * h; ++i) {
    if (ma[i] == mb[i]) continue;
    // The first differing pixel in row-major order, turned back into absolute coordinates.
    if (onlyA + onlyB == 0) firstX = l + i % w, firstY = t + i / w;
    (ma[i] ? onlyA : onlyB)++;
  }
  if (onlyA + onlyB == 0) {
    std::printf("same\n");
    return 0;
  }
  std::printf("differ: %ld pixels only in %s, %ld only in %s; first at %ld %ld\n", onlyA, pathA, onlyB, pathB,
              firstX, firstY);
  return 1;
}

int CmdShape(::Window win, const char* which) {
  int ev = 0, err = 0;
  if (!XShapeQueryExtension(gDpy, &ev, &err)) Fail("no SHAPE extension");
  XWindowAttributes a;
  if (!XGetWindowAttributes(gDpy, win, &a)) Fail("no such window");
  struct Kind {
    const char* Name;
    int Kind;
  };
  // Without `which`, both kinds print under a "name count" header; with it, only that kind's rects
  // print, with no header.
  for (Kind k : {Kind{"bounding", ShapeBounding}, Kind{"input", ShapeInput}}) {
    if (which && std::strcmp(which, k.Name) != 0) continue;
    int count = 0, ordering = 0;
    XRectangle* rects = XShapeGetRectangles(gDpy, win, k.Kind, &count, &ordering);
    if (!which) std::printf("%s %d\n", k.Name, count);
    // Printed as "L T R B", the format ReadRects reads, so the output can be compared with
    // SameRegion.
    for (int i = 0; i < count; ++i)
      std::printf("%d %d %d %d\n", rects[i].x, rects[i].y, rects[i].x + rects[i].width,
                  rects[i].y + rects[i].height);
    if (rects) XFree(rects);
  }
  // An unknown kind matches neither entry, so nothing was printed before this fails with status 2.
  if (which && std::strcmp(which, "bounding") != 0 && std::strcmp(which, "input") != 0)
    Fail(std::string("unknown shape kind: ") + which);
  return 0;
}

}  // namespace xprobe
