#include "ui/Ellipse.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>

namespace {

// Doubled coordinates keep the half-pixel centre of an even box in integers: a pixel
// column at offset u from the centre is U = 2u, the semi-axes are A = width - 1 and
// B = height - 1, and the midpoint test x^2/a^2 + (y - 1/2)^2/b^2 <= 1 becomes
// B^2 U^2 + A^2 (V - 1)^2 <= A^2 B^2. With both sides below 2^62 for boxes up to
// MaxEllipseSize, 64-bit integers are exact.
//
// half[V / 2] receives the doubled half-width of the row at doubled offset V from
// the centre (V has the parity of B), or -1 where the row has no pixels.
void HalfWidths(int width, int height, std::vector<int>& half) {
  const int64_t A = width - 1, B = height - 1;
  const int64_t A2 = A * A, B2 = B * B, A2B2 = A2 * B2;
  half.assign(size_t(B / 2 + 1), -1);

  // Columns, from the centre outwards, while the curve falls slower than it runs.
  int64_t V = B;
  for (int64_t U = A % 2; U <= A; U += 2) {
    while (V >= 0 && B2 * U * U + A2 * (V - 1) * (V - 1) > A2B2) V -= 2;
    if (V < 0 || B2 * U > A2 * V) break;
    int& h = half[size_t(V / 2)];
    h = std::max(h, int(U));
  }
  // Rows, likewise.
  int64_t U = A;
  for (int64_t v = B % 2; v <= B; v += 2) {
    while (U >= 0 && B2 * (U - 1) * (U - 1) + A2 * v * v > A2B2) U -= 2;
    if (U < 0 || A2 * v > B2 * U) break;
    int& h = half[size_t(v / 2)];
    h = std::max(h, int(U));
  }
  // A column reaching a row covers every row nearer the centre.
  for (size_t k = half.size() - 1; k-- > 0;) half[k] = std::max(half[k], half[k + 1]);
}

// Fills Left and Right of rows[first .. first + height) for a width x height box whose
// left edge is at column `left`.
void Spans(int width, int height, int left, std::vector<int>& half, TEllipseRow* rows) {
  HalfWidths(width, height, half);
  const int A = width - 1, B = height - 1;
  for (int j = 0; j < height; ++j) {
    const int h = half[size_t(std::abs(2 * j - B) / 2)];
    if (h < 0) {
      rows[j].Left = rows[j].Right = left + width / 2;
    } else {
      rows[j].Left = left + (A - h) / 2;
      rows[j].Right = left + (A + h) / 2 + 1;
    }
  }
}

}  // namespace

void TEllipseShape::Compute(int width, int height, int penWidth) {
  FRows.clear();
  if (width <= 0 || height <= 0 || width > MaxEllipseSize || height > MaxEllipseSize) return;
  FRows.resize(size_t(height));
  Spans(width, height, 0, FHalf, FRows.data());

  // The interior is what lies inside the shape inset by the pen's extra width and
  // has all four neighbours in that inset shape.
  const int inset = std::max(penWidth, 1) - 1;
  const int iw = width - 2 * inset, ih = height - 2 * inset;
  for (TEllipseRow& r : FRows) r.InnerLeft = r.InnerRight = (r.Left + r.Right) / 2;
  if (iw <= 0 || ih <= 0) return;

  std::vector<TEllipseRow> insetRows;
  const std::vector<TEllipseRow>* shape = &FRows;
  if (inset > 0) {
    insetRows.resize(size_t(ih));
    Spans(iw, ih, inset, FHalf, insetRows.data());
    shape = &insetRows;
  }
  const std::vector<TEllipseRow>& s = *shape;
  for (int j = 1; j + 1 < ih; ++j) {
    const TEllipseRow &up = s[size_t(j - 1)], &row = s[size_t(j)], &down = s[size_t(j + 1)];
    const int l = std::max({row.Left + 1, up.Left, down.Left});
    const int r = std::min({row.Right - 1, up.Right, down.Right});
    if (l >= r) continue;
    TEllipseRow& out = FRows[size_t(j + inset)];
    out.InnerLeft = std::max(l, out.Left);
    out.InnerRight = std::min(r, out.Right);
    if (out.InnerLeft >= out.InnerRight) out.InnerLeft = out.InnerRight = (out.Left + out.Right) / 2;
  }
}

std::vector<TEllipseRow> EllipseRows(int width, int height, int penWidth) {
  TEllipseShape shape;
  shape.Compute(width, height, penWidth);
  return shape.Rows();
}
