// The pixels of an ellipse inscribed in a box, row by row. TCanvas::Ellipse draws
// with it, and code that builds masks or shaded discs by hand uses it to cover
// exactly the pixels the canvas would.
//
// The rule: a column-wise and a row-wise midpoint test, each used where the curve
// is flatter than 45 degrees in its direction, on the pixel grid centred in the box.
// For an odd square box this is the eight-way symmetric midpoint circle (decision
// value 1 - r, r = (size - 1) / 2); every shape is symmetric about the box centre
// and a box's transpose gives the transposed shape. The outline is the set of
// pixels of the filled shape that have a 4-neighbour outside it.
#pragma once

#include <vector>

// One row of the shape, in pixels from the box's left edge: [Left, Right) belongs to
// the shape, [InnerLeft, InnerRight) of it is interior (brush), the rest outline (pen).
// A row without interior has InnerLeft == InnerRight.
struct TEllipseRow {
  int Left = 0, Right = 0;
  int InnerLeft = 0, InnerRight = 0;
  bool operator==(const TEllipseRow&) const = default;
};

// Boxes larger than this in either direction have no pixels.
constexpr int MaxEllipseSize = 32768;

class TEllipseShape {
 public:
  // One row per row of the box; nothing for an empty box. A pen wider than one
  // pixel thickens the outline inwards.
  void Compute(int width, int height, int penWidth = 1);
  const std::vector<TEllipseRow>& Rows() const { return FRows; }

 private:
  std::vector<int> FHalf;  // scratch, kept to spare allocations when drawing often
  std::vector<TEllipseRow> FRows;
};

std::vector<TEllipseRow> EllipseRows(int width, int height, int penWidth = 1);
