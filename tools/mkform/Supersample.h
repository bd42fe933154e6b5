// How mkform's drawings become pixels: each pixel is the mean of 4 x 4 samples, which
// smooths the outlines.
#pragma once

struct Rgb {
  double R, G, B;
};

constexpr int kSub = 4;
constexpr int kSamples = kSub * kSub;

struct PixelSamples {
  Rgb All{0, 0, 0};      // the sum of every sample's colour
  Rgb Covered{0, 0, 0};  // the sum of the colours where the drawing is
  double Coverage = 0;   // how many samples the drawing covers
};

// sample(u, v, coverage) gives the drawing's colour at (u, v) in pixel units and sets
// coverage to 1 where the drawing is, 0 elsewhere.
template <class Sample>
PixelSamples SamplePixel(int x, int y, Sample sample) {
  PixelSamples p;
  for (int j = 0; j < kSub; ++j)
    for (int i = 0; i < kSub; ++i) {
      double c;
      const Rgb s = sample(x + (i + 0.5) / kSub, y + (j + 0.5) / kSub, c);
      p.All = {p.All.R + s.R, p.All.G + s.G, p.All.B + s.B};
      if (c > 0) p.Covered = {p.Covered.R + s.R, p.Covered.G + s.G, p.Covered.B + s.B}, p.Coverage += 1;
    }
  return p;
}
