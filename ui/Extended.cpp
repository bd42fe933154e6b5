// The 10-byte x87 extended format of the stream's floating-point values.
#include "ui/Extended.h"

#include <cmath>
#include <cstring>
#include <limits>

#include "ui/ByteOrder.h"

// Reads the 64-bit mantissa with its explicit integer bit, then a 15-bit biased exponent with the
// sign in the top bit. For finite values the result is mantissa * 2^(exponent - 16383 - 63), so
// mantissa 2^63 with exponent 16383 gives 1.0.
double ExtendedToDouble(const uint8_t b[10]) {
  const uint64_t mantissa = byteorder::UN(b, 8);
  const int exponent = byteorder::U16(b + 8) & 0x7FFF;
  const bool negative = (b[9] & 0x80) != 0;
  double v;
  if (exponent == 0 && mantissa == 0)
    v = 0.0;
  else if (exponent == 0x7FFF)
    v = (mantissa << 1) == 0 ? std::numeric_limits<double>::infinity() : std::numeric_limits<double>::quiet_NaN();
  else
    v = std::ldexp(static_cast<double>(mantissa), exponent - 16383 - 63);
  return negative ? -v : v;
}

void DoubleToExtended(double v, uint8_t b[10]) {
  std::memset(b, 0, 10);
  const bool negative = std::signbit(v);
  v = std::fabs(v);
  uint64_t mantissa = 0;
  int exponent = 0;
  if (std::isinf(v)) {
    mantissa = uint64_t(1) << 63;
    exponent = 0x7FFF;
  } else if (std::isnan(v)) {
    mantissa = uint64_t(3) << 62;
    exponent = 0x7FFF;
  } else if (v != 0.0) {
    int e;
    const double m = std::frexp(v, &e);  // v = m * 2^e, 0.5 <= m < 1
    // frexp puts m in [0.5, 1), so m * 2^64 lies in [2^63, 2^64) and fits a uint64_t with the
    // integer bit set. For 1.0, m = 0.5 and e = 1, which gives mantissa 2^63 and exponent 16383.
    mantissa = static_cast<uint64_t>(std::ldexp(m, 64));
    exponent = e - 1 + 16383;
  }
  byteorder::Store32(b, uint32_t(mantissa));
  byteorder::Store32(b + 4, uint32_t(mantissa >> 32));
  byteorder::Store16(b + 8, uint32_t(exponent) | (negative ? 0x8000u : 0u));
}
