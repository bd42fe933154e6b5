// Combining source pixels into destination pixels by raster operation.
#pragma once

#include <cstddef>
#include <cstdint>

// Combines a w x h block of `s` into `d` (0x00RRGGBB, strides in pixels) by `rop`,
// with `pattern` as the brush colour of the operations that take one.
void Combine(int rop, uint32_t pattern, uint32_t* d, size_t dStride, const uint32_t* s, size_t sStride, int w,
             int h);
