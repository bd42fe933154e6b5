#include "tools/mkform/Skin.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "tools/mkform/Supersample.h"

const ButtonPlace kButtonPlaces[6] = {{64, 200}, {24, 88}, {200, 24}, {344, 88}, {320, 184}, {200, 248}};

namespace {

constexpr double kPi = 3.14159265358979323846;

Rgb Mix(Rgb a, Rgb b, double t) { return {a.R + (b.R - a.R) * t, a.G + (b.G - a.G) * t, a.B + (b.B - a.B) * t}; }
Rgb Scale(Rgb a, double k) { return {a.R * k, a.G * k, a.B * k}; }

// Light from the upper left and the front: x right, y down, z towards the viewer.
double Lambert(double nx, double ny, double nz) {
  const double l = 1.0 / std::sqrt(1.0 + 1.0 + 1.44);
  const double len = std::sqrt(nx * nx + ny * ny + nz * nz);
  return std::max(0.0, (-nx - ny + 1.2 * nz) * l / len);
}

// The ornament: an oval badge with a bevelled steel rim, a deep blue field with a
// compass rose, and six sockets that the buttons sit in.
constexpr double kCx = 200.0, kCy = 147.0, kRx = 194.0, kRy = 142.0, kRim = 15.0;

// The colour of the drawing at a point, with its coverage (0 outside). The
// application icon leaves out the sockets, which only make sense with the
// buttons, and has a larger rose, which has to read at 48 pixels.
Rgb Sample(double x, double y, double& coverage, bool icon = false) {
  const double dx = x - kCx, dy = y - kCy;
  const double rho = std::sqrt(dx * dx / (kRx * kRx) + dy * dy / (kRy * kRy));
  coverage = rho <= 1.0 ? 1.0 : 0.0;
  if (rho > 1.0) return {255, 255, 255};
  const double theta = std::atan2(dy / kRy, dx / kRx);
  const double rEdge = 1.0 / std::sqrt(std::pow(std::cos(theta) / kRx, 2) + std::pow(std::sin(theta) / kRy, 2));
  const double dist = (1.0 - rho) * rEdge;  // pixels in from the outline
  double ox = dx / (kRx * kRx), oy = dy / (kRy * kRy);
  const double olen = std::sqrt(ox * ox + oy * oy) + 1e-12;
  ox /= olen;
  oy /= olen;

  // Sockets: a recessed steel ring round each button, set into the rim where they meet it.
  for (const ButtonPlace& b : kButtonPlaces) {
    if (icon) break;
    const double bx = x - (b.Left + 8.5), by = y - (b.Top + 8.5);
    const double br = std::sqrt(bx * bx + by * by);
    if (br < 13.5) {
      if (br < 8.0) return {18, 22, 38};
      const double nx = -bx / br, ny = -by / br;  // the wall faces the socket's centre
      const double wall = (br - 8.0) / 5.5;
      const double light = Lambert(nx * (1.0 - wall), ny * (1.0 - wall), 0.8);
      return Scale({150, 164, 188}, 0.25 + 0.9 * light);
    }
  }
  if (dist < kRim) {
    // A rounded bevel: the outer half faces outwards, the inner half inwards.
    const double t = dist / kRim;
    const double slope = std::cos(t * kPi);
    const double light = Lambert(ox * slope, oy * slope, 0.9);
    const Rgb steel{168, 182, 204};
    Rgb c = Scale(steel, 0.35 + 0.85 * light);
    const double shine = std::pow(light, 24.0);
    c = Mix(c, {255, 255, 255}, 0.6 * shine);
    if (dist < 1.2) c = Scale(c, 0.75);  // a dark lip keeps the edge crisp on any desktop
    return c;
  }

  // The field: a blue radial gradient, darker towards the rim, with fine rings.
  const double fx = x - 160.0, fy = y - 105.0;
  const double fr = std::sqrt(fx * fx + fy * fy) / 260.0;
  Rgb c = Mix({52, 120, 214}, {10, 28, 78}, std::min(1.0, fr));
  const double ring = std::fmod(std::sqrt(dx * dx + dy * dy * 1.76), 22.0);
  if (ring < 1.0) c = Mix(c, {120, 170, 240}, 0.18 * (1.0 - std::fabs(ring - 0.5) * 2.0));
  const double inner = dist - kRim;
  if (inner < 8.0) c = Scale(c, 0.55 + 0.45 * inner / 8.0);  // the rim's shadow on the field

  // A soft gloss across the top.
  const double gx = (x - 200.0) / 150.0, gy = (y - 62.0) / 40.0;
  const double g = gx * gx + gy * gy;
  if (g < 1.0) c = Mix(c, {255, 255, 255}, 0.16 * (1.0 - g));

  // The compass rose: eight points, the long ones on the axes, each lit on one side.
  const double sx = x - kCx, sy = y - kCy;
  const double sr = std::sqrt(sx * sx + sy * sy);
  const double sa = std::atan2(sy, sx) + kPi;  // 0..2pi
  const double seg = sa / (kPi / 4.0);
  const int point = static_cast<int>(std::floor(seg + 0.5)) % 8;
  const double off = seg - std::floor(seg + 0.5);  // -0.5..0.5 from the point's axis
  const double grow = icon ? 1.75 : 1.0;
  const double peak = (point % 2 == 0 ? 66.0 : 40.0) * grow;
  const double reach = 14.0 * grow + (peak - 14.0 * grow) * (1.0 - 2.0 * std::fabs(off));
  if (sr < reach) {
    const Rgb gold{236, 196, 96};
    c = off < 0 ? Scale(gold, 1.0) : Scale(gold, 0.62);
    if (sr < 7.0 * grow) c = Mix({255, 244, 210}, gold, sr / (7.0 * grow));
  }

  return c;
}

uint8_t Clamp(double v) { return static_cast<uint8_t>(std::clamp(std::lround(v), 0L, 255L)); }

}  // namespace

std::unique_ptr<TBitmap> DrawSkin() {
  auto bmp = std::make_unique<TBitmap>(400, 300);
  bmp->SetPixelFormat(pf24bit);
  for (int y = 0; y < 300; ++y) {
    uint32_t* row = bmp->ScanLine(y);
    for (int x = 0; x < 400; ++x) {
      // The white around the badge is mixed in: the outline fades into it.
      const Rgb sum = SamplePixel(x, y, [](double u, double v, double& c) { return Sample(u, v, c); }).All;
      const double n = kSamples;
      row[x] = uint32_t(Clamp(sum.R / n)) << 16 | uint32_t(Clamp(sum.G / n)) << 8 | Clamp(sum.B / n);
    }
  }
  return bmp;
}

std::vector<TRect> SkinRegion(const TBitmap& skin) {
  // A pixel belongs to the drawing unless it is white or nearly so.
  std::vector<bool> inside(static_cast<size_t>(skin.Width()) * static_cast<size_t>(skin.Height()));
  for (int y = 0; y < skin.Height(); ++y)
    for (int x = 0; x < skin.Width(); ++x) {
      const uint32_t p = skin.ScanLine(y)[x];
      const int r = p >> 16 & 0xFF, g = p >> 8 & 0xFF, b = p & 0xFF;
      inside[static_cast<size_t>(y) * static_cast<size_t>(skin.Width()) + static_cast<size_t>(x)] = std::min({r, g, b}) < 232;
    }
  return BandedRegion(skin.Width(), skin.Height(), inside);
}

std::vector<TRect> BandedRegion(int width, int height, const std::vector<bool>& inside) {
  std::vector<TRect> rects;
  std::vector<std::pair<int, int>> band, row;
  int bandTop = 0;
  const auto flush = [&](int bottom) {
    for (auto [l, r] : band) rects.push_back(TRect{l, bandTop, r, bottom});
  };
  for (int y = 0; y <= height; ++y) {
    row.clear();
    if (y < height) {
      const auto p = inside.begin() + static_cast<ptrdiff_t>(y) * width;
      for (int x = 0; x < width;) {
        if (!p[x]) {
          ++x;
          continue;
        }
        const int start = x;
        while (x < width && p[x]) ++x;
        row.emplace_back(start, x);
      }
    }
    // Rows with the same spans make one band.
    if (row != band || y == height) {
      flush(y);
      band = row;
      bandTop = y;
    }
  }
  return rects;
}

namespace {

// The sixteen colours every display shows, in their usual order.
const std::array<uint32_t, 16> kPalette = {0x000000, 0x800000, 0x008000, 0x808000, 0x000080, 0x800080,
                                           0x008080, 0xC0C0C0, 0x808080, 0xFF0000, 0x00FF00, 0xFFFF00,
                                           0x0000FF, 0xFF00FF, 0x00FFFF, 0xFFFFFF};
constexpr int kIconSize = 32;

}  // namespace

std::vector<uint32_t> AppIconPixels() {
  constexpr int N = kIconSize;
  std::vector<uint32_t> px(N * N, 0);
  for (int y = 0; y < N; ++y)
    for (int x = 0; x < N; ++x) {
      const double dx = x + 0.5 - 16.0, dy = y + 0.5 - 16.0, r = std::sqrt(dx * dx + dy * dy);
      uint32_t rgb;
      if (r > 15.5) continue;
      if (r > 12.5)
        rgb = (dx + dy < 0) ? 0xFFFFFF : 0x808080;  // the steel rim, lit from the upper left
      else if (std::fabs(dx) < 2.0 || std::fabs(dy) < 2.0)
        rgb = r < 9.0 ? 0xFFFF00 : 0x0000FF;  // the rose's long points
      else
        rgb = (dx + dy < -6) ? 0x0000FF : 0x000080;
      px[y * N + x] = 0xFF000000u | rgb;
    }
  return px;
}

std::vector<uint32_t> DrawAppIcon(int size) {
  // The badge's outline fills the square but for a small margin, centred.
  constexpr double kLeft = kCx - kRx, kTop = kCy - kRy;
  const double margin = std::max(1.0, size / 32.0);
  const double scale = (size - 2 * margin) / (2 * kRx);
  const double top = (size - 2 * kRy * scale) / 2;
  std::vector<uint32_t> px(size_t(size) * size, 0);
  for (int y = 0; y < size; ++y)
    for (int x = 0; x < size; ++x) {
      const PixelSamples p = SamplePixel(x, y, [&](double u, double v, double& c) {
        return Sample(kLeft + (u - margin) / scale, kTop + (v - top) / scale, c, true);
      });
      const Rgb sum = p.Covered;
      const double covered = p.Coverage;
      if (covered == 0) continue;
      const uint32_t alpha = Clamp(255.0 * covered / kSamples);
      px[size_t(y) * size + x] = alpha << 24 | uint32_t(Clamp(sum.R / covered)) << 16 |
                                 uint32_t(Clamp(sum.G / covered)) << 8 | Clamp(sum.B / covered);
    }
  return px;
}

std::vector<uint8_t> AppIconFile() {
  constexpr int N = kIconSize;
  const std::vector<uint32_t> px = AppIconPixels();
  std::array<uint8_t, N * N> index{};
  std::array<bool, N * N> opaque{};
  for (int i = 0; i < N * N; ++i) {
    opaque[i] = (px[i] >> 24) != 0;
    if (!opaque[i]) continue;
    for (int k = 0; k < 16; ++k)
      if (kPalette[k] == (px[i] & 0xFFFFFF)) index[i] = static_cast<uint8_t>(k);
  }
  std::vector<uint8_t> f;
  const auto u16 = [&](uint32_t v) { f.push_back(uint8_t(v)), f.push_back(uint8_t(v >> 8)); };
  const auto u32 = [&](uint32_t v) { u16(v & 0xFFFF), u16(v >> 16); };
  const uint32_t xorBytes = N * N / 2, andBytes = N * 4, imageBytes = 40 + 64 + xorBytes + andBytes;
  u16(0), u16(1), u16(1);                                          // icon directory, one image
  f.push_back(N), f.push_back(N), f.push_back(16), f.push_back(0);  // 16 colours
  u16(1), u16(4), u32(imageBytes), u32(22);
  u32(40), u32(N), u32(2 * N), u16(1), u16(4), u32(0), u32(xorBytes + andBytes), u32(0), u32(0), u32(16), u32(0);
  for (uint32_t c : kPalette) f.push_back(uint8_t(c & 0xFF)), f.push_back(uint8_t(c >> 8)), f.push_back(uint8_t(c >> 16)), f.push_back(0);
  for (int y = N - 1; y >= 0; --y)
    for (int x = 0; x < N; x += 2) f.push_back(uint8_t(index[y * N + x] << 4 | index[y * N + x + 1]));
  for (int y = N - 1; y >= 0; --y)
    for (int x = 0; x < N; x += 8) {
      uint8_t bits = 0;
      for (int k = 0; k < 8; ++k)
        if (!opaque[y * N + x + k]) bits |= uint8_t(0x80 >> k);
      f.push_back(bits);
    }
  return f;
}
