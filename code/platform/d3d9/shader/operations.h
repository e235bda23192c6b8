#pragma once
// The arithmetic of single instructions with the platform's precision rules.
// Everything here is branch-free selects and plain arithmetic, so that the
// lane loops calling it vectorise and make no library calls.

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>

#include "d3d9/shader/program.h"

namespace d3d9::shader {

// Lane loops compiled twice: with 256-bit vectors where the processor has
// them. Without FMA, so every operation rounds as in the portable build.
#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__) && defined(__ELF__)
#define QUILLET_LANE_CLONES __attribute__((target_clones("avx2", "default")))
#define QUILLET_HAS_LANE_CLONES 1
#else
#define QUILLET_LANE_CLONES
#define QUILLET_HAS_LANE_CLONES 0
#endif

inline constexpr float kInfinity = std::numeric_limits<float>::infinity();

inline uint32_t BitsOf(float x) {
  uint32_t u;
  std::memcpy(&u, &x, 4);
  return u;
}
inline float FloatOf(uint32_t u) {
  float x;
  std::memcpy(&x, &u, 4);
  return x;
}

inline float Abs(float x) { return FloatOf(BitsOf(x) & 0x7FFFFFFFu); }

// NaN saturates to 0.
inline float Saturate(float x) {
  float lo = x > 0.0f ? x : 0.0f;
  return lo < 1.0f ? lo : 1.0f;
}

inline float ApplyModifier(SourceMod mod, float x) {
  switch (mod) {
    case SourceMod::kNeg: return -x;
    case SourceMod::kAbs: return Abs(x);
    case SourceMod::kAbsNeg: return -Abs(x);
    default: return x;
  }
}

// floor for every float: values of 2^23 and more (and NaN, infinities) are
// integers already.
inline float Floor(float x) {
  constexpr float kIntegral = 8388608.0f;  // 2^23
  const bool small = Abs(x) < kIntegral;
  const float safe = small ? x : 0.0f;
  const float t = static_cast<float>(static_cast<int32_t>(safe));
  const float f = t > safe ? t - 1.0f : t;
  return small && f != x ? f : x;  // integers (and -0) as they are
}

// mova rounds to the nearest integer; the range is kept far from overflow.
inline int32_t RoundToAddress(float x) {
  if (!(x == x)) return 0;
  float r = Floor(x + 0.5f);
  r = r < 1.0e6f ? r : 1.0e6f;
  r = r > -1.0e6f ? r : -1.0e6f;
  return static_cast<int32_t>(r);
}

inline float Rcp(float x) { return x == 0.0f ? kInfinity : 1.0f / x; }

inline float Rsq(float x) {
  float a = Abs(x);
  return a == 0.0f ? kInfinity : 1.0f / std::sqrt(a);
}

// log2|x| to about 1e-7 absolute, 0 -> -inf, inf -> inf, NaN -> NaN; the
// platform asks for 21 bits at full precision.
inline float Log2Abs(float x) {
  const float a = Abs(x);
  const bool tiny = a < 0x1p-126f;  // subnormals (and 0) are scaled up first
  const float n = tiny ? a * 0x1p23f : a;
  const uint32_t bits = BitsOf(n);
  float e = static_cast<float>(static_cast<int32_t>(bits >> 23) - 127) - (tiny ? 23.0f : 0.0f);
  float m = FloatOf((bits & 0x007FFFFFu) | 0x3F800000u);  // [1, 2)
  const bool high = m > 1.41421356f;
  m = high ? m * 0.5f : m;
  e = high ? e + 1.0f : e;
  // ln m = 2 atanh(s), s = (m - 1) / (m + 1), |s| <= 0.1716.
  const float s = (m - 1.0f) / (m + 1.0f);
  const float z = s * s;
  const float series =
      1.0f + z * (1.0f / 3 + z * (1.0f / 5 + z * (1.0f / 7 + z * (1.0f / 9))));
  constexpr float kTwoLog2e = 2.0f * 1.44269504088896341f;
  const float r = e + s * series * kTwoLog2e;
  const bool special = !(a > 0.0f) || !(a < kInfinity);  // 0, inf, NaN
  const float special_value = a == 0.0f ? -kInfinity : a;  // inf stays, NaN stays
  return special ? special_value : r;
}

// 2^x to about 2 ulp, overflowing to +inf and underflowing to 0 (through
// the subnormals) as the full computation would; NaN stays NaN.
inline float Exp2(float x) {
  float c = x < 130.0f ? x : 130.0f;
  c = c > -160.0f ? c : -160.0f;
  c = x == x ? c : 0.0f;
  constexpr float kRound = 12582912.0f;  // 1.5 * 2^23: adding rounds to an integer
  const float n = (c + kRound) - kRound;
  const float f = (c - n) * 0.693147180559945309f;  // |f| <= ln2 / 2
  const float p =
      1.0f + f * (1.0f + f * (0.5f + f * (1.0f / 6 + f * (1.0f / 24 + f * (1.0f / 120 +
              f * (1.0f / 720 + f * (1.0f / 5040)))))));
  // 2^n in two factors, each a normal float, so that the product rounds once
  // into the subnormals or overflows.
  const int32_t k = static_cast<int32_t>(n);
  const int32_t k1 = k / 2, k2 = k - k1;
  const float s1 = FloatOf(static_cast<uint32_t>(k1 + 127) << 23);
  const float s2 = FloatOf(static_cast<uint32_t>(k2 + 127) << 23);
  const float r = p * s1 * s2;
  return x == x ? r : x;
}

// Arguments up to this size reduce exactly enough for full precision; larger
// ones (and infinities, NaN) go to the library.
inline constexpr float kSinCosFastLimit = 8192.0f;

// sin and cos of t for |t| <= kSinCosFastLimit, to about 1 ulp: a reduction
// by pi/2 in three parts and the usual minimax polynomials on [-pi/4, pi/4].
inline void SinCosReduced(float t, float& sin_out, float& cos_out) {
  constexpr float kRound = 12582912.0f;
  const float j = (t * 0.636619772367581343f + kRound) - kRound;
  const float r = ((t - j * 1.5703125f) - j * 4.837512969970703125e-4f) - j * 7.54978995489188216e-8f;
  const float z = r * r;
  const float sp = r + r * z * (-1.6666654611e-1f + z * (8.3321608736e-3f + z * -1.9515295891e-4f));
  const float cp = 1.0f - 0.5f * z +
                   z * z * (4.166664568298827e-2f + z * (-1.388731625493765e-3f + z * 2.443315711809948e-5f));
  // The quadrant picks the polynomial and the signs.
  const uint32_t q = static_cast<uint32_t>(static_cast<int32_t>(j));
  const bool odd = (q & 1u) != 0;
  const float s = odd ? cp : sp;
  const float c = odd ? sp : cp;
  sin_out = FloatOf(BitsOf(s) ^ ((q & 2u) << 30));
  cos_out = FloatOf(BitsOf(c) ^ (((q + 1u) & 2u) << 30));
}

// Strictly below 1 even where x - floor(x) rounds up (tiny negatives).
inline float Frc(float x) {
  float f = x - Floor(x);
  return f >= 1.0f ? 0x1.fffffep-1f : f;
}

inline float Pow(float x, float y) { return Exp2(y * Log2Abs(x)); }

inline float Sgn(float x) { return x > 0.0f ? 1.0f : (x < 0.0f ? -1.0f : 0.0f); }

inline float Min(float a, float b) { return a < b ? a : b; }
inline float Max(float a, float b) { return a >= b ? a : b; }

}  // namespace d3d9::shader
