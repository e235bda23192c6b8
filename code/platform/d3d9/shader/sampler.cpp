/*
 * Samples textures for 32 lanes at a time: coordinates become texel indexes, the addressing mode
 * brings these into the level, and the texels read are filtered into separate r, g, b and a
 * arrays. SampleLanes tries its paths from the narrowest to the most general: a ready kernel for
 * one level of a 2D 8-bit texture, Sample2D8888, SampleMipped2D8888 with a level of detail per
 * lane, and last LevelSampler, one lane at a time. PlanInto decides whether a kernel fits a
 * binding, and PlanSampling keeps that answer in the binding. Where NeedsLod says so, the level of
 * detail from ComputeLod has to be there before SampleLanes runs.
 */
#include "d3d9/shader/sampler.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <limits>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "d3d9/shader/sampler_vector.h"

namespace d3d9::shader {
namespace {

struct Rgba {
  float r, g, b, a;
};

// Alpha is the top byte and blue the lowest: 0x80FF0000 gives r = 1, g = b = 0 and a = 128 / 255,
// about 0.502.
Rgba ColorFromArgb(uint32_t argb) {
  return {static_cast<float>((argb >> 16) & 0xFF) / 255.0f,
          static_cast<float>((argb >> 8) & 0xFF) / 255.0f, static_cast<float>(argb & 0xFF) / 255.0f,
          static_cast<float>(argb >> 24) / 255.0f};
}

// Copies with memcpy, so p needs no alignment. Channels that a format lacks read as 1, and an
// unknown format gives opaque black.
Rgba ReadTexel(TextureFormat format, const std::byte* p) {
  switch (format) {
    case TextureFormat::kA8R8G8B8:
    case TextureFormat::kX8R8G8B8: {
      uint32_t argb;
      std::memcpy(&argb, p, 4);
      Rgba c = ColorFromArgb(argb);
      if (format == TextureFormat::kX8R8G8B8) c.a = 1.0f;
      return c;
    }
    case TextureFormat::kA32B32G32R32F: {
      Rgba c;
      // Relies on Rgba being four packed floats in the order r, g, b, a, the same as the texel's.
      std::memcpy(&c, p, 16);
      return c;
    }
    case TextureFormat::kR32F: {
      float r;
      std::memcpy(&r, p, 4);
      return {r, 1.0f, 1.0f, 1.0f};
    }
    case TextureFormat::kUnknown:
      break;
  }
  return {0.0f, 0.0f, 0.0f, 1.0f};
}

int TexelSize(TextureFormat format) {
  return format == TextureFormat::kA32B32G32R32F ? 16 : 4;
}

// Texel index after addressing; -1 means the border.
int AddressIndex(int i, int size, Address mode) {
  // An index inside the level is the same in every mode, so the cases below see only those
  // outside. The size must be positive, for the remainders and the clamp.
  if (i >= 0 && i < size) return i;
  switch (mode) {
    case Address::kWrap: {
      // The remainder takes the sign of i, so a negative one is moved up by one size: with size 4,
      // i = -1 gives -1 and then 3.
      int m = i % size;
      return m < 0 ? m + size : m;
    }
    case Address::kMirror: {
      // The image and its mirror make one period, with the edge texel repeated. With size 4 the
      // period is 8: i = 4 gives 7 - 4 = 3, and i = -1 becomes 7 and then 0.
      int period = 2 * size;
      int m = i % period;
      if (m < 0) m += period;
      return m >= size ? period - 1 - m : m;
    }
    case Address::kMirrorOnce: {
      // Reflects once about the left edge, then holds the last texel: with size 4, -1 gives 0, -2
      // gives 1 and -6 gives 5, cut to 3.
      int m = i < 0 ? -1 - i : i;
      return std::min(m, size - 1);
    }
    case Address::kBorder:
      return -1;
    case Address::kClamp:
    default:
      return std::clamp(i, 0, size - 1);
  }
}

// Texel coordinate as an integer, safe for any float (NaN and huge values).
int FloorToInt(float x) {
  // The limit of 2^30 leaves room in an int for the + 1 that linear filtering adds to reach the
  // neighbouring texel.
  constexpr float kLimit = 1 << 30;
  if (!(x > -kLimit)) return -(1 << 30);  // NaN too, as the lane loops have it
  if (x > kLimit) return 1 << 30;
  return static_cast<int>(std::floor(x));
}

// A point sample's texel index on a wrap axis: floor(x), or 0 where that
// lies outside 32 bits or x is NaN. Wrapping keeps the low bits of any index
// in range, so nothing is clamped first (and the vector paths convert
// straight away: what the conversion cannot hold comes out as 0x80000000,
// which wraps to 0 on a power-of-two size).
int WrapFloorToInt(float x) {
  // The upper bound is exclusive because 2^31 does not fit an int while -2^31 does; converting a
  // float outside that range is undefined. The negated test sends NaN the same way.
  if (!(x >= -0x1p31f && x < 0x1p31f)) return 0;
  return static_cast<int>(std::floor(x));
}

// The texel index of a point sample on one axis.
int PointIndex(float x, Address mode) {
  return mode == Address::kWrap ? WrapFloorToInt(x) : FloorToInt(x);
}

// Reads any known format for one lane at a time. The level and state are borrowed, and level has
// to be set before each Sample; only a volume looks at w and z.
struct LevelSampler {
  const TextureLevel* level;
  TextureFormat format;
  int texel_size;
  const SamplerState* state;
  Rgba border;
  bool volume;

  Rgba Fetch(int x, int y, int z) const {
    if (level->texels == nullptr || level->width <= 0 || level->height <= 0 || level->depth <= 0)
      return {0.0f, 0.0f, 0.0f, 1.0f};
    x = AddressIndex(x, level->width, state->address_u);
    y = AddressIndex(y, level->height, state->address_v);
    z = volume ? AddressIndex(z, level->depth, state->address_w) : 0;
    // AddressIndex gives a negative index in border mode only, and one such axis is enough to make
    // the whole texel the border colour.
    if (x < 0 || y < 0 || z < 0) return border;
    const std::byte* p = level->texels + z * level->slice_pitch + y * level->row_pitch +
                         static_cast<ptrdiff_t>(x) * texel_size;
    return ReadTexel(format, p);
  }

  Rgba Sample(float u, float v, float w, Filter filter) const {
    float fu = u * static_cast<float>(level->width);
    float fv = v * static_cast<float>(level->height);
    float fw = volume ? w * static_cast<float>(level->depth) : 0.0f;
    // Every filter other than linear and anisotropic counts as a point sample, which takes the
    // texel that holds the coordinate, with no half-texel shift.
    if (filter != Filter::kLinear && filter != Filter::kAnisotropic) {
      return Fetch(PointIndex(fu, state->address_u), PointIndex(fv, state->address_v),
                   PointIndex(fw, state->address_w));
    }
    // Texel centres lie at half coordinates, so the shift makes a centre a whole number: u * width
    // = 2.5 becomes 2, which reads texel 2 with weight 0 for its neighbour, while 3 becomes 2.5
    // and mixes texels 2 and 3 equally.
    fu -= 0.5f;
    fv -= 0.5f;
    int x0 = FloorToInt(fu), y0 = FloorToInt(fv);
    float tx = fu - std::floor(fu), ty = fv - std::floor(fv);
    // An infinite or NaN coordinate has a NaN fraction, which would spread into the colour, so the
    // first texel is taken alone. Exactly 1 is allowed, as rounding can yield it for a coordinate
    // just below a whole number.
    if (!(tx >= 0.0f && tx <= 1.0f)) tx = 0.0f;
    if (!(ty >= 0.0f && ty <= 1.0f)) ty = 0.0f;
    auto bilinear = [&](int z) {
      Rgba c00 = Fetch(x0, y0, z), c10 = Fetch(x0 + 1, y0, z);
      Rgba c01 = Fetch(x0, y0 + 1, z), c11 = Fetch(x0 + 1, y0 + 1, z);
      auto mix = [&](float a00, float a10, float a01, float a11) {
        float top = a00 + (a10 - a00) * tx;
        float bottom = a01 + (a11 - a01) * tx;
        return top + (bottom - top) * ty;
      };
      return Rgba{mix(c00.r, c10.r, c01.r, c11.r), mix(c00.g, c10.g, c01.g, c11.g),
                  mix(c00.b, c10.b, c01.b, c11.b), mix(c00.a, c10.a, c01.a, c11.a)};
    };
    if (!volume) return bilinear(0);
    // The same half-texel shift picks two neighbouring slices; each is filtered in its plane and
    // the two are mixed by tz.
    fw -= 0.5f;
    int z0 = FloorToInt(fw);
    float tz = fw - std::floor(fw);
    if (!(tz >= 0.0f && tz <= 1.0f)) tz = 0.0f;
    Rgba a = bilinear(z0), b = bilinear(z0 + 1);
    return {a.r + (b.r - a.r) * tz, a.g + (b.g - a.g) * tz, a.b + (b.b - a.b) * tz,
            a.a + (b.a - a.a) * tz};
  }
};

// Cube face and its 2D coordinates (D3DCUBEMAP_FACES order).
int CubeFace(float x, float y, float z, float& u, float& v) {
  // The component of largest magnitude picks the face, a tie going to x before y and y before z.
  // Dividing the other two by it gives -1 to 1, which is moved to 0 to 1: (2, 1, 0) lands on face
  // 0 with u = 0.5 and v = 0.5 * (-0.5 + 1) = 0.25.
  float ax = std::fabs(x), ay = std::fabs(y), az = std::fabs(z);
  int face;
  float sc, tc, ma;
  if (ax >= ay && ax >= az) {
    face = x >= 0 ? 0 : 1;
    sc = x >= 0 ? -z : z;
    tc = -y;
    ma = ax;
  } else if (ay >= az) {
    face = y >= 0 ? 2 : 3;
    sc = x;
    tc = y >= 0 ? z : -z;
    ma = ay;
  } else {
    face = z >= 0 ? 4 : 5;
    sc = z >= 0 ? x : -x;
    tc = -y;
    ma = az;
  }
  // Only a zero direction gets here with 0; dividing by 1 instead puts it at the middle of face 0
  // rather than at NaN.
  if (ma == 0.0f) ma = 1.0f;
  u = 0.5f * (sc / ma + 1.0f);
  v = 0.5f * (tc / ma + 1.0f);
  return face;
}

// Anisotropic filtering is done as plain linear filtering, so the two count as the same filter
// wherever paths are chosen.
bool IsLinear(Filter f) { return f == Filter::kLinear || f == Filter::kAnisotropic; }

// 8-bit channel values as floats, divided exactly.
constexpr std::array<float, 256> MakeUnorm8() {
  std::array<float, 256> t{};
  for (int i = 0; i < 256; ++i) t[i] = static_cast<float>(i) / 255.0f;
  return t;
}
// Uses the same division as ColorFromArgb, so a texel read through the table equals one read by
// ReadTexel.
constexpr std::array<float, 256> kUnorm8 = MakeUnorm8();

// floor(x * scale - offset) per lane, and its fraction; NaN and huge values
// stay in range.
inline void FloorLanes(const float* x, float scale, float offset, int32_t* out, float* frac) {
  constexpr float kLimit = 1 << 30;
#if defined(__SSE2__)
  const __m128 vs = _mm_set1_ps(scale), vo = _mm_set1_ps(offset);
  const __m128 lo = _mm_set1_ps(-kLimit), hi = _mm_set1_ps(kLimit);
  for (int i = 0; i < kLanes; i += 4) {
    __m128 c = _mm_sub_ps(_mm_mul_ps(_mm_loadu_ps(x + i), vs), vo);
    c = _mm_min_ps(_mm_max_ps(c, lo), hi);  // max(NaN, lo) is lo
    __m128i t = _mm_cvttps_epi32(c);
    __m128 tf = _mm_cvtepi32_ps(t);
    // The conversion cuts towards zero, which is one too high for negative fractions. The
    // comparison gives all ones, that is -1, in those lanes: -1.25 is cut to -1, corrected to -2,
    // and leaves the fraction 0.75.
    __m128 below = _mm_cmplt_ps(c, tf);
    t = _mm_add_epi32(t, _mm_castps_si128(below));
    tf = _mm_sub_ps(tf, _mm_and_ps(below, _mm_set1_ps(1.0f)));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), t);
    if (frac) _mm_storeu_ps(frac + i, _mm_sub_ps(c, tf));
  }
#else
  for (int i = 0; i < kLanes; ++i) {
    float c = x[i] * scale - offset;
    // NaN fails the comparison and becomes the lower limit, as in the SSE2 path; testing for c <
    // -kLimit instead would let it through.
    c = c > -kLimit ? c : -kLimit;
    c = c < kLimit ? c : kLimit;
    float f = std::floor(c);
    out[i] = static_cast<int32_t>(f);
    if (frac) frac[i] = c - f;
  }
#endif
}

// The texel index of a point sample per lane, before addressing.
inline void PointLanes(const float* x, float scale, Address mode, int32_t* out) {
  // Wrapping must not go through the clamp of FloorLanes: on a size of 256, 2^30 + 128 has to give
  // texel 128, but clamped to 2^30 it would give 0. The other modes take the clamped index, as
  // PointIndex does.
  if (mode != Address::kWrap) {
    FloorLanes(x, scale, 0.0f, out, nullptr);
    return;
  }
  for (int i = 0; i < kLanes; ++i) out[i] = WrapFloorToInt(x[i] * scale);
}

inline void AddressLanes(int32_t* x, int size, Address mode) {
  // For a power of two the mask equals the remainder for negative indexes as well, as they are
  // two's complement: -1 & 3 is 3. Whatever the branch, each index ends up inside the level, or at
  // -1 for the border.
  if (mode == Address::kWrap && (size & (size - 1)) == 0) {
    for (int i = 0; i < kLanes; ++i) x[i] &= size - 1;
  } else if (mode == Address::kClamp) {
    for (int i = 0; i < kLanes; ++i) x[i] = x[i] < 0 ? 0 : (x[i] >= size ? size - 1 : x[i]);
  } else {
    for (int i = 0; i < kLanes; ++i) x[i] = AddressIndex(x[i], size, mode);
  }
}

struct Channels {
  float* r;
  float* g;
  float* b;
  float* a;
};

// Here pitch counts texels, not bytes. The indexes have been through AddressLanes, so a negative
// one means the border.
void Fetch8888Portable(const uint32_t* texels, int32_t pitch, bool opaque, const Rgba& border,
               const int32_t* x, const int32_t* y, Channels out) {
  alignas(64) int32_t at[kLanes];
  alignas(64) uint32_t t[kLanes];
  LaneMask border_lanes = 0;
  for (int i = 0; i < kLanes; ++i) {
    // The sign bit of the OR is set if either index is negative. Such lanes read texel 0 for now,
    // which keeps the load inside the level, and are overwritten at the end.
    const bool outside = (x[i] | y[i]) < 0;
    border_lanes |= static_cast<LaneMask>(outside) << i;
    at[i] = outside ? 0 : y[i] * pitch + x[i];
  }
  for (int i = 0; i < kLanes; ++i) t[i] = texels[at[i]];
  for (int i = 0; i < kLanes; ++i) {
    out.r[i] = kUnorm8[(t[i] >> 16) & 0xFF];
    out.g[i] = kUnorm8[(t[i] >> 8) & 0xFF];
    out.b[i] = kUnorm8[t[i] & 0xFF];
    out.a[i] = opaque ? 1.0f : kUnorm8[t[i] >> 24];
  }
  // Visits only the lanes marked above, clearing the lowest set bit each time. The border's own
  // alpha replaces the 1 of an opaque format.
  for (; border_lanes != 0; border_lanes &= border_lanes - 1) {
    const int i = __builtin_ctz(border_lanes);
    out.r[i] = border.r;
    out.g[i] = border.g;
    out.b[i] = border.b;
    out.a[i] = border.a;
  }
}

// Runs among the static constructors, so the processor check is set up first.
const bool kVector = vector::Available();

inline void Fetch8888(const uint32_t* texels, int32_t pitch, bool opaque, const Rgba& border,
                      const int32_t* x, const int32_t* y, Channels out) {
  if (kVector) {
    const float b[4] = {border.r, border.g, border.b, border.a};
    vector::Fetch(texels, pitch, opaque, b, x, y, out.r, out.g, out.b, out.a);
  } else {
    Fetch8888Portable(texels, pitch, opaque, border, x, y, out);
  }
}

// Whether the vector paths address this axis: clamp, or wrap on a power of two.
bool FastAxis(Address mode, int size) {
  return mode == Address::kClamp || (mode == Address::kWrap && (size & (size - 1)) == 0);
}

// Whether the vector addressing kernels address this axis: the modes above,
// mirror on a power of two, mirror once and border.
bool AddressingAxis(Address mode, int size) {
  switch (mode) {
    case Address::kWrap:
    case Address::kMirror:
      return (size & (size - 1)) == 0 && size <= (1 << 29);
    case Address::kClamp:
    case Address::kMirrorOnce:
    case Address::kBorder:
      return true;
  }
  return false;
}

// One level of a 2D texture in an 8-bit format, the same filter in every lane.
// Every lane is computed: addressing keeps any coordinate inside the level.
void Sample2D8888(const TextureLevel& level, bool opaque, const SamplerState& s, Filter filter,
                  const float* u, const float* v, Channels out) {
  // The level must have passed Fast8888: texels are read as aligned 32-bit words and indexed with
  // 32-bit arithmetic.
  const int w = level.width, h = level.height;
  if (kVector && FastAxis(s.address_u, w) && FastAxis(s.address_v, h)) {
    SamplingPlan p;
    vector::PlanLevel(level, p);
    // The kernel is told only whether an axis wraps; not wrapping means clamping, which holds
    // because FastAxis lets no other mode through.
    vector::KernelFor(IsLinear(filter), s.address_u == Address::kWrap,
                      s.address_v == Address::kWrap, opaque)(p, s, u, v, out.r, out.g, out.b,
                                                             out.a);
    return;
  }
  if (kVector && AddressingAxis(s.address_u, w) && AddressingAxis(s.address_v, h)) {
    SamplingPlan p;
    vector::PlanLevel(level, p);
    vector::AddressingKernelFor(IsLinear(filter), opaque)(p, s, u, v, out.r, out.g, out.b, out.a);
    return;
  }
  const Rgba border = ColorFromArgb(s.border_color);
  const uint32_t* texels = reinterpret_cast<const uint32_t*>(level.texels);
  const int32_t pitch = static_cast<int32_t>(level.row_pitch / 4);
  alignas(64) int32_t x0[kLanes], y0[kLanes];
  if (!IsLinear(filter)) {
    PointLanes(u, static_cast<float>(w), s.address_u, x0);
    PointLanes(v, static_cast<float>(h), s.address_v, y0);
    AddressLanes(x0, w, s.address_u);
    AddressLanes(y0, h, s.address_v);
    Fetch8888(texels, pitch, opaque, border, x0, y0, out);
    return;
  }
  alignas(64) int32_t x1[kLanes], y1[kLanes];
  alignas(64) float tx[kLanes], ty[kLanes];
  FloorLanes(u, static_cast<float>(w), 0.5f, x0, tx);
  FloorLanes(v, static_cast<float>(h), 0.5f, y0, ty);
  // The neighbour is taken before addressing, so that each index is brought into the level by
  // itself: wrapping on a width of 4, x0 = 3 gives x1 = 4 and then 0. Adding 1 afterwards would
  // step outside the level.
  for (int i = 0; i < kLanes; ++i) {
    x1[i] = x0[i] + 1;
    y1[i] = y0[i] + 1;
  }
  AddressLanes(x0, w, s.address_u);
  AddressLanes(x1, w, s.address_u);
  AddressLanes(y0, h, s.address_v);
  AddressLanes(y1, h, s.address_v);
  alignas(64) float c[4][4][kLanes];  // corner, channel, lane
  // Bit 0 of the corner number picks x1 over x0 and bit 1 picks y1 over y0; the mix below counts
  // on this order, with corners 0 and 1 as the top pair.
  const int32_t* xs[4] = {x0, x1, x0, x1};
  const int32_t* ys[4] = {y0, y0, y1, y1};
  for (int k = 0; k < 4; ++k)
    Fetch8888(texels, pitch, opaque, border, xs[k], ys[k], {c[k][0], c[k][1], c[k][2], c[k][3]});
  float* dst[4] = {out.r, out.g, out.b, out.a};
  for (int ch = 0; ch < 4; ++ch) {
    float* o = dst[ch];
    for (int i = 0; i < kLanes; ++i) {
      float top = c[0][ch][i] + (c[1][ch][i] - c[0][ch][i]) * tx[i];
      float bottom = c[2][ch][i] + (c[3][ch][i] - c[2][ch][i]) * tx[i];
      o[i] = top + (bottom - top) * ty[i];
    }
  }
}

// Looks at the first level only. The others are checked where they are read, by Fast8888 or by
// LevelSampler::Fetch.
bool Usable(const SamplerBinding& binding) {
  const TextureView* t = binding.texture;
  if (t == nullptr || t->levels == nullptr || t->level_count <= 0 ||
      t->format == TextureFormat::kUnknown)
    return false;
  const TextureLevel& l = t->levels[0];
  return l.texels != nullptr && l.width > 0 && l.height > 0 && l.depth > 0;
}

// With no mip filter, the level of detail can only switch between the min and the mag filter,
// which changes nothing when both are linear or both are point.
bool LodMatters(const SamplerState& s) {
  return s.mip_filter != Filter::kNone || IsLinear(s.min_filter) != IsLinear(s.mag_filter);
}

// The level or two levels one lane reads, and with which filter.
struct LevelChoice {
  int a;
  int b;
  float blend;  // weight of b; 0 when only a is read
  bool linear;
};

inline LevelChoice ChooseLevels(const SamplerState& s, float lod, int base, int count) {
  // The bias is added here and not in ComputeLod, so the choice between magnifying and minifying
  // takes it into account. A NaN fails the test below and counts as magnification, which reads the
  // base level.
  const float level_lod = lod + s.mip_lod_bias;
  const bool magnify = !(level_lod > 0.0f);
  LevelChoice c{base, base, 0.0f, IsLinear(magnify ? s.mag_filter : s.min_filter)};
  // The cap of 64 keeps an infinite level of detail convertible to an int, and the lower bound
  // holds the result at base or beyond it.
  if (!magnify && s.mip_filter != Filter::kNone) {
    // Levels count from the largest; MAXMIPLEVEL only cuts the larger ones off.
    const float l = std::max(std::min(level_lod, 64.0f), static_cast<float>(base));
    // Point picks the nearest level: 1.4 gives level 1 and 1.5 gives level 2.
    if (s.mip_filter == Filter::kPoint) {
      c.a = c.b = std::min(static_cast<int>(std::floor(l + 0.5f)), count - 1);
    } else {
      // Linear takes the level below and the next one: 1.25 with five levels gives a = 1, b = 2
      // and blend = 0.25. At the last level b equals a, and a blend of 0 saves the second sample.
      c.a = std::min(static_cast<int>(std::floor(l)), count - 1);
      c.b = std::min(c.a + 1, count - 1);
      c.blend = c.b == c.a ? 0.0f : l - std::floor(l);
    }
  }
  return c;
}

// Whether the fast 8-bit path can read this level.
bool Fast8888(const TextureLevel& l) {
  // Texels and rows 4-byte aligned; the shift then divides exactly.
  return l.texels != nullptr && l.width > 0 && l.height > 0 &&
         ((reinterpret_cast<uintptr_t>(l.texels) | static_cast<uintptr_t>(l.row_pitch)) & 3) == 0 &&
         (l.row_pitch >> 2) * static_cast<int64_t>(l.height) < (int64_t{1} << 31);
}

// 2D, 8-bit texels, a level of detail per lane: each level some lane needs is
// sampled for all lanes at once, then the lanes take theirs.
void SampleMipped2D8888(const TextureView& t, const SamplerState& s, const float* u,
                        const float* v, const float* lod, LaneMask lanes, Channels out) {
  const int count = t.level_count;
  const int base = std::clamp(s.max_mip_level, 0, count - 1);
  const bool opaque = t.format == TextureFormat::kX8R8G8B8;
  if (kVector) {
    vector::LevelChoices choices;
    vector::ChooseLevels(s, base, count, lod, lanes, choices);
    // One bit per level, first for the levels read with point and then for those read with linear
    // filtering; the caller makes sure that 32 bits are enough.
    const uint32_t point = choices.needed[0], linear = choices.needed[1];
    // Requires every lane to be running, because Sample2D8888 writes all lanes straight into the
    // output.
    if (lanes == kAllLanes && __builtin_popcount(point) + __builtin_popcount(linear) == 1) {
      // Every lane reads the one level, with the one filter, unblended.
      Sample2D8888(t.levels[__builtin_ctz(point | linear)], opaque, s,
                   linear ? Filter::kLinear : Filter::kPoint, u, v, out);
      return;
    }
    alignas(64) float first[4][kLanes] = {}, second[4][kLanes] = {}, tmp[4][kLanes];
    for (int f = 0; f < 2; ++f) {
      for (uint32_t bits = choices.needed[f]; bits != 0; bits &= bits - 1) {
        const int level = __builtin_ctz(bits);
        Sample2D8888(t.levels[level], opaque, s, f ? Filter::kLinear : Filter::kPoint, u, v,
                     {tmp[0], tmp[1], tmp[2], tmp[3]});
        vector::TakeLevel(choices, level, f == 1, tmp, first, second);
      }
    }
    float* const dst[4] = {out.r, out.g, out.b, out.a};
    vector::MixLevels(choices, first, second, lanes, dst);
    return;
  }
  LevelChoice choice[kLanes];
  uint32_t needed[2] = {0, 0};  // levels, by point (0) and linear (1)
  // Collecting the levels first means each is sampled once per filter, however many lanes share
  // it. Linear lanes at 0.25 and 1.5, mixing between levels, need levels 0 and 1 and levels 1 and
  // 2, so needed[1] is 7 and three passes serve both.
  for (int i = 0; i < kLanes; ++i) {
    if (!((lanes >> i) & 1u)) continue;
    const LevelChoice& c = choice[i] = ChooseLevels(s, lod[i], base, count);
    needed[c.linear] |= 1u << c.a;
    if (c.blend > 0.0f) needed[c.linear] |= 1u << c.b;
  }
  alignas(64) float first[4][kLanes], second[4][kLanes], tmp[4][kLanes];
  for (int f = 0; f < 2; ++f) {
    for (uint32_t bits = needed[f]; bits != 0; bits &= bits - 1) {
      const int level = __builtin_ctz(bits);
      Sample2D8888(t.levels[level], opaque, s, f ? Filter::kLinear : Filter::kPoint, u, v,
                   {tmp[0], tmp[1], tmp[2], tmp[3]});
      for (int i = 0; i < kLanes; ++i) {
        // The mask has to be tested first, as the choice of a lane that does not run was never
        // filled in. A lane takes texels only from the pass made with its own filter.
        if (!((lanes >> i) & 1u) || choice[i].linear != (f == 1)) continue;
        if (choice[i].a == level)
          for (int ch = 0; ch < 4; ++ch) first[ch][i] = tmp[ch][i];
        if (choice[i].blend > 0.0f && choice[i].b == level)
          for (int ch = 0; ch < 4; ++ch) second[ch][i] = tmp[ch][i];
      }
    }
  }
  float* dst[4] = {out.r, out.g, out.b, out.a};
  for (int i = 0; i < kLanes; ++i) {
    if (!((lanes >> i) & 1u)) continue;
    // Without a blend the lane's second colour was never written, so it must stay out of the
    // arithmetic rather than be multiplied by 0.
    const float blend = choice[i].blend;
    for (int ch = 0; ch < 4; ++ch)
      dst[ch][i] = blend > 0.0f ? first[ch][i] + (second[ch][i] - first[ch][i]) * blend
                                : first[ch][i];
  }
}

}  // namespace

// An unusable binding needs none, since SampleLanes gives opaque black for it whatever the level
// of detail.
bool NeedsLod(const SamplerBinding& binding) {
  return Usable(binding) && LodMatters(binding.state);
}

void ComputeLod(const SamplerBinding& binding, const float* dudx, const float* dvdx,
                const float* dwdx, const float* dudy, const float* dvdy, const float* dwdy,
                LaneMask lanes, float* lod) {
  // The result is the base-2 logarithm of the pixel's longer footprint, in texels of the largest
  // level. With a width of 256, a dudx of 1/64 and all else 0, the footprint is 4 texels, rho2 is
  // 16 and the level of detail is 0.5 * 4 = 2.
  if (!Usable(binding)) {
    for (int i = 0; i < kLanes; ++i) lod[i] = 0.0f;
    return;
  }
  const TextureView& t = *binding.texture;
  const TextureLevel& l = t.levels[0];
  float sw = static_cast<float>(l.width), sh = static_cast<float>(l.height);
  float sd = t.type == TextureType::kVolume ? static_cast<float>(l.depth) : 0.0f;
  if (t.type == TextureType::kCube) {
    // Face coordinates span half the direction vector's range.
    sw *= 0.5f;
    sh *= 0.5f;
    sd = sw;
  }
  for (int i = 0; i < kLanes; ++i) {
    if (!((lanes >> i) & 1u)) {
      lod[i] = 0.0f;
      continue;
    }
    // The w derivatives may be null, which counts as no change along w.
    float x0 = dudx[i] * sw, x1 = dvdx[i] * sh, x2 = dwdx ? dwdx[i] * sd : 0.0f;
    float y0 = dudy[i] * sw, y1 = dvdy[i] * sh, y2 = dwdy ? dwdy[i] * sd : 0.0f;
    float rho2 = std::max(x0 * x0 + x1 * x1 + x2 * x2, y0 * y0 + y1 * y1 + y2 * y2);
    // log2(sqrt(rho2)); a zero footprint is the largest magnification.
    lod[i] = rho2 > 0.0f ? 0.5f * std::log2(rho2) : -std::numeric_limits<float>::infinity();
  }
}

namespace {

// The kernel SampleLanesFast runs for a binding and the level it reads, into
// plan (its vectors filled only for a kernel); false, with the kernel null,
// when the lane loops sample it.
bool PlanInto(const SamplerBinding& binding, SamplingPlan& plan) {
  // Set before any test, so that each early return leaves a valid answer of no kernel. PlanOf and
  // PlanSampling ignore the returned value and rely on this.
  plan.kernel = nullptr;
  plan.level = nullptr;
  plan.planned = true;
  const TextureView* t = binding.texture;
  if (!kVector || t == nullptr || t->type != TextureType::k2D) return false;
  const bool opaque = t->format == TextureFormat::kX8R8G8B8;
  if (!opaque && t->format != TextureFormat::kA8R8G8B8) return false;
  const SamplerState& s = binding.state;
  const bool linear = IsLinear(s.min_filter);
  // A kernel reads one level with one filter and gets no level of detail, so this lets through
  // only states for which LodMatters is false.
  if (s.mip_filter != Filter::kNone || linear != IsLinear(s.mag_filter)) return false;
  const bool wrap_u = s.address_u == Address::kWrap, wrap_v = s.address_v == Address::kWrap;
  const bool addressing =
      (!wrap_u && s.address_u != Address::kClamp) || (!wrap_v && s.address_v != Address::kClamp);
  if (t->levels == nullptr || t->level_count <= 0) return false;
  const TextureLevel& first = t->levels[0];
  if (first.texels == nullptr || first.width <= 0 || first.height <= 0 || first.depth <= 0)
    return false;
  // Level 0, checked above, is usually the level read.
  const TextureLevel& level =
      s.max_mip_level <= 0 ? first : t->levels[std::min(s.max_mip_level, t->level_count - 1)];
  // The level chosen by max_mip_level may not be the first, so its own size, alignment and pitch
  // are checked here.
  if (!Fast8888(level)) return false;
  SamplingPlan::Kernel kernel = nullptr;
  // The simpler kernels serve clamp and power-of-two wrap. Wrapping on another size, such as 100,
  // fails here and in AddressingAxis too, so it is left to the lane loops.
  if (!addressing && (!wrap_u || (level.width & (level.width - 1)) == 0) &&
      (!wrap_v || (level.height & (level.height - 1)) == 0))
    kernel = vector::KernelFor(linear, wrap_u, wrap_v, opaque);
  else if (AddressingAxis(s.address_u, level.width) && AddressingAxis(s.address_v, level.height))
    kernel = vector::AddressingKernelFor(linear, opaque);
  else
    return false;
  vector::PlanLevel(level, plan);
  plan.kernel = kernel;
  return true;
}

}  // namespace

SamplingPlan PlanOf(const SamplerBinding& binding) {
  SamplingPlan plan{};
  PlanInto(binding, plan);
  return plan;
}

bool SampleLanesUnplanned(const SamplerBinding& binding, const float* u, const float* v, float* r,
                          float* g, float* b, float* a) {
  SamplingPlan p;  // its vectors are filled only where a kernel reads them
  // The order of the && matters: the kernel is null, and the plan's vectors are unset, unless
  // PlanInto returned true.
  return PlanInto(binding, p) && p.kernel(p, binding.state, u, v, r, g, b, a);
}

void PlanSampling(SamplerBinding& binding) {
  // Cleared first because PlanInto fills the vectors only when it finds a kernel; those of an
  // earlier plan would otherwise stay.
  binding.plan = {};
  PlanInto(binding, binding.plan);
}

// w and lod may be null. Lanes outside the mask are skipped by the last loop but may be
// overwritten by the paths before it, so a caller that needs their old values has to keep them
// itself.
void SampleLanes(const SamplerBinding& binding, const float* u, const float* v, const float* w,
                 const float* lod, LaneMask lanes, float* r, float* g, float* b, float* a) {
  if (!Usable(binding)) {
    for (int i = 0; i < kLanes; ++i) {
      r[i] = 0.0f;
      g[i] = 0.0f;
      b[i] = 0.0f;
      a[i] = 1.0f;
    }
    return;
  }
  const TextureView& t = *binding.texture;
  const SamplerState& s = binding.state;
  const int faces_levels = t.level_count;
  // Clamped so that a max_mip_level past the end reads the smallest level there is.
  const int base = std::clamp(s.max_mip_level, 0, faces_levels - 1);
  const TextureLevel& base_level = t.levels[base];
  const bool lod_matters = LodMatters(s) && lod != nullptr;
  if (t.type == TextureType::k2D &&
      (t.format == TextureFormat::kA8R8G8B8 || t.format == TextureFormat::kX8R8G8B8)) {
    if (!lod_matters && SampleLanesFast(binding, u, v, r, g, b, a)) return;
    if (!lod_matters && Fast8888(base_level)) {
      Sample2D8888(base_level, t.format == TextureFormat::kX8R8G8B8, s, s.min_filter, u, v,
                   {r, g, b, a});
      return;
    }
    // SampleMipped2D8888 keeps its set of levels in 32 bits, and the lanes may pick any level, so
    // one that Fast8888 refuses sends the whole texture to the general loop.
    bool all_fast = lod_matters && faces_levels <= 32;
    for (int l = 0; all_fast && l < faces_levels; ++l) all_fast = Fast8888(t.levels[l]);
    if (all_fast) {
      SampleMipped2D8888(t, s, u, v, lod, lanes, {r, g, b, a});
      return;
    }
  }
  const bool cube = t.type == TextureType::kCube;
  // The level starts out null and is set in the loop before every Sample; the rest is the same for
  // all lanes.
  LevelSampler ls{nullptr, t.format, TexelSize(t.format), &s, ColorFromArgb(s.border_color),
                  t.type == TextureType::kVolume};
  for (int i = 0; i < kLanes; ++i) {
    if (!((lanes >> i) & 1u)) continue;
    float su = u[i], sv = v[i], sw = w ? w[i] : 0.0f;
    int face = 0;
    // The direction goes in by value and the face coordinates come out by reference, so using su
    // and sv for both is fine.
    if (cube) face = CubeFace(su, sv, sw, su, sv);
    // The levels of one face follow those of the face before: with five levels, level 1 of face 2
    // is entry 11.
    const TextureLevel* levels = t.levels + face * faces_levels;
    const LevelChoice choice = ChooseLevels(s, lod_matters ? lod[i] : 0.0f, base, faces_levels);
    const Filter filter = choice.linear ? Filter::kLinear : Filter::kPoint;
    const float blend = choice.blend;
    ls.level = &levels[choice.a];
    Rgba c = ls.Sample(su, sv, sw, filter);
    if (blend > 0.0f) {
      ls.level = &levels[choice.b];
      Rgba d = ls.Sample(su, sv, sw, filter);
      c = {c.r + (d.r - c.r) * blend, c.g + (d.g - c.g) * blend, c.b + (d.b - c.b) * blend,
           c.a + (d.a - c.a) * blend};
    }
    r[i] = c.r;
    g[i] = c.g;
    b[i] = c.b;
    a[i] = c.a;
  }
}

}  // namespace d3d9::shader
