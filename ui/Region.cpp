/*
 * Keeps regions as lists of non-empty rectangles in a process-wide table keyed by handle. Handles
 * come from a counter that starts at 1, so 0 means failure. ExtCreateRegion parses a region-data
 * buffer, which is a header followed by 16-byte rectangles. CreateRegionFromRects takes rectangles
 * directly, and both pass through Adopt, which computes the bounding box and registers the object.
 * GetRegionData writes the same layout back, RegionRects exposes the rectangles, and DeleteObject
 * frees a handle. Lookups of unknown handles give 0 or an empty span.
 */
#include "ui/Region.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <unordered_map>

#include "ui/ByteOrder.h"

namespace {

struct RegionObject {
  std::vector<TRect> Rects;
  // Bound is the union of Rects, and stays {} for a region with no rectangles.
  TRect Bound{};
};

struct Table {
  std::unordered_map<HRGN, std::unique_ptr<RegionObject>> Live;
  // The counter only increases, so a deleted handle is not handed out again.
  HRGN Next = 1;
};

Table& Regions() {
  static Table t;
  return t;
}

RegionObject* Find(HRGN h) {
  auto it = Regions().Live.find(h);
  return it == Regions().Live.end() ? nullptr : it->second.get();
}

using byteorder::Store32;
using byteorder::U32;

// Coordinates beyond what a window system can address are refused; within the
// bound every width and height, and every sum of two coordinates, fits an int.
constexpr int32_t kMaxCoord = 1 << 27;

bool InBounds(const TRect& q) {
  // Both ends of the range are allowed, so ±kMaxCoord itself passes.
  for (const int32_t v : {q.Left, q.Top, q.Right, q.Bottom})
    if (v < -kMaxCoord || v > kMaxCoord) return false;
  return true;
}

// For example, rectangles {0,0,10,10} and {5,-2,20,4} give Bound {0,-2,20,10}.
HRGN Adopt(std::unique_ptr<RegionObject> r) {
  TRect b{};
  bool first = true;
  for (const TRect& q : r->Rects) {
    if (first) {
      b = q;
      first = false;
    } else {
      b = TRect{std::min(b.Left, q.Left), std::min(b.Top, q.Top), std::max(b.Right, q.Right),
                std::max(b.Bottom, q.Bottom)};
    }
  }
  r->Bound = b;
  const HRGN h = Regions().Next++;
  Regions().Live.emplace(h, std::move(r));
  return h;
}

}  // namespace

HRGN ExtCreateRegion(const void* xform, uint32_t count, const uint8_t* data) {
  if (xform != nullptr || data == nullptr || count < kRgnDataHeaderSize) return 0;
  // The header must state its own size and the rectangles type.
  if (U32(data) != kRgnDataHeaderSize || U32(data + 4) != RDH_RECTANGLES) return 0;
  const uint32_t n = U32(data + 8);
  // The count is checked by division, so the multiplication cannot overflow. For example, a count
  // of the header size plus 40 admits at most 2 rectangles.
  if (n > (count - kRgnDataHeaderSize) / 16) return 0;
  auto r = std::make_unique<RegionObject>();
  r->Rects.reserve(n);
  for (uint32_t i = 0; i < n; ++i) {
    const uint8_t* p = data + kRgnDataHeaderSize + 16 * i;
    const TRect q{int32_t(U32(p)), int32_t(U32(p + 4)), int32_t(U32(p + 8)), int32_t(U32(p + 12))};
    // One inverted or out-of-range rectangle rejects the whole buffer, and no handle is made.
    if (q.Left > q.Right || q.Top > q.Bottom) return 0;
    if (!InBounds(q)) return 0;
    if (q.Left == q.Right || q.Top == q.Bottom) continue;  // empty rectangles add nothing
    r->Rects.push_back(q);
  }
  return Adopt(std::move(r));
}

HRGN CreateRegionFromRects(std::span<const TRect> rects) {
  auto r = std::make_unique<RegionObject>();
  for (const TRect& q : rects)
    if (q.Left < q.Right && q.Top < q.Bottom && InBounds(q)) r->Rects.push_back(q);
  return Adopt(std::move(r));
}

uint32_t GetRegionData(HRGN region, uint32_t count, uint8_t* buffer) {
  const RegionObject* r = Find(region);
  if (!r) return 0;
  const uint32_t n = static_cast<uint32_t>(r->Rects.size());
  const uint32_t size = kRgnDataHeaderSize + 16 * n;
  // A null or short buffer gets only the size it needs, and nothing is written.
  if (!buffer || count < size) return size;
  Store32(buffer, kRgnDataHeaderSize);
  Store32(buffer + 4, RDH_RECTANGLES);
  Store32(buffer + 8, n);
  // The header holds its size, the type, the rectangle count and the rectangle byte count, with
  // the bounding box at offset 16.
  Store32(buffer + 12, 16 * n);
  const TRect& b = r->Bound;
  const int32_t bound[4] = {b.Left, b.Top, b.Right, b.Bottom};
  for (int i = 0; i < 4; ++i) Store32(buffer + 16 + 4 * i, static_cast<uint32_t>(bound[i]));
  for (uint32_t i = 0; i < n; ++i) {
    const TRect& q = r->Rects[i];
    const int32_t v[4] = {q.Left, q.Top, q.Right, q.Bottom};
    for (int k = 0; k < 4; ++k) Store32(buffer + kRgnDataHeaderSize + 16 * i + 4 * k, static_cast<uint32_t>(v[k]));
  }
  return size;
}

bool DeleteObject(HRGN region) { return Regions().Live.erase(region) > 0; }

// The span points into the region's own vector, so it stays valid only until DeleteObject frees
// that handle.
std::span<const TRect> RegionRects(HRGN region) {
  const RegionObject* r = Find(region);
  return r ? std::span<const TRect>(r->Rects) : std::span<const TRect>();
}
