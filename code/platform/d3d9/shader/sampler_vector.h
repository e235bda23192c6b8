#pragma once
// The sampler's 256-bit vector paths for 2D levels of 8-bit texels, inside
// the sampler: the same results, bit for bit, as its lane loops.

#include <cstdint>
#include <cstring>

#include "d3d9/shader/program.h"
#include "d3d9/shader/sampler.h"

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#include <immintrin.h>
#define QUILLET_SAMPLER_VECTOR 1
#else
#define QUILLET_SAMPLER_VECTOR 0
#endif

namespace d3d9::shader::vector {

// A kernel samples every lane of one 2D level of 8-bit texels (aligned, rows
// whole texels apart, every index within 31 bits): point or bilinear; on each
// axis clamp, or wrap on a power-of-two size; alpha read or 1. It returns
// true, for callers that hand that on. The state is not read.
using Kernel = SamplingPlan::Kernel;

// The same for the other addressing modes (mirror on a power-of-two size,
// mirror once, border; wrap and clamp too), read from the sampler state at
// run time.
using AddressingKernel = SamplingPlan::Kernel;

// The level or two levels each lane reads, and with which filter.
struct LevelChoices {
  alignas(32) int32_t first[kLanes];
  alignas(32) int32_t second[kLanes];
  alignas(32) float blend[kLanes];     // weight of second; 0 when only first is read
  alignas(32) int32_t linear[kLanes];  // all ones where the lane filters linearly
  uint32_t needed[2];                  // levels some active lane reads, by point (0) and linear (1)
};

#if QUILLET_SAMPLER_VECTOR
namespace detail {

#define QUILLET_VECTOR_TARGET __attribute__((target("avx2,fma"))) inline

// b / 255 from b * 0x010101 (byte b in the low three bytes), rounded as the
// division rounds, in integer steps rather than on the multipliers: b / 255
// is 0.bbb... in binary, so it lies above the float b * 0x010101 * 2^-24 by
// more than half an ulp and at most one, and rounds to the next float up
// (one more in the bit pattern). Scaling by 2^-24 is in the exponent; b = 0
// comes out negative and the max makes it 0. Exact for all 256 bytes (the
// tests go through every one).
QUILLET_VECTOR_TARGET __m256 Unorm(__m256i byte3) {
  const __m256i f = _mm256_castps_si256(_mm256_cvtepi32_ps(byte3));
  return _mm256_castsi256_ps(_mm256_max_epi32(
      _mm256_add_epi32(f, _mm256_set1_epi32(1 - (24 << 23))), _mm256_setzero_si256()));
}

// a * b, kept out of reach of the compiler's multiply-add fusing: the lane
// loops round the product before the add.
QUILLET_VECTOR_TARGET __m256 Product(__m256 a, __m256 b) {
  __m256 p = _mm256_mul_ps(a, b);
  asm("" : "+x"(p));
  return p;
}

// a + (b - a) * t, rounded step by step.
QUILLET_VECTOR_TARGET __m256 Lerp(__m256 a, __m256 b, __m256 t) {
  return _mm256_add_ps(a, Product(_mm256_sub_ps(b, a), t));
}

// Channel 0 (red), 1 (green), 2 (blue) or 3 (alpha) of packed ARGB texels:
// its byte in each texel's low three bytes, zero above, for Unorm.
template <int kChannel>
QUILLET_VECTOR_TARGET __m256 Channel(__m256i t) {
  constexpr char k = kChannel == 3 ? 3 : 2 - kChannel;  // the byte in the texel
  return Unorm(_mm256_shuffle_epi8(
      t, _mm256_setr_epi8(k, k, k, -1, k + 4, k + 4, k + 4, -1, k + 8, k + 8, k + 8, -1, k + 12,
                          k + 12, k + 12, -1, k, k, k, -1, k + 4, k + 4, k + 4, -1, k + 8, k + 8,
                          k + 8, -1, k + 12, k + 12, k + 12, -1)));
}

struct Texels {
  __m256 r, g, b, a;
};

QUILLET_VECTOR_TARGET Texels Unpack(__m256i t, bool opaque) {
  return {Channel<0>(t), Channel<1>(t), Channel<2>(t),
          opaque ? _mm256_set1_ps(1.0f) : Channel<3>(t)};
}

QUILLET_VECTOR_TARGET void Store(const Texels& c, int i, float* r, float* g, float* b, float* a) {
  _mm256_storeu_ps(r + i, c.r);
  _mm256_storeu_ps(g + i, c.g);
  _mm256_storeu_ps(b + i, c.b);
  _mm256_storeu_ps(a + i, c.a);
}

// Clamped to +-2^30 as the lane loops clamp; NaN goes to -2^30 (max returns
// its second operand when one is NaN).
QUILLET_VECTOR_TARGET __m256 Clamped(__m256 c) {
  const __m256 limit = _mm256_set1_ps(0x1p30f);
  return _mm256_min_ps(_mm256_max_ps(c, _mm256_set1_ps(-0x1p30f)), limit);
}

// A point sample's coordinate on one axis, times the size: clamped as
// Clamped, except that wrap needs no clamp. There the texel is floor(c)
// wrapped, and a c whose floor lies outside 32 bits, or NaN, reads texel 0:
// the conversion gives 0x80000000 for those, which wraps to 0.
template <bool kWrap>
QUILLET_VECTOR_TARGET __m256 PointCoordinate(__m256 c) {
  if constexpr (kWrap) return c;
  return Clamped(c);
}

// The same in an addressing mode known at run time.
QUILLET_VECTOR_TARGET __m256 PointCoordinateIn(Address mode, __m256 c) {
  return mode == Address::kWrap ? c : Clamped(c);
}

QUILLET_VECTOR_TARGET __m256 Floor(__m256 c) {
  return _mm256_round_ps(c, _MM_FROUND_TO_NEG_INF | _MM_FROUND_NO_EXC);
}

// A texel index on an axis of last + 1 texels: wrap (a power of two) keeps the
// low bits, clamp the nearest texel.
template <bool kWrap>
QUILLET_VECTOR_TARGET __m256i Addressed(__m256i i, __m256i last) {
  if constexpr (kWrap) return _mm256_and_si256(i, last);
  return _mm256_min_epi32(_mm256_max_epi32(i, _mm256_setzero_si256()), last);
}

// Eight texels at indices from 0 up, by plain loads, the indices taken out
// two at a time: faster here than vpgatherdd, which the processors we run
// on work through slowly. Written out lane by lane: as a loop over an array
// of the pairs, GCC kept them in memory and the whole came out slower than
// the gather.
QUILLET_VECTOR_TARGET __m256i Gather(const uint32_t* texels, __m256i at) {
  const __m128i lo = _mm256_castsi256_si128(at), hi = _mm256_extracti128_si256(at, 1);
  const uint64_t a = _mm_cvtsi128_si64(lo), b = _mm_extract_epi64(lo, 1);
  const uint64_t c = _mm_cvtsi128_si64(hi), d = _mm_extract_epi64(hi, 1);
  alignas(32) uint32_t t[8];
  t[0] = texels[static_cast<uint32_t>(a)];
  t[1] = texels[a >> 32];
  t[2] = texels[static_cast<uint32_t>(b)];
  t[3] = texels[b >> 32];
  t[4] = texels[static_cast<uint32_t>(c)];
  t[5] = texels[c >> 32];
  t[6] = texels[static_cast<uint32_t>(d)];
  t[7] = texels[d >> 32];
  return _mm256_load_si256(reinterpret_cast<const __m256i*>(t));
}

// Texels at `at` and at + 1, side by side in memory in every lane, read as
// one 64-bit load per lane (as Gather reads): lanes 0, 1, 4, 5 into one
// vector and 2, 3, 6, 7 into the other, so that the pairs unzip in lane order.
QUILLET_VECTOR_TARGET void GatherPairs(const uint32_t* texels, __m256i at, __m256i& left,
                                       __m256i& right) {
  const __m128i lo = _mm256_castsi256_si128(at), hi = _mm256_extracti128_si256(at, 1);
  const uint64_t a = _mm_cvtsi128_si64(lo), b = _mm_extract_epi64(lo, 1);
  const uint64_t c = _mm_cvtsi128_si64(hi), d = _mm_extract_epi64(hi, 1);
  const auto pair = [texels](uint64_t i) {
    uint64_t p;
    std::memcpy(&p, texels + i, 8);
    return p;
  };
  alignas(32) uint64_t p[8];
  p[0] = pair(static_cast<uint32_t>(a));
  p[1] = pair(a >> 32);
  p[2] = pair(static_cast<uint32_t>(c));
  p[3] = pair(c >> 32);
  p[4] = pair(static_cast<uint32_t>(b));
  p[5] = pair(b >> 32);
  p[6] = pair(static_cast<uint32_t>(d));
  p[7] = pair(d >> 32);
  const __m256 x = _mm256_load_ps(reinterpret_cast<const float*>(p));
  const __m256 y = _mm256_load_ps(reinterpret_cast<const float*>(p + 4));
  left = _mm256_castps_si256(_mm256_shuffle_ps(x, y, _MM_SHUFFLE(2, 0, 2, 0)));
  right = _mm256_castps_si256(_mm256_shuffle_ps(x, y, _MM_SHUFFLE(3, 1, 3, 1)));
}

struct Constants {
  const uint32_t* texels;
  __m256 width, height;
  __m256i last_u, last_v, pitch;  // pitch in texels
};

QUILLET_VECTOR_TARGET __m256i LoadInts(const int32_t* v) {
  return _mm256_load_si256(reinterpret_cast<const __m256i*>(v));
}

QUILLET_VECTOR_TARGET Constants ConstantsOf(const SamplingPlan& p) {
  return {reinterpret_cast<const uint32_t*>(p.level->texels), _mm256_load_ps(p.width),
          _mm256_load_ps(p.height), LoadInts(p.last_u), LoadInts(p.last_v), LoadInts(p.pitch)};
}

template <bool kWrapU, bool kWrapV, bool kOpaque>
__attribute__((target("avx2,fma"))) bool SamplePoint(const SamplingPlan& plan,
                                                     const SamplerState&, const float* u,
                                                     const float* v, float* r, float* g, float* b,
                                                     float* a) {
  const Constants k = ConstantsOf(plan);
  // Every gather issued before any texel is unpacked, so that their loads
  // overlap; unpacking behind each one kept them apart.
  __m256i t[kLanes / 8];
  for (int i = 0; i < kLanes; i += 8) {
    const __m256 fu = PointCoordinate<kWrapU>(_mm256_mul_ps(_mm256_loadu_ps(u + i), k.width));
    const __m256 fv = PointCoordinate<kWrapV>(_mm256_mul_ps(_mm256_loadu_ps(v + i), k.height));
    const __m256i x = Addressed<kWrapU>(_mm256_cvttps_epi32(Floor(fu)), k.last_u);
    const __m256i y = Addressed<kWrapV>(_mm256_cvttps_epi32(Floor(fv)), k.last_v);
    t[i / 8] = Gather(k.texels, _mm256_add_epi32(_mm256_mullo_epi32(y, k.pitch), x));
  }
  for (int i = 0; i < kLanes; i += 8) Store(Unpack(t[i / 8], kOpaque), i, r, g, b, a);
  return true;
}

// One channel of four corners, mixed across then down.
template <int kChannel>
QUILLET_VECTOR_TARGET __m256 Bilinear(__m256i t00, __m256i t10, __m256i t01, __m256i t11, __m256 tx,
                                      __m256 ty) {
  const __m256 top = Lerp(Channel<kChannel>(t00), Channel<kChannel>(t10), tx);
  const __m256 bottom = Lerp(Channel<kChannel>(t01), Channel<kChannel>(t11), tx);
  return Lerp(top, bottom, ty);
}

template <bool kWrapU, bool kWrapV, bool kOpaque>
__attribute__((target("avx2,fma"))) bool SampleLinear(const SamplingPlan& plan,
                                                      const SamplerState&, const float* u,
                                                      const float* v, float* r, float* g, float* b,
                                                      float* a) {
  const Constants k = ConstantsOf(plan);
  const __m256 half = _mm256_set1_ps(0.5f);
  const __m256i one = _mm256_set1_epi32(1);
  // Every group's corners gathered before any is mixed, as SamplePoint has
  // them.
  __m256i t[kLanes / 8][4];
  __m256 txs[kLanes / 8], tys[kLanes / 8];
  for (int i = 0; i < kLanes; i += 8) {
    const __m256 fu = Clamped(_mm256_sub_ps(Product(_mm256_loadu_ps(u + i), k.width), half));
    const __m256 fv = Clamped(_mm256_sub_ps(Product(_mm256_loadu_ps(v + i), k.height), half));
    const __m256 floor_u = Floor(fu), floor_v = Floor(fv);
    const __m256 tx = _mm256_sub_ps(fu, floor_u), ty = _mm256_sub_ps(fv, floor_v);
    const __m256i x = _mm256_cvttps_epi32(floor_u), y = _mm256_cvttps_epi32(floor_v);
    const __m256i x0 = Addressed<kWrapU>(x, k.last_u);
    const __m256i x1 = Addressed<kWrapU>(_mm256_add_epi32(x, one), k.last_u);
    const __m256i row0 = _mm256_mullo_epi32(Addressed<kWrapV>(y, k.last_v), k.pitch);
    const __m256i row1 =
        _mm256_mullo_epi32(Addressed<kWrapV>(_mm256_add_epi32(y, one), k.last_v), k.pitch);
    __m256i& t00 = t[i / 8][0];
    __m256i& t10 = t[i / 8][1];
    __m256i& t01 = t[i / 8][2];
    __m256i& t11 = t[i / 8][3];
    txs[i / 8] = tx;
    tys[i / 8] = ty;
    const __m256i adjacent = _mm256_cmpeq_epi32(x1, _mm256_add_epi32(x0, one));
    if (_mm256_movemask_ps(_mm256_castsi256_ps(adjacent)) == 0xFF) {
      GatherPairs(k.texels, _mm256_add_epi32(row0, x0), t00, t10);
      GatherPairs(k.texels, _mm256_add_epi32(row1, x0), t01, t11);
    } else {
      t00 = Gather(k.texels, _mm256_add_epi32(row0, x0));
      t10 = Gather(k.texels, _mm256_add_epi32(row0, x1));
      t01 = Gather(k.texels, _mm256_add_epi32(row1, x0));
      t11 = Gather(k.texels, _mm256_add_epi32(row1, x1));
    }
  }
  for (int i = 0; i < kLanes; i += 8) {
    const __m256i* c = t[i / 8];
    const __m256 tx = txs[i / 8], ty = tys[i / 8];
    _mm256_storeu_ps(r + i, Bilinear<0>(c[0], c[1], c[2], c[3], tx, ty));
    _mm256_storeu_ps(g + i, Bilinear<1>(c[0], c[1], c[2], c[3], tx, ty));
    _mm256_storeu_ps(b + i, Bilinear<2>(c[0], c[1], c[2], c[3], tx, ty));
    // Opaque corners are all 1, and so is any mix of them.
    _mm256_storeu_ps(a + i,
                     kOpaque ? _mm256_set1_ps(1.0f) : Bilinear<3>(c[0], c[1], c[2], c[3], tx, ty));
  }
  return true;
}

// By filter, then wrap on u, wrap on v, then opaque.
inline constexpr Kernel kKernels[16] = {
    SamplePoint<false, false, false>,  SamplePoint<false, false, true>,
    SamplePoint<false, true, false>,   SamplePoint<false, true, true>,
    SamplePoint<true, false, false>,   SamplePoint<true, false, true>,
    SamplePoint<true, true, false>,    SamplePoint<true, true, true>,
    SampleLinear<false, false, false>, SampleLinear<false, false, true>,
    SampleLinear<false, true, false>,  SampleLinear<false, true, true>,
    SampleLinear<true, false, false>,  SampleLinear<true, false, true>,
    SampleLinear<true, true, false>,   SampleLinear<true, true, true>};

// A texel index on one axis in any of the vector paths' addressing modes;
// lanes outside the level in border mode are added to `outside` (their index
// is clamped, so still a texel of the level). period: 2 * size - 1, for
// mirror.
QUILLET_VECTOR_TARGET __m256i AddressAny(__m256i i, Address mode, __m256i last, __m256i period,
                                         __m256i& outside) {
  const __m256i zero = _mm256_setzero_si256();
  switch (mode) {
    case Address::kWrap:
      return _mm256_and_si256(i, last);
    case Address::kMirror: {
      const __m256i m = _mm256_and_si256(i, period);
      return _mm256_blendv_epi8(m, _mm256_sub_epi32(period, m), _mm256_cmpgt_epi32(m, last));
    }
    case Address::kMirrorOnce: {
      const __m256i m = _mm256_blendv_epi8(i, _mm256_sub_epi32(_mm256_set1_epi32(-1), i),
                                           _mm256_cmpgt_epi32(zero, i));
      return _mm256_min_epi32(m, last);
    }
    case Address::kBorder:
      outside = _mm256_or_si256(
          outside, _mm256_or_si256(_mm256_cmpgt_epi32(zero, i), _mm256_cmpgt_epi32(i, last)));
      break;
    case Address::kClamp:
      break;
  }
  return _mm256_min_epi32(_mm256_max_epi32(i, zero), last);
}

// The border colour, each channel in every lane, as the lane loops divide it.
QUILLET_VECTOR_TARGET Texels BorderOf(uint32_t argb) {
  const __m256i t = _mm256_set1_epi32(static_cast<int>(argb));
  return {Channel<0>(t), Channel<1>(t), Channel<2>(t), Channel<3>(t)};
}

// Texels where `outside` is clear, the border colour where it is set.
QUILLET_VECTOR_TARGET Texels WithBorder(const Texels& c, const Texels& border, __m256i outside) {
  const __m256 o = _mm256_castsi256_ps(outside);
  return {_mm256_blendv_ps(c.r, border.r, o), _mm256_blendv_ps(c.g, border.g, o),
          _mm256_blendv_ps(c.b, border.b, o), _mm256_blendv_ps(c.a, border.a, o)};
}

struct Periods {
  __m256i u, v;
};

// Only mirror reads them, on sizes up to 2^29; others may wrap around.
QUILLET_VECTOR_TARGET Periods PeriodsOf(const TextureLevel& l) {
  return {_mm256_set1_epi32(static_cast<int32_t>(2 * int64_t{l.width} - 1)),
          _mm256_set1_epi32(static_cast<int32_t>(2 * int64_t{l.height} - 1))};
}

template <bool kOpaque>
__attribute__((target("avx2,fma"))) bool SamplePointAny(const SamplingPlan& plan,
                                                        const SamplerState& s, const float* u,
                                                        const float* v, float* r, float* g,
                                                        float* b, float* a) {
  const Constants k = ConstantsOf(plan);
  const Periods p = PeriodsOf(*plan.level);
  const Texels border = BorderOf(s.border_color);
  const Address mode_u = s.address_u, mode_v = s.address_v;
  // Gathers first, as SamplePoint has them.
  __m256i t[kLanes / 8], outside[kLanes / 8];
  for (int i = 0; i < kLanes; i += 8) {
    const __m256 fu = PointCoordinateIn(mode_u, _mm256_mul_ps(_mm256_loadu_ps(u + i), k.width));
    const __m256 fv = PointCoordinateIn(mode_v, _mm256_mul_ps(_mm256_loadu_ps(v + i), k.height));
    __m256i& o = outside[i / 8] = _mm256_setzero_si256();
    const __m256i x = AddressAny(_mm256_cvttps_epi32(Floor(fu)), mode_u, k.last_u, p.u, o);
    const __m256i y = AddressAny(_mm256_cvttps_epi32(Floor(fv)), mode_v, k.last_v, p.v, o);
    t[i / 8] = Gather(k.texels, _mm256_add_epi32(_mm256_mullo_epi32(y, k.pitch), x));
  }
  for (int i = 0; i < kLanes; i += 8)
    Store(WithBorder(Unpack(t[i / 8], kOpaque), border, outside[i / 8]), i, r, g, b, a);
  return true;
}

template <bool kOpaque>
__attribute__((target("avx2,fma"))) bool SampleLinearAny(const SamplingPlan& plan,
                                                         const SamplerState& s, const float* u,
                                                         const float* v, float* r, float* g,
                                                         float* b, float* a) {
  const Constants k = ConstantsOf(plan);
  const Periods p = PeriodsOf(*plan.level);
  const Texels border = BorderOf(s.border_color);
  const Address mode_u = s.address_u, mode_v = s.address_v;
  const __m256 half = _mm256_set1_ps(0.5f);
  const __m256i one = _mm256_set1_epi32(1);
  // Gathers first, as SampleLinear has them.
  struct Corners {
    __m256i t[4], outside[4];
    __m256 tx, ty;
  } corners[kLanes / 8];
  for (int i = 0; i < kLanes; i += 8) {
    const __m256 fu = Clamped(_mm256_sub_ps(Product(_mm256_loadu_ps(u + i), k.width), half));
    const __m256 fv = Clamped(_mm256_sub_ps(Product(_mm256_loadu_ps(v + i), k.height), half));
    const __m256 floor_u = Floor(fu), floor_v = Floor(fv);
    const __m256 tx = _mm256_sub_ps(fu, floor_u), ty = _mm256_sub_ps(fv, floor_v);
    const __m256i x = _mm256_cvttps_epi32(floor_u), y = _mm256_cvttps_epi32(floor_v);
    __m256i out_x0 = _mm256_setzero_si256(), out_x1 = out_x0, out_y0 = out_x0, out_y1 = out_x0;
    const __m256i x0 = AddressAny(x, mode_u, k.last_u, p.u, out_x0);
    const __m256i x1 = AddressAny(_mm256_add_epi32(x, one), mode_u, k.last_u, p.u, out_x1);
    const __m256i row0 = _mm256_mullo_epi32(AddressAny(y, mode_v, k.last_v, p.v, out_y0), k.pitch);
    const __m256i row1 = _mm256_mullo_epi32(
        AddressAny(_mm256_add_epi32(y, one), mode_v, k.last_v, p.v, out_y1), k.pitch);
    Corners& c = corners[i / 8];
    c.t[0] = Gather(k.texels, _mm256_add_epi32(row0, x0));
    c.t[1] = Gather(k.texels, _mm256_add_epi32(row0, x1));
    c.t[2] = Gather(k.texels, _mm256_add_epi32(row1, x0));
    c.t[3] = Gather(k.texels, _mm256_add_epi32(row1, x1));
    c.outside[0] = _mm256_or_si256(out_x0, out_y0);
    c.outside[1] = _mm256_or_si256(out_x1, out_y0);
    c.outside[2] = _mm256_or_si256(out_x0, out_y1);
    c.outside[3] = _mm256_or_si256(out_x1, out_y1);
    c.tx = tx;
    c.ty = ty;
  }
  for (int i = 0; i < kLanes; i += 8) {
    const Corners& c = corners[i / 8];
    const Texels c00 = WithBorder(Unpack(c.t[0], kOpaque), border, c.outside[0]);
    const Texels c10 = WithBorder(Unpack(c.t[1], kOpaque), border, c.outside[1]);
    const Texels c01 = WithBorder(Unpack(c.t[2], kOpaque), border, c.outside[2]);
    const Texels c11 = WithBorder(Unpack(c.t[3], kOpaque), border, c.outside[3]);
    const __m256 tx = c.tx, ty = c.ty;
    auto mix = [&](__m256 a00, __m256 a10, __m256 a01, __m256 a11)
        __attribute__((target("avx2,fma"))) {
      return Lerp(Lerp(a00, a10, tx), Lerp(a01, a11, tx), ty);
    };
    _mm256_storeu_ps(r + i, mix(c00.r, c10.r, c01.r, c11.r));
    _mm256_storeu_ps(g + i, mix(c00.g, c10.g, c01.g, c11.g));
    _mm256_storeu_ps(b + i, mix(c00.b, c10.b, c01.b, c11.b));
    _mm256_storeu_ps(a + i, mix(c00.a, c10.a, c01.a, c11.a));
  }
  return true;
}

// By filter, then opaque.
inline constexpr AddressingKernel kAddressingKernels[4] = {
    SamplePointAny<false>, SamplePointAny<true>, SampleLinearAny<false>, SampleLinearAny<true>};

}  // namespace detail

// The plan's level and the values the kernels read from it.
__attribute__((target("avx2,fma"))) inline void PlanLevel(const TextureLevel& l, SamplingPlan& p) {
  p.level = &l;
  _mm256_store_ps(p.width, _mm256_set1_ps(static_cast<float>(l.width)));
  _mm256_store_ps(p.height, _mm256_set1_ps(static_cast<float>(l.height)));
  const auto store = [](int32_t* to, int32_t value) __attribute__((target("avx2,fma"))) {
    _mm256_store_si256(reinterpret_cast<__m256i*>(to), _mm256_set1_epi32(value));
  };
  store(p.last_u, l.width - 1);
  store(p.last_v, l.height - 1);
  store(p.pitch, static_cast<int32_t>(l.row_pitch >> 2));
}

// Whether this processor runs the vector paths (AVX2 and FMA); if not, none
// of the functions below may be called.
inline bool Available() {
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma");
}

// The kernel for a filter, the axes' addressing (wrap or clamp) and alpha.
inline Kernel KernelFor(bool linear, bool wrap_u, bool wrap_v, bool opaque) {
  return detail::kKernels[linear * 8 + wrap_u * 4 + wrap_v * 2 + opaque];
}

// The addressing kernel for a filter and alpha.
inline AddressingKernel AddressingKernelFor(bool linear, bool opaque) {
  return detail::kAddressingKernels[linear * 2 + opaque];
}

// Texels (x[i], y[i]) of any level as floats, the border colour where x or y
// is negative.
__attribute__((target("avx2,fma"))) inline void Fetch(const uint32_t* texels, int32_t pitch,
                                                      bool opaque, const float border[4],
                                                      const int32_t* x, const int32_t* y, float* r,
                                                      float* g, float* b, float* a) {
  using namespace detail;
  const __m256i vpitch = _mm256_set1_epi32(pitch);
  LaneMask border_lanes = 0;
  for (int i = 0; i < kLanes; i += 8) {
    const __m256i xv = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(x + i));
    const __m256i yv = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(y + i));
    const __m256i outside = _mm256_cmpgt_epi32(_mm256_setzero_si256(), _mm256_or_si256(xv, yv));
    border_lanes |= static_cast<LaneMask>(_mm256_movemask_ps(_mm256_castsi256_ps(outside))) << i;
    const __m256i at =
        _mm256_andnot_si256(outside, _mm256_add_epi32(_mm256_mullo_epi32(yv, vpitch), xv));
    Store(Unpack(Gather(texels, at), opaque), i, r, g, b, a);
  }
  for (; border_lanes != 0; border_lanes &= border_lanes - 1) {
    const int i = __builtin_ctz(border_lanes);
    r[i] = border[0];
    g[i] = border[1];
    b[i] = border[2];
    a[i] = border[3];
  }
}

// The levels of each lane from its level of detail, as the lane loop's
// ChooseLevels has them: base is the largest level used, count the levels.
__attribute__((target("avx2,fma"))) inline void ChooseLevels(const SamplerState& s, int base,
                                                             int count, const float* lod,
                                                             LaneMask lanes, LevelChoices& c) {
  using namespace detail;
  const __m256 bias = _mm256_set1_ps(s.mip_lod_bias), zero = _mm256_setzero_ps();
  const __m256 top = _mm256_set1_ps(64.0f), base_f = _mm256_set1_ps(static_cast<float>(base));
  const __m256i vbase = _mm256_set1_epi32(base), last = _mm256_set1_epi32(count - 1);
  const __m256i one = _mm256_set1_epi32(1);
  const auto linear_of = [](Filter f) { return f == Filter::kLinear || f == Filter::kAnisotropic; };
  const __m256i min_linear = _mm256_set1_epi32(linear_of(s.min_filter) ? -1 : 0);
  const __m256i mag_linear = _mm256_set1_epi32(linear_of(s.mag_filter) ? -1 : 0);
  const __m256i lane_bits = _mm256_setr_epi32(1, 2, 4, 8, 16, 32, 64, 128);
  __m256i needed_point = _mm256_setzero_si256(), needed_linear = _mm256_setzero_si256();
  for (int i = 0; i < kLanes; i += 8) {
    const __m256 x = _mm256_add_ps(_mm256_loadu_ps(lod + i), bias);
    // Not above 0, NaN too, magnifies.
    const __m256i magnify = _mm256_castps_si256(_mm256_cmp_ps(x, zero, _CMP_NGT_UQ));
    const __m256i linear = _mm256_blendv_epi8(min_linear, mag_linear, magnify);
    __m256i a = vbase, b = vbase;
    __m256 blend = zero;
    if (s.mip_filter != Filter::kNone) {
      const __m256 l = _mm256_max_ps(_mm256_min_ps(x, top), base_f);
      if (s.mip_filter == Filter::kPoint) {
        a = _mm256_min_epi32(_mm256_cvttps_epi32(Floor(_mm256_add_ps(l, _mm256_set1_ps(0.5f)))),
                             last);
        b = a;
      } else {
        const __m256 fl = Floor(l);
        a = _mm256_min_epi32(_mm256_cvttps_epi32(fl), last);
        b = _mm256_min_epi32(_mm256_add_epi32(a, one), last);
        blend =
            _mm256_andnot_ps(_mm256_castsi256_ps(_mm256_cmpeq_epi32(a, b)), _mm256_sub_ps(l, fl));
      }
      a = _mm256_blendv_epi8(a, vbase, magnify);
      b = _mm256_blendv_epi8(b, vbase, magnify);
      blend = _mm256_andnot_ps(_mm256_castsi256_ps(magnify), blend);
    }
    _mm256_store_si256(reinterpret_cast<__m256i*>(c.first + i), a);
    _mm256_store_si256(reinterpret_cast<__m256i*>(c.second + i), b);
    _mm256_store_ps(c.blend + i, blend);
    _mm256_store_si256(reinterpret_cast<__m256i*>(c.linear + i), linear);
    const __m256i active = _mm256_cmpeq_epi32(
        _mm256_and_si256(_mm256_set1_epi32(static_cast<int>(lanes >> i)), lane_bits), lane_bits);
    const __m256i blended = _mm256_castps_si256(_mm256_cmp_ps(blend, zero, _CMP_GT_OQ));
    const __m256i bits = _mm256_and_si256(
        active, _mm256_or_si256(_mm256_sllv_epi32(one, a),
                                _mm256_and_si256(blended, _mm256_sllv_epi32(one, b))));
    needed_linear = _mm256_or_si256(needed_linear, _mm256_and_si256(bits, linear));
    needed_point = _mm256_or_si256(needed_point, _mm256_andnot_si256(linear, bits));
  }
  const auto fold = [](__m256i v) __attribute__((target("avx2,fma"))) {
    __m128i x = _mm_or_si128(_mm256_castsi256_si128(v), _mm256_extracti128_si256(v, 1));
    x = _mm_or_si128(x, _mm_shuffle_epi32(x, 0x4E));
    x = _mm_or_si128(x, _mm_shuffle_epi32(x, 0xB1));
    return static_cast<uint32_t>(_mm_cvtsi128_si32(x));
  };
  c.needed[0] = fold(needed_point);
  c.needed[1] = fold(needed_linear);
}

// Takes level `level`, sampled with the filter `linear` into rgba, into first
// or second of each lane that reads it.
__attribute__((target("avx2,fma"))) inline void TakeLevel(const LevelChoices& c, int level,
                                                          bool linear, const float (*rgba)[kLanes],
                                                          float (*first)[kLanes],
                                                          float (*second)[kLanes]) {
  const __m256i vlevel = _mm256_set1_epi32(level);
  const __m256i filter = _mm256_set1_epi32(linear ? -1 : 0);
  for (int i = 0; i < kLanes; i += 8) {
    const __m256i same_filter = _mm256_cmpeq_epi32(
        _mm256_load_si256(reinterpret_cast<const __m256i*>(c.linear + i)), filter);
    const __m256 in_first = _mm256_castsi256_ps(_mm256_and_si256(
        same_filter,
        _mm256_cmpeq_epi32(_mm256_load_si256(reinterpret_cast<const __m256i*>(c.first + i)),
                           vlevel)));
    const __m256 in_second = _mm256_and_ps(
        _mm256_castsi256_ps(_mm256_and_si256(
            same_filter,
            _mm256_cmpeq_epi32(_mm256_load_si256(reinterpret_cast<const __m256i*>(c.second + i)),
                               vlevel))),
        _mm256_cmp_ps(_mm256_load_ps(c.blend + i), _mm256_setzero_ps(), _CMP_GT_OQ));
    for (int ch = 0; ch < 4; ++ch) {
      const __m256 t = _mm256_load_ps(rgba[ch] + i);
      _mm256_store_ps(first[ch] + i, _mm256_blendv_ps(_mm256_load_ps(first[ch] + i), t, in_first));
      _mm256_store_ps(second[ch] + i,
                      _mm256_blendv_ps(_mm256_load_ps(second[ch] + i), t, in_second));
    }
  }
}

// first, or first mixed toward second by the lane's blend, into the active
// lanes of r, g, b, a.
__attribute__((target("avx2,fma"))) inline void MixLevels(const LevelChoices& c,
                                                          const float (*first)[kLanes],
                                                          const float (*second)[kLanes],
                                                          LaneMask lanes, float* const out[4]) {
  using namespace detail;
  const __m256i lane_bits = _mm256_setr_epi32(1, 2, 4, 8, 16, 32, 64, 128);
  for (int i = 0; i < kLanes; i += 8) {
    const __m256 blend = _mm256_load_ps(c.blend + i);
    const __m256 blended = _mm256_cmp_ps(blend, _mm256_setzero_ps(), _CMP_GT_OQ);
    const __m256i active = _mm256_cmpeq_epi32(
        _mm256_and_si256(_mm256_set1_epi32(static_cast<int>(lanes >> i)), lane_bits), lane_bits);
    for (int ch = 0; ch < 4; ++ch) {
      const __m256 f = _mm256_load_ps(first[ch] + i), g = _mm256_load_ps(second[ch] + i);
      const __m256 mixed = _mm256_blendv_ps(f, Lerp(f, g, blend), blended);
      _mm256_maskstore_ps(out[ch] + i, active, mixed);
    }
  }
}

#else

inline bool Available() { return false; }

inline Kernel KernelFor(bool, bool, bool, bool) { return nullptr; }

inline AddressingKernel AddressingKernelFor(bool, bool) { return nullptr; }

inline void PlanLevel(const TextureLevel& l, SamplingPlan& p) { p.level = &l; }

inline void Fetch(const uint32_t*, int32_t, bool, const float*, const int32_t*, const int32_t*,
                  float*, float*, float*, float*) {}

inline void ChooseLevels(const SamplerState&, int, int, const float*, LaneMask, LevelChoices& c) {
  c.needed[0] = c.needed[1] = 0;
}

inline void TakeLevel(const LevelChoices&, int, bool, const float (*)[kLanes], float (*)[kLanes],
                      float (*)[kLanes]) {}

inline void MixLevels(const LevelChoices&, const float (*)[kLanes], const float (*)[kLanes],
                      LaneMask, float* const[4]) {}

#endif

}  // namespace d3d9::shader::vector

#undef QUILLET_VECTOR_TARGET
