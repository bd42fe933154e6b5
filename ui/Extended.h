// The 10-byte x87 extended format of the stream's floating-point values.
#pragma once

#include <cstdint>

double ExtendedToDouble(const uint8_t b[10]);
// Infinities and NaN keep their meaning; finite values are exact.
void DoubleToExtended(double v, uint8_t b[10]);
