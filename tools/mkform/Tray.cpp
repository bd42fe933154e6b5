#include "tools/mkform/Tray.h"

#include <algorithm>
#include <cmath>

#include "tools/mkform/Supersample.h"

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr int N = 16;

// The ornament in small: a steel rim, a blue field lit from the upper left, and
// the four-pointed rose turned by `turn` radians. Coverage 0 outside the disc.
Rgb Sample(double x, double y, double turn, double& coverage) {
  const double dx = x - 8.0, dy = y - 8.0, r = std::sqrt(dx * dx + dy * dy);
  coverage = r <= 7.8 ? 1.0 : 0.0;
  if (r > 7.8) return {0, 0, 0};
  if (r > 6.3) {
    const double lit = std::clamp(0.55 - 0.45 * (dx + dy) / r, 0.0, 1.0);
    return {110 + 130 * lit, 120 + 125 * lit, 140 + 110 * lit};
  }
  const double a = std::atan2(dy, dx) - turn;
  const double seg = a / (kPi / 2.0);
  const double off = seg - std::floor(seg + 0.5);  // -0.5..0.5 from the nearest point's axis
  const double reach = 1.4 + 4.4 * std::max(0.0, 1.0 - 4.0 * std::fabs(off));
  if (r < reach) return off < 0 ? Rgb{255, 214, 90} : Rgb{196, 150, 40};
  const double glow = std::clamp(1.0 - (dx + dy + 9.0) / 18.0, 0.0, 1.0);
  return {20 + 40 * glow, 60 + 90 * glow, 150 + 100 * glow};
}

uint32_t Pack(Rgb c, bool opaque) {
  if (!opaque) return 0;
  const auto ch = [](double v) { return static_cast<uint32_t>(std::clamp(std::lround(v), 0L, 255L)); };
  return 0xFF000000u | ch(c.R) << 16 | ch(c.G) << 8 | ch(c.B);
}

}  // namespace

std::vector<uint32_t> TrayFramePixels(int index) {
  const double turn = index * (kPi / 2.0) / 5.0;
  std::vector<uint32_t> px(N * N);
  for (int y = 0; y < N; ++y)
    for (int x = 0; x < N; ++x) {
      const PixelSamples p =
          SamplePixel(x, y, [&](double u, double v, double& c) { return Sample(u, v, turn, c); });
      const Rgb sum = p.Covered;
      const double covered = p.Coverage;
      // A one-bit mask: a pixel is in when most of it is; its colour is what covers it.
      const bool in = covered * 2 > kSamples;
      px[y * N + x] = in ? Pack({sum.R / covered, sum.G / covered, sum.B / covered}, true) : 0;
    }
  return px;
}

std::vector<uint32_t> TrayIconPixels() {
  constexpr uint32_t kSilver = 0xFFC0C0C0, kGray = 0xFF808080, kBlue = 0xFF0000FF, kNavy = 0xFF000080,
                     kYellow = 0xFFFFFF00, kWhite = 0xFFFFFFFF;
  std::vector<uint32_t> px(N * N, 0);
  for (int y = 0; y < N; ++y)
    for (int x = 0; x < N; ++x) {
      const double dx = x + 0.5 - 8.0, dy = y + 0.5 - 8.0, r = std::sqrt(dx * dx + dy * dy);
      uint32_t c = 0;
      if (r > 7.6) c = 0;
      else if (r > 6.2) c = dx + dy < -2 ? kWhite : dx + dy < 3 ? kSilver : kGray;
      else if ((std::fabs(dx) < 1.0 && std::fabs(dy) < 5.0) || (std::fabs(dy) < 1.0 && std::fabs(dx) < 5.0)) c = kYellow;
      else c = dx + dy < -1 ? kBlue : kNavy;
      px[y * N + x] = c;
    }
  return px;
}
