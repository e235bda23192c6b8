#include "d3d9/pipeline/rasterizer.h"

#include <algorithm>
#include <bit>
#include <cstdlib>
#include <cstring>
#include <type_traits>

#include "d3d9/pipeline/output_merge.h"
#include "d3d9/pipeline/simd.h"

namespace d3d9::pipeline {
namespace {

// Keeps 1/w positive on helper pixels far outside the triangle.
constexpr float kMinInvW = 1e-30f;

// How a varying component is interpolated over one triangle, worked out once per triangle:
// the cheaper forms give the same bits as the full expression (c + a * fx + b * fy) * w. Where
// w is one value over the whole triangle (no perspective) the linear planes are multiplied by it
// once, and the batches work out c + a * fx + b * fy alone (Interpolants::scaled).
enum class PlaneKind : std::uint8_t {
  kFlat,      // the provoking vertex's value, not divided
  kZero,      // a, b and c are +0: +0 plus zeros of either sign is +0, and w is finite, positive
  kConstant,  // a and b are 0 and c is not: c plus zeros is c
  kLinear,
};

// One varying component a batch fills: where, from which plane (a, b, c as PlaneEquation;
// plain members, so that the lists of them cost nothing to set up), how.
struct Interpolant {
  float* out;
  float a, b, c;
  PlaneKind kind;
  bool clamp;
};

// The components the pixel stage reads that vary from batch to batch: the plain linear ones
// first, which the batches fill in a loop of their own, then the rest. No two write the same
// row (the pixel stage keeps one target per row), so the order is free.
struct Interpolants {
  Interpolant items[kMaxVaryings * 4];
  int linear = 0;  // items[0, linear): kLinear, not clamped
  int count = 0;
  bool scaled = false;  // the kLinear planes are already multiplied by the triangle's one w
};

// The components that are one value in every lane of every batch (flat, zero, and constant
// where w is: `constant_w`) are written here, once for the triangle, in all of their lanes (no
// stage writes its inputs); the others go to `out`.
void BuildInterpolants(const DrawState& s, int varying_count, const PlaneEquation* planes,
                       const LaneTargets* targets, bool constant_w, float w, QuadBatch& batch,
                       Interpolants& out) {
  Interpolant rest[kMaxVaryings * 4];
  int rest_count = 0;
  out.linear = 0;
  for (int v = 0; v < varying_count; ++v) {
    for (int c = 0; c < 4; ++c) {
      float* row = targets ? targets->varyings[v][c] : batch.varyings[v][c];
      if (row == nullptr) continue;
      const PlaneEquation& pl = planes[2 + v * 4 + c];
      PlaneKind kind = PlaneKind::kLinear;
      if (s.varying_flags[v] & kVaryingFlat) {
        kind = PlaneKind::kFlat;
      } else if (std::bit_cast<std::uint32_t>(pl.a) == 0 && std::bit_cast<std::uint32_t>(pl.b) == 0 &&
                 std::bit_cast<std::uint32_t>(pl.c) == 0) {
        kind = PlaneKind::kZero;
      } else if (pl.a == 0.0f && pl.b == 0.0f && pl.c != 0.0f) {
        kind = PlaneKind::kConstant;
      }
      const bool clamp = (s.varying_flags[v] & kVaryingClamp) != 0;
      if (kind != PlaneKind::kLinear && (kind != PlaneKind::kConstant || constant_w)) {
        // The values Interpolate would give: c, +0, or c * w.
        float value = kind == PlaneKind::kFlat ? pl.c : kind == PlaneKind::kZero ? 0.0f : pl.c * w;
        if (clamp) value = Clamp01(value);
        std::fill_n(row, kBatchLanes, value);
        continue;
      }
      // The triangle's one w, multiplied into the plane; a constant component was written above.
      const float k = constant_w ? w : 1.0f;
      const Interpolant it{row, pl.a * k, pl.b * k, pl.c * k, kind, clamp};
      if (kind == PlaneKind::kLinear && !clamp) {
        out.items[out.linear++] = it;
      } else {
        rest[rest_count++] = it;
      }
    }
  }
  std::copy_n(rest, rest_count, out.items + out.linear);
  out.count = out.linear + rest_count;
  out.scaled = constant_w;
}

// Each lane's offset from the triangle's origin, eight lanes (two quads) to a value.
struct Lanes {
  F8 fx[kBatchLanes / 8], fy[kBatchLanes / 8];
};

// The pixel coordinates of the eight lanes of quads 2g and 2g + 1.
[[gnu::always_inline]] inline I8 GroupX(const QuadBatch& b, int g) {
  return Halves8(b.quad_x[2 * g], b.quad_x[2 * g + 1]) + I8{0, 1, 0, 1, 0, 1, 0, 1};
}
[[gnu::always_inline]] inline I8 GroupY(const QuadBatch& b, int g) {
  return Halves8(b.quad_y[2 * g], b.quad_y[2 * g + 1]) + I8{0, 0, 1, 1, 0, 0, 1, 1};
}

[[gnu::always_inline]] inline void FillOffsets(const SetupTriangle& tri, const QuadBatch& batch,
                                               Lanes& lanes, int groups) {
  const I8 ox = Splat8(tri.origin_x), oy = Splat8(tri.origin_y);
  for (int g = 0; g < groups; ++g) {
    lanes.fx[g] = __builtin_convertvector(GroupX(batch, g) - ox, F8);
    lanes.fy[g] = __builtin_convertvector(GroupY(batch, g) - oy, F8);
  }
}

// A plane's three terms, each in every lane.
struct Plane8 {
  F8 a, b, c;
  [[gnu::always_inline]] explicit Plane8(const PlaneEquation& p) : a(Splat8(p.a)), b(Splat8(p.b)), c(Splat8(p.c)) {}
  // c + a * fx + b * fy, in that order.
  [[gnu::always_inline]] F8 At(const Lanes& lanes, int g) const { return c + a * lanes.fx[g] + b * lanes.fy[g]; }
  // The `groups` values; for half a block (four groups whose offsets repeat two column
  // patterns, groups 0 and 2, 1 and 3, and two row patterns, 0 and 1, 2 and 3) each product and
  // partial sum is worked out once, the same operations on the same values as At.
  [[gnu::always_inline]] void All(const Lanes& lanes, int groups, bool half_block, F8* out) const {
    if (half_block) {
      const F8 left = c + a * lanes.fx[0], right = c + a * lanes.fx[1];
      const F8 top = b * lanes.fy[0], bottom = b * lanes.fy[2];
      out[0] = left + top;
      out[1] = right + top;
      out[2] = left + bottom;
      out[3] = right + bottom;
      return;
    }
    for (int g = 0; g < groups; ++g) out[g] = At(lanes, g);
  }
};

// The stored depths under eight lanes (0 under lanes not covered; `m0` and `m1` the coverage
// of the two quads).
[[gnu::always_inline]] inline U8 GatherDepths(const DepthView& d, const QuadBatch& batch, int g,
                                              unsigned m0, unsigned m1) {
  if (m0 == 0xF && m1 == 0xF && d.format == DepthFormat::kD16) {
    std::uint16_t z[8];
    for (int k = 0; k < 2; ++k) {
      const auto* row = d.data + static_cast<std::ptrdiff_t>(batch.quad_y[2 * g + k]) * d.pitch +
                        2 * static_cast<std::ptrdiff_t>(batch.quad_x[2 * g + k]);
      std::memcpy(z + 4 * k, row, 4);
      std::memcpy(z + 4 * k + 2, row + d.pitch, 4);
    }
    return __builtin_convertvector(Load8<Depth16x8>(z), U8);
  }
  std::uint32_t z[8];
  for (int k = 0; k < 2; ++k) {
    const unsigned mask = k == 0 ? m0 : m1;
    const int qx = batch.quad_x[2 * g + k], qy = batch.quad_y[2 * g + k];
    for (int p = 0; p < 4; ++p) {
      z[4 * k + p] = (mask & (1u << p)) ? ReadDepth(d, qx + (p & 1), qy + (p >> 1)) : 0;
    }
  }
  return Load8<U8>(z);
}


// Depths as a D16 buffer stores them (QuantizeDepth), eight lanes.
[[gnu::always_inline]] inline I8 QuantizeD16(F8 z) {
  return __builtin_convertvector(Clamp8(z, 0.0f, 1.0f) * Splat8(65535.0f) + Splat8(0.5f), I8);
}

// Closes the gaps the depth test left: the quads with pixels left move down, with their depths.
[[gnu::always_inline]] inline bool Compact(QuadBatch& batch, std::uint32_t* zq) {
  batch.half_block = false;
  int kept = 0;
  for (int q = 0; q < batch.quad_count; ++q) {
    if (batch.coverage[q] == 0) continue;
    if (kept != q) {
      batch.quad_x[kept] = batch.quad_x[q];
      batch.quad_y[kept] = batch.quad_y[q];
      batch.coverage[kept] = batch.coverage[q];
      for (int p = 0; p < 4; ++p) {
        const int from = q * 4 + p, to = kept * 4 + p;
        batch.depth[to] = batch.depth[from];
        zq[to] = zq[from];
      }
    }
    ++kept;
  }
  batch.quad_count = kept;
  return true;
}

// Drops the pixels of the batch that fail the depth test, and the quads left empty; nothing is
// written yet. Leaves the quantised depths of the kept lanes in `zq`; true when quads moved.
[[gnu::always_inline]] inline bool EarlyDepth(const DrawState& s, QuadBatch& batch, int lane_count,
                                              std::uint32_t* zq) {
  const DepthView& d = s.depth;
  if (d.format == DepthFormat::kD16) {
    for (int g = 0; g < lane_count / 8; ++g) {
      Store8(zq + 8 * g, reinterpret_cast<U8>(QuantizeD16(Load8<F8>(batch.depth + 8 * g))));
    }
  } else {
    QuantizeDepths(d.format, batch.depth, zq, lane_count);
  }
  const unsigned outcomes = CompareOutcomes(s.z_func);
  const I8 less = Splat8((outcomes & 1) ? -1 : 0), equal = Splat8((outcomes & 2) ? -1 : 0),
           greater = Splat8((outcomes & 4) ? -1 : 0);
  // Values below 2^31 on both sides (16 and 24 bits) order the same signed, which is cheaper; a
  // D32 or D32F_LOCKABLE buffer may hold any 32 bits.
  const bool signed_order = d.format == DepthFormat::kD16 || d.format == DepthFormat::kD24S8 ||
                            d.format == DepthFormat::kD24X8;
  auto pass_bits = [&](U8 z, U8 stored) {
    I8 lt, gt;
    if (signed_order) {
      lt = reinterpret_cast<I8>(z) < reinterpret_cast<I8>(stored);
      gt = reinterpret_cast<I8>(z) > reinterpret_cast<I8>(stored);
    } else {
      lt = z < stored;
      gt = z > stored;
    }
    return LaneBits(gt ? greater : (lt ? less : equal));
  };
  bool dropped = false;
  for (int g = 0; g < lane_count / 8; ++g) {
    // Quads past the batch's end hold stale positions: they read nothing.
    const unsigned m0 = batch.coverage[2 * g];
    const unsigned m1 = 2 * g + 1 < batch.quad_count ? batch.coverage[2 * g + 1] : 0u;
    const unsigned bits = pass_bits(Load8<U8>(zq + 8 * g), GatherDepths(d, batch, g, m0, m1));
    const unsigned k0 = m0 & bits & 0xF, k1 = m1 & (bits >> 4);
    batch.coverage[2 * g] = static_cast<std::uint8_t>(k0);
    dropped |= k0 == 0;
    if (2 * g + 1 < batch.quad_count) {
      batch.coverage[2 * g + 1] = static_cast<std::uint8_t>(k1);
      dropped |= k1 == 0;
    }
  }
  if (!dropped) return false;
  return Compact(batch, zq);
}

// The varyings of `kGroups` groups of eight lanes.
template <int kGroups, bool kHalfBlock = false>
[[gnu::always_inline]] inline void Interpolate(const Interpolants& set, const Lanes& lanes,
                                               const F8* w) {
  // A loop of its own for planes already multiplied by w, which reads no w.
  auto linear = [&](auto scaled) {
    for (int k = 0; k < set.linear; ++k) {
      const Interpolant& it = set.items[k];
      const Plane8 pl(PlaneEquation{it.a, it.b, it.c});
      float* const out = it.out;
      F8 values[kGroups];
      pl.All(lanes, kGroups, kHalfBlock, values);
      for (int g = 0; g < kGroups; ++g) Store8(out + 8 * g, scaled ? values[g] : values[g] * w[g]);
    }
  };
  if (set.scaled) {
    linear(std::true_type{});
  } else {
    linear(std::false_type{});
  }
  for (int k = set.linear; k < set.count; ++k) {
    const Interpolant& it = set.items[k];
    const Plane8 pl(PlaneEquation{it.a, it.b, it.c});
    F8 values[kGroups];
    switch (it.kind) {
      case PlaneKind::kFlat:
        for (int g = 0; g < kGroups; ++g) values[g] = pl.c;
        break;
      case PlaneKind::kZero:
        for (int g = 0; g < kGroups; ++g) values[g] = Splat8(0.0f);
        break;
      case PlaneKind::kConstant:
        for (int g = 0; g < kGroups; ++g) values[g] = pl.c * w[g];
        break;
      default:  // kLinear
        pl.All(lanes, kGroups, kHalfBlock, values);
        if (!set.scaled) {
          for (int g = 0; g < kGroups; ++g) values[g] = values[g] * w[g];
        }
        break;
    }
    if (it.clamp) {
      for (int g = 0; g < kGroups; ++g) values[g] = Clamp8(values[g], 0.0f, 1.0f);
    }
    for (int g = 0; g < kGroups; ++g) Store8(it.out + 8 * g, values[g]);
  }
}

// What every batch needs besides its coverage and depth.
struct BatchInputs {
  const RasterContext& context;
  int worker;
  const SetupTriangle& tri;
  const PlaneEquation* planes;
  const Interpolants& interpolants;
  const LaneTargets* targets;
  bool simple_merge;  // IsSimpleMerge
  // 1/w is the same at every vertex (no perspective): w then is this everywhere, one division
  // for the triangle.
  bool constant_w;
  float w;
  // The depth plane has no slope (a and b zero of either sign): every pixel gets c, or a zero of
  // either sign where c is one, the same depth on a D16 buffer, quantised once.
  bool flat_depth;
  std::uint16_t flat_d16;
};

// The rest of a batch once its depths are tested: w, vPos, the varyings, the program, the merge.
// `depth_rows`: the depths to write, row by row, of half a block whose pixels all passed the
// early test (or null).
[[gnu::always_inline]] inline void Finish(const BatchInputs& in, QuadBatch& batch,
                                          RasterScratch& scratch, const Lanes& lanes, int groups,
                                          const std::uint16_t* depth_rows = nullptr) {
  const DrawState& s = *in.context.state;
  F8 w[kBatchLanes / 8];
  {
    if (in.constant_w) {
      const F8 wc = Splat8(in.w);
      for (int g = 0; g < groups; ++g) w[g] = wc;
    } else {
      const Plane8 p(in.planes[0]);
      const F8 floor = Splat8(kMinInvW), one = Splat8(1.0f);
      F8 v[kBatchLanes / 8];
      p.All(lanes, groups, batch.half_block, v);
      for (int g = 0; g < groups; ++g) w[g] = one / (floor < v[g] ? v[g] : floor);
    }
  }
  float* pos_x = in.targets ? in.targets->pos_x : batch.pos_x;
  float* pos_y = in.targets ? in.targets->pos_y : batch.pos_y;
  if (pos_x) {
    for (int g = 0; g < groups; ++g) Store8(pos_x + 8 * g, __builtin_convertvector(GroupX(batch, g), F8));
  }
  if (pos_y) {
    for (int g = 0; g < groups; ++g) Store8(pos_y + 8 * g, __builtin_convertvector(GroupY(batch, g), F8));
  }
  switch (groups) {
    case 1: Interpolate<1>(in.interpolants, lanes, w); break;
    case 2: Interpolate<2>(in.interpolants, lanes, w); break;
    case 3: Interpolate<3>(in.interpolants, lanes, w); break;
    default:
      if (batch.half_block) {
        Interpolate<4, true>(in.interpolants, lanes, w);
      } else {
        Interpolate<4>(in.interpolants, lanes, w);
      }
      break;
  }
  scratch.output.kill = 0;
  scratch.output.color_rows = nullptr;
  in.context.pixel_stage->Shade(in.worker, batch, scratch.output);
  // Half a block whose depths passed as rows has no depths per lane yet: only the merges that
  // take the lanes' depths read them (the general one, and any after a texkill).
  if (depth_rows != nullptr && (!in.simple_merge || scratch.output.kill != 0)) {
    F8 depth[4];
    Plane8(in.planes[1]).All(lanes, 4, true, depth);
    for (int g = 0; g < 4; ++g) Store8(batch.depth + 8 * g, depth[g]);
  }
  const std::uint32_t* quantized =
      in.context.early_depth && depth_rows == nullptr ? scratch.quantized_depth : nullptr;
  // Half a block is still whole when its depths passed as rows, or were not tested.
  if (in.simple_merge && batch.half_block && (depth_rows != nullptr || !in.context.early_depth)) {
    MergeHalfBlock(s, batch, scratch.output, s.z_write ? depth_rows : nullptr);
  } else if (in.simple_merge) {
    MergeSimpleBatch(s, batch, scratch.output, quantized, depth_rows);
  } else {
    MergeBatch(s, batch, scratch.output, in.context.early_depth, quantized, depth_rows);
  }
}

// The depths of a batch's lanes, and the early test.
[[gnu::always_inline]] inline bool DepthAndTest(const BatchInputs& in, QuadBatch& batch,
                                                RasterScratch& scratch, Lanes& lanes, int& groups) {
  const Plane8 z(in.planes[1]);
  if (batch.half_block) {
    F8 depth[4];
    z.All(lanes, 4, true, depth);
    for (int g = 0; g < 4; ++g) Store8(batch.depth + 8 * g, depth[g]);
  } else {
    // Stored as worked out: through an array GCC makes the loop a call to memcpy.
    for (int g = 0; g < groups; ++g) Store8(batch.depth + 8 * g, z.At(lanes, g));
  }
  if (in.context.early_depth) {
    if (EarlyDepth(*in.context.state, batch, groups * 8, scratch.quantized_depth)) {
      if (batch.quad_count == 0) return false;
      groups = (batch.quad_count + 1) / 2;
      FillOffsets(in.tri, batch, lanes, groups);
    }
  }
  return true;
}

// Two rows of eight quantised D16 depths (each below 2^16) side by side as 16-bit lanes.
[[gnu::always_inline]] inline Depth16x16 PackRows(I8 top, I8 bottom) {
  return __builtin_shufflevector(reinterpret_cast<Depth16x16>(top), reinterpret_cast<Depth16x16>(bottom), 0,
                                 2, 4, 6, 8, 10, 12, 14, 16, 18, 20, 22, 24, 26, 28, 30);
}

// Bit 16 h + l set where lane l of `z[h]` and `old[h]` compare as `Compare` says.
template <typename Compare>
[[gnu::always_inline]] inline unsigned PairBits(const Depth16x16* z, const Depth16x16* old, Compare compare) {
  return LaneBits(reinterpret_cast<Depth16x16>(compare(z[0], old[0]))) |
         LaneBits(reinterpret_cast<Depth16x16>(compare(z[1], old[1]))) << 16;
}

// The pixels of four rows of D16 depths `z` (two to a value) that pass against the stored `old`,
// given CompareOutcomes: a function that passes less and equal alike needs z <= old alone, one
// that passes equal and greater alike z >= old alone, EQUAL and NOTEQUAL z == old.
[[gnu::always_inline]] inline unsigned RowsPass(unsigned outcomes, const Depth16x16* z, const Depth16x16* old) {
  const unsigned less = (outcomes & 1) ? ~0u : 0u, equal = (outcomes & 2) ? ~0u : 0u,
                 greater = (outcomes & 4) ? ~0u : 0u;
  if (less == equal) {
    const unsigned le = PairBits(z, old, [](Depth16x16 a, Depth16x16 b) { return a <= b; });
    return (less & le) | (greater & ~le);
  }
  if (equal == greater) {
    const unsigned ge = PairBits(z, old, [](Depth16x16 a, Depth16x16 b) { return a >= b; });
    return (equal & ge) | (less & ~ge);
  }
  const unsigned eq = PairBits(z, old, [](Depth16x16 a, Depth16x16 b) { return a == b; });
  return (equal & eq) | (less & ~eq);
}

// The early test of half a block (rows y0 to y0 + 3 from x0) on a D16 buffer, in the buffer's
// own layout: each row's eight depths, worked out as Plane8 does for each pixel
// ((c + a * fx) + b * fy), against the row as stored, two rows at a time. True when every drawn
// pixel passes (bit 8 r + c of `pixels`: pixel c of row r), with the quantised depths in `rows`;
// otherwise the per-quad test sorts the pixels out. `flat`: the quantised depth of every pixel of
// a plane without slope (BatchInputs::flat_depth), or null.
[[gnu::always_inline]] inline bool HalfBlockPasses(const DrawState& s, const PlaneEquation& plane,
                                                   int x0, int y0, int fx0, int fy0,
                                                   std::uint32_t pixels, std::uint16_t* rows,
                                                   const std::uint16_t* flat) {
  const DepthView& d = s.depth;
  const unsigned outcomes = CompareOutcomes(s.z_func);
  const std::uint8_t* stored = d.data + static_cast<std::ptrdiff_t>(y0) * d.pitch + 2 * static_cast<std::ptrdiff_t>(x0);
  const std::ptrdiff_t pitch = d.pitch;
  Depth16x16 q[2];
  if (flat != nullptr) {
    const Depth16x16 value{*flat};
    q[0] = q[1] = __builtin_shufflevector(value, value, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0);
  } else {
    const Plane8 z(plane);
    const F8 fx = __builtin_convertvector(Splat8(fx0) + I8{0, 1, 2, 3, 4, 5, 6, 7}, F8);
    const F8 left = z.c + z.a * fx;
    I8 row[4];
    for (int r = 0; r < 4; ++r) row[r] = QuantizeD16(left + z.b * Splat8(static_cast<float>(fy0 + r)));
    q[0] = PackRows(row[0], row[1]);
    q[1] = PackRows(row[2], row[3]);
  }
  Depth16x16 old[2];
  for (int h = 0; h < 2; ++h) {
    const std::uint8_t* at = stored + 2 * h * pitch;
    old[h] = __builtin_shufflevector(Load8<Depth16x8>(at), Load8<Depth16x8>(at + pitch), 0, 1, 2, 3, 4, 5, 6,
                                     7, 8, 9, 10, 11, 12, 13, 14, 15);
    Store8(rows + 16 * h, q[h]);
  }
  return (pixels & ~RowsPass(outcomes, q, old)) == 0;
}

QUILLET_VECTOR_CLONES void ShadeAndMerge(const BatchInputs& in, QuadBatch& batch,
                                         RasterScratch& scratch) {
  // Whole groups of eight lanes (two quads): the lanes past the last quad are computed and
  // ignored.
  int groups = (batch.quad_count + 1) / 2;
  Lanes lanes;
  FillOffsets(in.tri, batch, lanes, groups);
  if (DepthAndTest(in, batch, scratch, lanes, groups)) Finish(in, batch, scratch, lanes, groups);
}

// Half of an 8x8 block at (x0, y0) (its rows y0 to y0 + 3): quads 0-3 along the top two rows,
// 4-7 along the next two; bit 8 r + c of `pixels` set where pixel (x0 + c, y0 + r) is drawn.
// Every quad is shaded, those with nothing drawn as well: the pixels are inside the target.
QUILLET_VECTOR_CLONES void ShadeHalfBlock(const BatchInputs& in, int x0, int y0, std::uint32_t pixels,
                                          QuadBatch& batch, RasterScratch& scratch) {
  for (int q = 0; q < kBatchQuads; ++q) {
    batch.quad_x[q] = x0 + 2 * (q & 3);
    batch.quad_y[q] = y0 + 2 * (q >> 2);
  }
  if (pixels == ~0u) {
    std::memset(batch.coverage, 0xF, kBatchQuads);
  } else {
    for (int q = 0; q < kBatchQuads; ++q) {
      const std::uint32_t top = pixels >> (16 * (q >> 2) + 2 * (q & 3));
      batch.coverage[q] = static_cast<std::uint8_t>((top & 3u) | ((top >> 6) & 0xCu));
    }
  }
  batch.quad_count = kBatchQuads;
  batch.half_block = true;
  // Offsets from a base and the constant pattern of the lanes.
  static constexpr std::int32_t kX[4][8] = {{0, 1, 0, 1, 2, 3, 2, 3}, {4, 5, 4, 5, 6, 7, 6, 7},
                                            {0, 1, 0, 1, 2, 3, 2, 3}, {4, 5, 4, 5, 6, 7, 6, 7}};
  static constexpr std::int32_t kY[4][8] = {{0, 0, 1, 1, 0, 0, 1, 1}, {0, 0, 1, 1, 0, 0, 1, 1},
                                            {2, 2, 3, 3, 2, 2, 3, 3}, {2, 2, 3, 3, 2, 2, 3, 3}};
  const I8 dx = Splat8(x0 - in.tri.origin_x), dy = Splat8(y0 - in.tri.origin_y);
  Lanes lanes;
  for (int g = 0; g < 4; ++g) {
    lanes.fx[g] = __builtin_convertvector(dx + Load8<I8>(kX[g]), F8);
    lanes.fy[g] = __builtin_convertvector(dy + Load8<I8>(kY[g]), F8);
  }
  int groups = 4;
  const DrawState& s = *in.context.state;
  if (in.context.early_depth && s.depth.format == DepthFormat::kD16) {
    if (HalfBlockPasses(s, in.planes[1], x0, y0, x0 - in.tri.origin_x, y0 - in.tri.origin_y, pixels,
                        scratch.depth_rows, in.flat_depth ? &in.flat_d16 : nullptr)) {
      Finish(in, batch, scratch, lanes, groups, scratch.depth_rows);
      return;
    }
  }
  if (DepthAndTest(in, batch, scratch, lanes, groups)) Finish(in, batch, scratch, lanes, groups);
}

unsigned EdgeMask(std::int64_t e, std::int64_t a, std::int64_t b) {
  return static_cast<unsigned>(e >= 0) | (static_cast<unsigned>(e + a >= 0) << 1) |
         (static_cast<unsigned>(e + b >= 0) << 2) | (static_cast<unsigned>(e + a + b >= 0) << 3);
}

// Blocks of kBlock x kBlock pixels are classified first: wholly outside an edge (skipped),
// wholly inside all three (no per-pixel edge test) or crossed.
constexpr int kBlock = 8;

struct Walk {
  const BatchInputs& in;  // the same for every batch of the triangle
  const SetupTriangle& tri;
  const LaneTargets* targets;
  RasterScratch& scratch;
  int min_x, min_y, max_x, max_y;

  void Emit(int qx, int qy, unsigned mask) {
    if (qx < min_x) mask &= 0xA;
    if (qx + 1 > max_x) mask &= 0x5;
    if (qy < min_y) mask &= 0xC;
    if (qy + 1 > max_y) mask &= 0x3;
    if (mask == 0) return;
    Append(qx, qy, mask);
  }

  void Append(int qx, int qy, unsigned mask) {
    QuadBatch& batch = scratch.batch;
    const int q = batch.quad_count++;
    batch.coverage[q] = static_cast<std::uint8_t>(mask);
    batch.quad_x[q] = qx;
    batch.quad_y[q] = qy;
    if (batch.quad_count == kBatchQuads) Flush();
  }

  void Flush() {
    ShadeAndMerge(in, scratch.batch, scratch);
    scratch.batch.quad_count = 0;
  }

  // An 8x8 block at (bx, by) as two batches of its own, drawing the pixels of `pixels` (bit
  // 8 r + c: pixel (bx + c, by + r)); a half with none is left out. Only where the stage reads
  // its inputs from targets (the interpolants of a batch-bound stage point into `batch`), and
  // for a block inside the surfaces (Fits).
  void WholeBlock(int bx, int by, std::uint64_t pixels = ~std::uint64_t{0}) {
    const auto top = static_cast<std::uint32_t>(pixels), bottom = static_cast<std::uint32_t>(pixels >> 32);
    if (top != 0) ShadeHalfBlock(in, bx, by, top, scratch.block, scratch);
    if (bottom != 0) ShadeHalfBlock(in, bx, by + 4, bottom, scratch.block, scratch);
  }

  // Whether all 8x8 pixels of the block at (bx, by) are in the tile, the target and the depth
  // buffer, so that WholeBlock may shade and read those the bounds leave out.
  int fit_x = 0, fit_y = 0;  // the block's right and bottom edges may reach these
  bool Fits(int bx, int by) const { return bx + kBlock <= fit_x && by + kBlock <= fit_y; }

  // The pixels of the block at (bx, by) within the bounds, as WholeBlock takes them.
  std::uint64_t BoundsPixels(int bx, int by) const {
    const int c0 = std::max(min_x - bx, 0), c1 = std::min(max_x - bx, kBlock - 1);
    const int r0 = std::max(min_y - by, 0), r1 = std::min(max_y - by, kBlock - 1);
    const std::uint64_t columns = (0xFFu >> (kBlock - 1 - c1)) & (0xFFu << c0) & 0xFFu;
    const std::uint64_t rows = (~std::uint64_t{0} >> (8 * (kBlock - 1 - r1))) & (~std::uint64_t{0} << (8 * r0));
    return rows & (columns * 0x0101010101010101u);
  }

  // Four whole quads side by side from (qx, qy), stored at once where they fit.
  void AppendRow(int qx, int qy) {
    QuadBatch& batch = scratch.batch;
    const int q = batch.quad_count;
    if (q > kBatchQuads - 4) {
      for (int k = 0; k < 4; ++k) Append(qx + 2 * k, qy, 0xF);
      return;
    }
    for (int k = 0; k < 4; ++k) {
      batch.quad_x[q + k] = qx + 2 * k;
      batch.quad_y[q + k] = qy;
    }
    std::memset(batch.coverage + q, 0xF, 4);
    batch.quad_count = q + 4;
    if (batch.quad_count == kBatchQuads) Flush();
  }

  // Per edge, the least and the most the other corners of a whole block add to the value at
  // its top-left pixel.
  std::int64_t whole_lo[3] = {}, whole_hi[3] = {};
  // In a crossed block, an edge's value at the start clamped to within bound = 8 (|a| + |b|) of
  // 0 keeps the sign of each of its pixels (an edge beyond that is inside or outside the whole
  // block), and the pixels' values stay within 3 bound: when that fits 31 bits (triangles up to
  // some five hundred pixels across), a row of eight pixels is worked out at once in 32 bits,
  // from a * (0, 1, ..., 7).
  bool narrow = false;
  std::int64_t bound[3] = {};
  I8 step_x[3] = {};

  void PrepareWholeBlocks() {
    narrow = true;
    for (int k = 0; k < 3; ++k) {
      const EdgeFunction& e = tri.edges[k];
      const std::int64_t ax = e.a * (kBlock - 1), by = e.b * (kBlock - 1);
      whole_lo[k] = std::min<std::int64_t>(ax, 0) + std::min<std::int64_t>(by, 0);
      whole_hi[k] = std::max<std::int64_t>(ax, 0) + std::max<std::int64_t>(by, 0);
      bound[k] = 8 * (std::abs(e.a) + std::abs(e.b));
      narrow &= 3 * bound[k] < (std::int64_t{1} << 31);
    }
    if (!narrow) return;
    for (int k = 0; k < 3; ++k) {
      const auto a = static_cast<std::int32_t>(tri.edges[k].a);
      step_x[k] = I8{0, a, 2 * a, 3 * a, 4 * a, 5 * a, 6 * a, 7 * a};
    }
  }

  // The block at (bx, by), given the edges' values at that pixel.
  void Block(int bx, int by, const std::int64_t* at) {
    const EdgeFunction* edges = tri.edges;
    std::int64_t start[3];
    if (bx >= min_x && by >= min_y && bx + kBlock - 1 <= max_x && by + kBlock - 1 <= max_y) {
      // The whole block lies within the bounds (the common case inside a large triangle).
      bool inside = true;
      for (int k = 0; k < 3; ++k) {
        start[k] = at[k];
        if (start[k] + whole_hi[k] < 0) return;
        inside &= start[k] + whole_lo[k] >= 0;
      }
      if (inside) {
        if (targets != nullptr) {
          WholeBlock(bx, by);
        } else {
          for (int qy = by; qy < by + kBlock; qy += 2) AppendRow(bx, qy);
        }
        return;
      }
      if (narrow && targets != nullptr && Fits(bx, by)) {
        WholeBlock(bx, by, EdgePixels(start));
        return;
      }
      Crossed(bx, bx + kBlock - 1, by, by + kBlock - 1, start);
      return;
    }
    const int x0 = std::max(bx, min_x & ~1), x1 = std::min(bx + kBlock - 1, max_x);
    const int y0 = std::max(by, min_y & ~1), y1 = std::min(by + kBlock - 1, max_y);
    bool inside = true;
    for (int k = 0; k < 3; ++k) {
      const EdgeFunction& e = edges[k];
      start[k] = at[k] + e.a * (x0 - bx) + e.b * (y0 - by);
      const std::int64_t ax = e.a * (x1 - x0), by_ = e.b * (y1 - y0);
      const std::int64_t lo = start[k] + std::min<std::int64_t>(ax, 0) + std::min<std::int64_t>(by_, 0);
      const std::int64_t hi = start[k] + std::max<std::int64_t>(ax, 0) + std::max<std::int64_t>(by_, 0);
      if (hi < 0) return;
      inside &= lo >= 0;
    }
    if (inside) {
      // Cut by the bounds alone: the whole block's way, with the pixels out of bounds left out.
      if (targets != nullptr && Fits(bx, by)) {
        WholeBlock(bx, by, BoundsPixels(bx, by));
        return;
      }
      // Quads inside the bounds as well need no mask.
      const int last_x = x0 + ((x1 - x0) & ~1), last_y = y0 + ((y1 - y0) & ~1);
      if (x0 >= min_x && y0 >= min_y && last_x + 1 <= max_x && last_y + 1 <= max_y) {
        if (x1 - x0 == kBlock - 1 && y1 - y0 == kBlock - 1 && targets != nullptr) {
          WholeBlock(x0, y0);
          return;
        }
        if (x1 - x0 == kBlock - 1) {
          for (int qy = y0; qy <= y1; qy += 2) AppendRow(x0, qy);
          return;
        }
        for (int qy = y0; qy <= y1; qy += 2) {
          for (int qx = x0; qx <= x1; qx += 2) Append(qx, qy, 0xF);
        }
        return;
      }
      for (int qy = y0; qy <= y1; qy += 2) {
        for (int qx = x0; qx <= x1; qx += 2) Emit(qx, qy, 0xF);
      }
      return;
    }
    if (narrow && targets != nullptr && Fits(bx, by)) {
      for (int k = 0; k < 3; ++k) start[k] = at[k];
      WholeBlock(bx, by, EdgePixels(start) & BoundsPixels(bx, by));
      return;
    }
    Crossed(x0, x1, y0, y1, start);
  }

  // The pixels of a block inside all three edges, as WholeBlock takes them, from the edges'
  // values at its top-left pixel (narrow only).
  std::uint64_t EdgePixels(const std::int64_t* start) const {
    I8 row[3], down[3];
    for (int k = 0; k < 3; ++k) {
      const std::int64_t at = std::clamp(start[k], -bound[k], bound[k]);
      row[k] = Splat8(static_cast<std::int32_t>(at)) + step_x[k];
      down[k] = Splat8(static_cast<std::int32_t>(tri.edges[k].b));
    }
    std::uint64_t pixels = 0;
    for (int r = 0; r < kBlock; ++r) {
      pixels |= static_cast<std::uint64_t>(~LaneBits(row[0] | row[1] | row[2]) & 0xFFu) << (8 * r);
      for (int k = 0; k < 3; ++k) row[k] += down[k];
    }
    return pixels;
  }

  // A block an edge crosses: quad by quad, from the edges' values at (x0, y0).
  void Crossed(int x0, int x1, int y0, int y1, std::int64_t* start) {
    const EdgeFunction* edges = tri.edges;
    if (narrow) {
      // Two rows of pixels at a time, a sign bit per pixel and edge: outside any edge when the
      // three values' or is negative.
      I8 top[3], down[3];
      for (int k = 0; k < 3; ++k) {
        const std::int64_t at = std::clamp(start[k], -bound[k], bound[k]);
        top[k] = Splat8(static_cast<std::int32_t>(at)) + step_x[k];
        down[k] = Splat8(static_cast<std::int32_t>(edges[k].b));
      }
      for (int qy = y0; qy <= y1; qy += 2) {
        const unsigned upper = ~LaneBits(top[0] | top[1] | top[2]);
        const unsigned lower =
            ~LaneBits((top[0] + down[0]) | (top[1] + down[1]) | (top[2] + down[2]));
        for (int i = 0, qx = x0; qx <= x1; ++i, qx += 2) {
          const unsigned mask = ((upper >> (2 * i)) & 3u) | (((lower >> (2 * i)) & 3u) << 2);
          if (mask) Emit(qx, qy, mask);
        }
        for (int k = 0; k < 3; ++k) top[k] += down[k] + down[k];
      }
      return;
    }
    for (int qy = y0; qy <= y1; qy += 2) {
      std::int64_t e0 = start[0], e1 = start[1], e2 = start[2];
      for (int qx = x0; qx <= x1; qx += 2) {
        const unsigned mask = EdgeMask(e0, edges[0].a, edges[0].b) & EdgeMask(e1, edges[1].a, edges[1].b) &
                              EdgeMask(e2, edges[2].a, edges[2].b);
        e0 += 2 * edges[0].a;
        e1 += 2 * edges[1].a;
        e2 += 2 * edges[2].a;
        if (mask) Emit(qx, qy, mask);
      }
      for (int k = 0; k < 3; ++k) start[k] += 2 * edges[k].b;
    }
  }
};

}  // namespace

void RasterizeTriangle(const RasterContext& context, int worker, const SetupTriangle& tri,
                       const PlaneEquation* planes, const TileRect& tile, RasterScratch& scratch) {
  const int min_x = std::max(tri.min_x, tile.x0);
  const int min_y = std::max(tri.min_y, tile.y0);
  const int max_x = std::min(tri.max_x, tile.x1 - 1);
  const int max_y = std::min(tri.max_y, tile.y1 - 1);
  if (min_x > max_x || min_y > max_y) return;

  const DrawState& s = *context.state;
  QuadBatch& batch = scratch.batch;
  batch.quad_count = 0;
  batch.varying_count = std::clamp(s.varying_count, 0, kMaxVaryings);
  batch.face = tri.face;
  scratch.block.varying_count = batch.varying_count;
  scratch.block.face = tri.face;

  const LaneTargets* targets = context.pixel_stage->Targets(worker);
  const PlaneEquation& iw = planes[0];
  const bool constant_w = iw.a == 0.0f && iw.b == 0.0f;
  const float w = constant_w ? 1.0f / std::max(kMinInvW, iw.c + 0.0f) : 0.0f;
  Interpolants interpolants;
  BuildInterpolants(s, batch.varying_count, planes, targets, constant_w, w, batch, interpolants);
  const PlaneEquation& z = planes[1];
  const bool flat_depth = z.a == 0.0f && z.b == 0.0f;
  const auto flat_d16 = static_cast<std::uint16_t>(QuantizeD16(Splat8(z.c))[0]);
  const BatchInputs inputs{context,    worker, tri, planes, interpolants, targets, IsSimpleMerge(s, context.early_depth),
                           constant_w, w,      flat_depth, flat_d16};
  Walk walk{inputs, tri, targets, scratch, min_x, min_y, max_x, max_y};
  walk.fit_x = std::min(tile.x1, s.target.width);
  walk.fit_y = std::min(tile.y1, s.target.height);
  if (s.depth.data != nullptr) {
    walk.fit_x = std::min(walk.fit_x, s.depth.width);
    walk.fit_y = std::min(walk.fit_y, s.depth.height);
  }
  walk.PrepareWholeBlocks();
  // Blocks aligned to kBlock within the target; tiles are multiples of it. The edges' values
  // step from block to block (exact integers).
  const int first_x = min_x & ~(kBlock - 1), first_y = min_y & ~(kBlock - 1);
  std::int64_t row[3];
  for (int k = 0; k < 3; ++k) {
    const EdgeFunction& e = tri.edges[k];
    row[k] = e.c + e.a * (first_x - tri.origin_x) + e.b * (first_y - tri.origin_y);
  }
  const std::int64_t block_count = (max_x - first_x) / kBlock + 1;
  for (int by = first_y; by <= max_y; by += kBlock) {
    // Along a row of blocks each edge's value moves one way, so the blocks it leaves wholly
    // outside (below 0 at every pixel) lie at one end: the walk starts and ends within the
    // others (one block wider, for safety; Block tests them all again).
    std::int64_t first = 0, last = block_count - 1;
    for (int k = 0; k < 3; ++k) {
      const std::int64_t step = kBlock * tri.edges[k].a;
      const std::int64_t most = row[k] + walk.whole_hi[k];  // over block 0's pixels
      if (step > 0 && most < 0) first = std::max(first, -most / step - 1);
      if (step < 0) last = most < 0 ? -1 : std::min(last, most / -step + 1);
      if (step == 0 && most < 0) last = -1;
    }
    first = std::min(first, block_count);
    std::int64_t at[3];
    for (int k = 0; k < 3; ++k) at[k] = row[k] + first * kBlock * tri.edges[k].a;
    for (std::int64_t j = first; j <= last; ++j) {
      walk.Block(first_x + static_cast<int>(j) * kBlock, by, at);
      for (int k = 0; k < 3; ++k) at[k] += kBlock * tri.edges[k].a;
    }
    for (int k = 0; k < 3; ++k) row[k] += kBlock * tri.edges[k].b;
  }
  if (batch.quad_count > 0) walk.Flush();
}

}  // namespace d3d9::pipeline
