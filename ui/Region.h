// Window regions as handles, with the region-data block format the form stream
// stores ("RGNDATA": a 32-byte header, then rectangles). A handle is a number
// into a table of live regions, so a deleted region reads as nothing rather than
// as freed memory.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "ui/Graphics.h"

using HRGN = uintptr_t;  // 0 = no region

constexpr uint32_t RDH_RECTANGLES = 1;
constexpr uint32_t kRgnDataHeaderSize = 32;

// Builds a region from a region-data block. Returns 0 when the block is not one
// (wrong header, counts that don't fit, inverted rectangles, a coordinate past
// 2^27 either way): the caller then has no region, as the system would refuse it.
HRGN ExtCreateRegion(const void* xform, uint32_t count, const uint8_t* data);
// The region-data block of a region: the size needed when buffer is null or too
// small, the bytes written otherwise; 0 for a handle that is not (any more) a region.
uint32_t GetRegionData(HRGN region, uint32_t count, uint8_t* buffer);
bool DeleteObject(HRGN region);
// The rectangles of a live region (empty for 0 or a deleted one).
std::span<const TRect> RegionRects(HRGN region);
// A region of rectangles given in banded order; empty ones and those past the
// coordinate bound (2^27 either way) are left out.
HRGN CreateRegionFromRects(std::span<const TRect> rects);
