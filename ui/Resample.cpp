#include "ui/Resample.h"

#include <algorithm>
#include <climits>
#include <cmath>

namespace {

// Weights in fixed point; a pixel's four taps sum to exactly kOne.
constexpr int kBits = 14, kOne = 1 << kBits;

int ToInt(double v) {
  if (!(v > double(INT_MIN))) return INT_MIN;
  if (v >= double(INT_MAX)) return INT_MAX;
  return static_cast<int>(v);
}

// Where device pixel d samples the source, in source pixels (pixel i's centre at i).
double SourceAt(const TResampleAxis& a, int64_t d) {
  return (double(d) + 0.5 - a.Offset) / a.Scale - 0.5;
}

struct Taps {
  int Index[4];
  int Weight[4];
};

Taps TapsAt(const TResampleAxis& a, int d) {
  const double u = SourceAt(a, d);
  const double f = std::floor(u);
  const double t = u - f;
  Taps taps;
  int sum = 0;
  for (int k = 0; k < 4; ++k) {
    const double i = f - 1 + k;
    taps.Index[k] = i < 0 ? 0 : i >= a.Size - 1 ? a.Size - 1 : int(i);
    taps.Weight[k] = int(std::lround(ResampleKernel(t + 1 - k) * kOne));
    sum += taps.Weight[k];
  }
  taps.Weight[t < 0.5 ? 1 : 2] += kOne - sum;
  return taps;
}

// One filtered pixel from four, channel by channel, held to the range of the middle two.
inline uint32_t Filter(uint32_t p0, uint32_t p1, uint32_t p2, uint32_t p3, const int* w) {
  if (p1 == p2) return p1;  // held to [p1, p2]: flat parts, most of a drawing, cost nothing
  uint32_t out = 0;
  for (int shift = 0; shift < 32; shift += 8) {
    const int c0 = int(p0 >> shift & 0xFF), c1 = int(p1 >> shift & 0xFF), c2 = int(p2 >> shift & 0xFF),
              c3 = int(p3 >> shift & 0xFF);
    int v = (w[0] * c0 + w[1] * c1 + w[2] * c2 + w[3] * c3 + kOne / 2) >> kBits;
    v = std::clamp(v, std::min(c1, c2), std::max(c1, c2));
    out |= uint32_t(v) << shift;
  }
  return out;
}

// The column-wise pass, byte by byte: the same weights all along the row, so the
// compiler can do many bytes at once.
#if defined(__GNUC__) && !defined(__clang__)
__attribute__((optimize("tree-vectorize")))
#endif
void FilterRows(const uint32_t* const* rows, const int* w, uint32_t* out, int width) {
  const auto* r0 = reinterpret_cast<const uint8_t*>(rows[0]);
  const auto* r1 = reinterpret_cast<const uint8_t*>(rows[1]);
  const auto* r2 = reinterpret_cast<const uint8_t*>(rows[2]);
  const auto* r3 = reinterpret_cast<const uint8_t*>(rows[3]);
  auto* o = reinterpret_cast<uint8_t*>(out);
  const int w0 = w[0], w1 = w[1], w2 = w[2], w3 = w[3];
  for (int i = 0; i < 4 * width; ++i) {
    const int c1 = r1[i], c2 = r2[i];
    const int v = (w0 * r0[i] + w1 * c1 + w2 * c2 + w3 * r3[i] + kOne / 2) >> kBits;
    const int lo = c1 < c2 ? c1 : c2, hi = c1 < c2 ? c2 : c1;
    o[i] = uint8_t(v < lo ? lo : v > hi ? hi : v);
  }
}

}  // namespace

double ResampleKernel(double t) {
  t = std::abs(t);
  if (t < 1) return (1.5 * t - 2.5) * t * t + 1;
  if (t < 2) return ((-0.5 * t + 2.5) * t - 4) * t + 2;
  return 0;
}

std::pair<int, int> TResampleAxis::Sources(int d0, int d1) const {
  if (d1 <= d0 || Size <= 0) return {0, 0};
  const double first = std::floor(SourceAt(*this, d0)) - 1, last = std::floor(SourceAt(*this, d1 - 1)) + 2;
  const auto inside = [&](double i) { return i < 0 ? 0 : i > Size - 1 ? Size - 1 : int(i); };
  return {inside(first), inside(last) + 1};
}

void EnlargePixels(os::PixelView src, os::Point srcAt, const TResampleAxis& x, const TResampleAxis& y,
                   os::Rect area, uint32_t* dst, int dstStride) {
  const int w = area.Width(), h = area.Height();
  if (w <= 0 || h <= 0 || x.Size <= 0 || y.Size <= 0) return;
  std::vector<Taps> columns(static_cast<size_t>(w));
  for (int i = 0; i < w; ++i) {
    columns[size_t(i)] = TapsAt(x, area.Left + i);
    for (int& index : columns[size_t(i)].Index) index -= srcAt.X;
  }
  // The rows the area reads, each filtered along x once.
  const auto [top, bottom] = y.Sources(area.Top, area.Bottom);
  std::vector<uint32_t> rows(size_t(bottom - top) * size_t(w));
  for (int r = top; r < bottom; ++r) {
    const uint32_t* s = src.Pixels + ptrdiff_t(r - srcAt.Y) * src.Stride;
    uint32_t* out = rows.data() + size_t(r - top) * size_t(w);
    for (int i = 0; i < w; ++i) {
      const Taps& c = columns[size_t(i)];
      out[i] = Filter(s[c.Index[0]], s[c.Index[1]], s[c.Index[2]], s[c.Index[3]], c.Weight);
    }
  }
  for (int j = 0; j < h; ++j) {
    const Taps t = TapsAt(y, area.Top + j);
    const uint32_t* r[4];
    for (int k = 0; k < 4; ++k) r[k] = rows.data() + size_t(t.Index[k] - top) * size_t(w);
    FilterRows(r, t.Weight, dst + ptrdiff_t(j) * dstStride, w);
  }
}

os::Rect DeviceRectOutwards(os::Rect u, double s) {
  return os::Rect{ToInt(std::floor(u.Left * s)), ToInt(std::floor(u.Top * s)), ToInt(std::ceil(u.Right * s)),
                  ToInt(std::ceil(u.Bottom * s))};
}

// ---------------------------------------------------------------------------
// The region

namespace {

using Runs = std::vector<std::pair<int, int>>;  // [left, right), sorted, apart

// Rows of the region between two successive edges, with the runs they all share.
struct Stretch {
  int Top, Bottom;
  Runs Covered;
};

// The region as stretches of equal rows, top-down; rows outside them are empty.
std::vector<Stretch> Stretches(std::span<const os::Rect> rects) {
  std::vector<int> edges;
  std::vector<const os::Rect*> byTop;
  for (const os::Rect& r : rects) {
    if (r.Empty()) continue;
    edges.push_back(r.Top);
    edges.push_back(r.Bottom);
    byTop.push_back(&r);
  }
  std::sort(edges.begin(), edges.end());
  edges.erase(std::unique(edges.begin(), edges.end()), edges.end());
  std::stable_sort(byTop.begin(), byTop.end(), [](auto* a, auto* b) { return a->Top < b->Top; });
  std::vector<Stretch> out;
  std::vector<const os::Rect*> active;
  size_t next = 0;
  for (size_t k = 0; k + 1 < edges.size(); ++k) {
    const int top = edges[k];
    std::erase_if(active, [&](auto* r) { return r->Bottom <= top; });
    while (next < byTop.size() && byTop[next]->Top <= top) active.push_back(byTop[next++]);
    Runs runs;
    for (const os::Rect* r : active) runs.emplace_back(r->Left, r->Right);
    std::sort(runs.begin(), runs.end());
    Runs merged;
    for (const auto& run : runs)
      if (!merged.empty() && run.first <= merged.back().second)
        merged.back().second = std::max(merged.back().second, run.second);
      else
        merged.push_back(run);
    if (!merged.empty()) out.push_back(Stretch{top, edges[k + 1], std::move(merged)});
  }
  return out;
}

const Runs* RowOf(const std::vector<Stretch>& stretches, int64_t y) {
  auto it = std::upper_bound(stretches.begin(), stretches.end(), y,
                             [](int64_t v, const Stretch& s) { return v < s.Top; });
  if (it == stretches.begin()) return nullptr;
  --it;
  return y < it->Bottom ? &it->Covered : nullptr;
}

double Covered(const Runs* runs, int64_t x) {
  if (!runs) return 0;
  auto it =
      std::upper_bound(runs->begin(), runs->end(), x, [](int64_t v, const auto& r) { return v < r.first; });
  return it != runs->begin() && x < (it - 1)->second ? 1 : 0;
}

// The source pixel that device position d shows by itself: ToDevice(i) <= d < ToDevice(i + 1).
int64_t NearestSource(double scale, int64_t d) {
  const auto device = [&](int64_t i) { return std::llround(double(i) * scale); };
  int64_t i = int64_t(std::floor((double(d) + 0.5) / scale));
  while (device(i) > d) --i;
  while (device(i + 1) <= d) ++i;
  return i;
}

// Four source rows from `first` on, read pixel by pixel.
struct Rows4 {
  int64_t First;
  const Runs* Row[4];
  int At(int64_t x, int64_t y) const { return int(Covered(Row[y - First], x)); }
  // In the cell of pixel centres (x, y) to (x + 1, y + 1): the one corner unlike
  // the other three, as 0..3 (top-left, top-right, bottom-left, bottom-right), or -1.
  int Lone(int64_t x, int64_t y) const {
    const int c[4] = {At(x, y), At(x + 1, y), At(x, y + 1), At(x + 1, y + 1)};
    const int sum = c[0] + c[1] + c[2] + c[3];
    if (sum != 1 && sum != 3) return -1;
    for (int k = 0; k < 4; ++k)
      if (c[k] == (sum == 1 ? 1 : 0)) return k;
    return -1;
  }
};

// Device positions whose cell and neighbouring cells reach source edge e, as a closed range.
std::pair<int64_t, int64_t> Reach(int64_t e, double scale) {
  return {int64_t(std::floor((double(e) - 1.5) * scale - 0.5)) - 1,
          int64_t(std::ceil((double(e) + 1.5) * scale - 0.5)) + 1};
}

// Sorted, joined ranges around the edges; between them the value does not change.
std::vector<std::pair<int64_t, int64_t>> Reaches(std::vector<int64_t>& edges, double scale) {
  std::sort(edges.begin(), edges.end());
  edges.erase(std::unique(edges.begin(), edges.end()), edges.end());
  std::vector<std::pair<int64_t, int64_t>> out;
  for (const int64_t e : edges) {
    const auto r = Reach(e, scale);
    if (!out.empty() && r.first <= out.back().second + 1)
      out.back().second = std::max(out.back().second, r.second);
    else
      out.push_back(r);
  }
  return out;
}

// Device row y of the enlarged region, as runs of device columns.
Runs DeviceRow(const std::vector<Stretch>& stretches, double scale, int64_t y) {
  const double v = (double(y) + 0.5) / scale - 0.5;
  const int64_t j = int64_t(std::floor(v));
  const double fy = v - double(j);
  const int64_t ny = NearestSource(scale, y);
  Rows4 rows{j - 1, {}};
  std::vector<int64_t> edges;
  for (int k = 0; k < 4; ++k) {
    rows.Row[k] = RowOf(stretches, j - 1 + k);
    if (rows.Row[k])
      for (const auto& [l, r] : *rows.Row[k]) edges.insert(edges.end(), {l, r});
  }
  Runs out;
  if (edges.empty()) return out;
  const auto inside = [&](int64_t x) {
    const double u = (double(x) + 0.5) / scale - 0.5;
    const int64_t i = int64_t(std::floor(u));
    const double fx = u - double(i);
    // A corner that the outline's next cell turns back from (a step one pixel high
    // or wide: a staircase, a jog) is cut along its diagonal, through the midpoints
    // of the cell's edges around the lone corner; a sample on that line counts as
    // inside. Two corners turning the same way (a line's end) stay square.
    if (const int lone = rows.Lone(i, j); lone >= 0) {
      const int lx = lone & 1, ly = lone >> 1;
      const int value = rows.At(i + lx, j + ly);
      const auto turnsBack = [&](int64_t cx, int64_t cy) {
        const int k = rows.Lone(cx, cy);
        return k >= 0 && rows.At(cx + (k & 1), cy + (k >> 1)) != value;
      };
      if (turnsBack(lx ? i + 1 : i - 1, j) || turnsBack(i, ly ? j + 1 : j - 1)) {
        constexpr double kTolerance = 1e-9;
        const double d = std::abs(fx - lx) + std::abs(fy - ly);
        if (d < 0.5 - kTolerance) return value == 1;
        return d <= 0.5 + kTolerance || value == 0;
      }
    }
    return rows.At(NearestSource(scale, x), ny) == 1;
  };
  const auto add = [&](int64_t from, int64_t to) {  // [from, to) inside
    const int l = int(std::clamp<int64_t>(from, INT_MIN, INT_MAX)),
              r = int(std::clamp<int64_t>(to, INT_MIN, INT_MAX));
    if (!out.empty() && out.back().second == l)
      out.back().second = r;
    else if (l < r)
      out.emplace_back(l, r);
  };
  const auto reaches = Reaches(edges, scale);
  for (size_t i = 0; i < reaches.size(); ++i) {
    for (int64_t x = reaches[i].first; x <= reaches[i].second; ++x)
      if (inside(x)) add(x, x + 1);
    if (i + 1 < reaches.size() && reaches[i].second + 1 < reaches[i + 1].first &&
        inside(reaches[i].second + 1))
      add(reaches[i].second + 1, reaches[i + 1].first);
  }
  return out;
}

}  // namespace

std::vector<os::Rect> EnlargeRegion(std::span<const os::Rect> rects, double scale) {
  if (scale == 1) return std::vector<os::Rect>(rects.begin(), rects.end());
  const std::vector<Stretch> stretches = Stretches(rects);
  std::vector<int64_t> edges;
  for (const Stretch& s : stretches) edges.insert(edges.end(), {s.Top, s.Bottom});
  const auto reaches = Reaches(edges, scale);

  std::vector<os::Rect> out;
  Runs band;  // the runs of the band being gathered, from bandTop on
  int64_t bandTop = 0, bandBottom = 0;
  const auto flush = [&] {
    const int t = int(std::clamp<int64_t>(bandTop, INT_MIN, INT_MAX)),
              b = int(std::clamp<int64_t>(bandBottom, INT_MIN, INT_MAX));
    for (const auto& [l, r] : band)
      if (t < b) out.push_back(os::Rect{l, t, r, b});
    band.clear();
  };
  const auto rows = [&](int64_t from, int64_t to, Runs runs) {  // rows [from, to) are `runs`
    if (runs == band && bandBottom == from) {
      bandBottom = to;
      return;
    }
    flush();
    band = std::move(runs);
    bandTop = from;
    bandBottom = to;
  };
  for (size_t i = 0; i < reaches.size(); ++i) {
    for (int64_t y = reaches[i].first; y <= reaches[i].second; ++y)
      rows(y, y + 1, DeviceRow(stretches, scale, y));
    // Rows between reaches read four rows of one stretch: all alike.
    if (i + 1 < reaches.size() && reaches[i].second + 1 < reaches[i + 1].first)
      rows(reaches[i].second + 1, reaches[i + 1].first, DeviceRow(stretches, scale, reaches[i].second + 1));
  }
  flush();
  return out;
}
