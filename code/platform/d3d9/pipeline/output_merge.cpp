#include "d3d9/pipeline/output_merge.h"
#include "d3d9/pipeline/simd.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>

namespace d3d9::pipeline {
namespace {

bool IsUnorm(ColorFormat f) { return f == ColorFormat::kA8R8G8B8 || f == ColorFormat::kX8R8G8B8; }

Float4 FromColor(std::uint32_t c) {
  return {((c >> 16) & 0xFF) / 255.0f, ((c >> 8) & 0xFF) / 255.0f, (c & 0xFF) / 255.0f,
          (c >> 24) / 255.0f};
}

Float4 Factor(Blend blend, const Float4& s, const Float4& d, const Float4& k) {
  switch (blend) {
    case Blend::kZero: return {0, 0, 0, 0};
    case Blend::kOne: return {1, 1, 1, 1};
    case Blend::kSrcColor: return s;
    case Blend::kInvSrcColor: return {1 - s.x, 1 - s.y, 1 - s.z, 1 - s.w};
    case Blend::kSrcAlpha:
    case Blend::kBothSrcAlpha: return {s.w, s.w, s.w, s.w};
    case Blend::kInvSrcAlpha:
    case Blend::kBothInvSrcAlpha: return {1 - s.w, 1 - s.w, 1 - s.w, 1 - s.w};
    case Blend::kDestAlpha: return {d.w, d.w, d.w, d.w};
    case Blend::kInvDestAlpha: return {1 - d.w, 1 - d.w, 1 - d.w, 1 - d.w};
    case Blend::kDestColor: return d;
    case Blend::kInvDestColor: return {1 - d.x, 1 - d.y, 1 - d.z, 1 - d.w};
    case Blend::kSrcAlphaSat: {
      const float f = std::min(s.w, 1 - d.w);
      return {f, f, f, 1};
    }
    case Blend::kBlendFactor: return k;
    case Blend::kInvBlendFactor: return {1 - k.x, 1 - k.y, 1 - k.z, 1 - k.w};
  }
  return {1, 1, 1, 1};
}

std::uint8_t* PixelAddress(const ColorView& t, int x, int y, int bytes) {
  return t.data + static_cast<std::ptrdiff_t>(y) * t.pitch + static_cast<std::ptrdiff_t>(x) * bytes;
}

void WriteColor(const ColorView& t, int x, int y, const Float4& c, std::uint32_t mask) {
  switch (t.format) {
    case ColorFormat::kA8R8G8B8:
    case ColorFormat::kX8R8G8B8: {
      std::uint8_t* p = PixelAddress(t, x, y, 4);
      std::uint32_t old;
      std::memcpy(&old, p, 4);
      const std::uint32_t a = t.format == ColorFormat::kX8R8G8B8 ? 0xFFu : ToUnorm8(c.w);
      const std::uint32_t value =
          (a << 24) | (ToUnorm8(c.x) << 16) | (ToUnorm8(c.y) << 8) | ToUnorm8(c.z);
      const std::uint32_t bits = ((mask & 1) ? 0x00FF0000u : 0) | ((mask & 2) ? 0x0000FF00u : 0) |
                                 ((mask & 4) ? 0x000000FFu : 0) |
                                 ((mask & 8) || t.format == ColorFormat::kX8R8G8B8 ? 0xFF000000u : 0);
      const std::uint32_t merged = (old & ~bits) | (value & bits);
      std::memcpy(p, &merged, 4);
      return;
    }
    case ColorFormat::kA32B32G32R32F: {
      auto* p = reinterpret_cast<float*>(PixelAddress(t, x, y, 16));
      for (int i = 0; i < 4; ++i) {
        const float v = c[i];
        if (mask & (1u << i)) std::memcpy(p + i, &v, 4);
      }
      return;
    }
    case ColorFormat::kR32F:
      if (mask & 1) std::memcpy(PixelAddress(t, x, y, 4), &c.x, 4);
      return;
  }
}

// ToUnorm8 over eight lanes.
[[gnu::always_inline]] inline U8 Unorm8x8(const float* c) {
  const F8 s = Clamp8(Load8<F8>(c), 0.0f, 1.0f);
  return reinterpret_cast<U8>(__builtin_convertvector(s * Splat8(255.0f) + Splat8(0.5f), I8));
}

// Eight lanes of oC0 as the 8-bit target stores them (kOpaque: X8R8G8B8, 0xFF whatever the
// alpha; a parameter of its own, so that the test leaves the loops).
template <bool kOpaque>
[[gnu::always_inline]] inline U8 Packed8x8(const float (*color)[kBatchLanes], int l) {
  const U8 rgb = (Unorm8x8(color[0] + l) << 16) | (Unorm8x8(color[1] + l) << 8) | Unorm8x8(color[2] + l);
  return kOpaque ? rgb | Splat8(0xFF000000u) : rgb | (Unorm8x8(color[3] + l) << 24);
}

// The four rows of half a block from (x, y): quads 0-3 along the first two, 4-7 the next two.
template <bool kOpaque>
[[gnu::always_inline]] inline void StoreHalfBlock(const float (*color)[kBatchLanes], std::uint8_t* row,
                                                  std::ptrdiff_t pitch) {
  for (int half = 0; half < 2; ++half) {
    const U8 left = Packed8x8<kOpaque>(color, 16 * half), right = Packed8x8<kOpaque>(color, 16 * half + 8);
    Store8(row, TopRow(left, right));
    Store8(row + pitch, BottomRow(left, right));
    row += 2 * pitch;
  }
}

// The lanes of the pixels drawn in one row of four quads side by side (`shift` 0: their top
// row, 2: their bottom row), all ones there.
[[gnu::always_inline]] inline U8 DrawnRow(const std::uint8_t* coverage, int shift) {
  unsigned bits = 0;
  for (int k = 0; k < 4; ++k) bits |= ((coverage[k] >> shift) & 3u) << (2 * k);
  return reinterpret_cast<U8>((Splat8(bits) & U8{1, 2, 4, 8, 16, 32, 64, 128}) != 0);
}

// `value` where `drawn`, `old` elsewhere.
template <typename V>
[[gnu::always_inline]] inline V Select(V drawn, V value, V old) {
  return (value & drawn) | (old & ~drawn);
}

// StoreHalfBlock of the pixels the batch's coverage draws, and their depths from `depth_rows`
// (or none): the others keep what they hold.
template <bool kOpaque>
[[gnu::always_inline]] inline void StorePartOfHalfBlock(const QuadBatch& batch,
                                                        const float (*color)[kBatchLanes],
                                                        std::uint8_t* row, std::ptrdiff_t pitch,
                                                        const std::uint16_t* depth_rows,
                                                        std::uint8_t* z, std::ptrdiff_t depth_pitch) {
  for (int r = 0; r < 4; ++r) {
    const int half = r >> 1;
    const U8 drawn = DrawnRow(batch.coverage + 4 * half, 2 * (r & 1));
    const U8 left = Packed8x8<kOpaque>(color, 16 * half), right = Packed8x8<kOpaque>(color, 16 * half + 8);
    std::uint8_t* at = row + r * pitch;
    Store8(at, Select(drawn, (r & 1) ? BottomRow(left, right) : TopRow(left, right), Load8<U8>(at)));
    if (depth_rows == nullptr) continue;
    std::uint8_t* zr = z + r * depth_pitch;
    Store8(zr, Select(__builtin_convertvector(drawn, Depth16x8), Load8<Depth16x8>(depth_rows + 8 * r),
                      Load8<Depth16x8>(zr)));
  }
}

}  // namespace

QUILLET_VECTOR_CLONES void MergeHalfBlock(const DrawState& s, const QuadBatch& batch,
                                          const PixelOutput& out, const std::uint16_t* depth_rows) {
  if (out.kill != 0) {
    MergeSimpleBatch(s, batch, out, nullptr, depth_rows);
    return;
  }
  const float (*color)[kBatchLanes] = out.color_rows ? out.color_rows : out.color;
  const bool opaque = s.target.format == ColorFormat::kX8R8G8B8;
  const int x = batch.quad_x[0], y = batch.quad_y[0];
  const std::ptrdiff_t pitch = s.target.pitch;
  std::uint8_t* row = s.target.data + static_cast<std::ptrdiff_t>(y) * pitch + static_cast<std::ptrdiff_t>(x) * 4;
  std::uint64_t coverage8;
  std::memcpy(&coverage8, batch.coverage, 8);
  if (coverage8 != 0x0F0F0F0F0F0F0F0Full) {
    const std::ptrdiff_t depth_pitch = s.depth.pitch;
    std::uint8_t* z = depth_rows == nullptr ? nullptr
                                            : s.depth.data + static_cast<std::ptrdiff_t>(y) * depth_pitch +
                                                  static_cast<std::ptrdiff_t>(x) * 2;
    if (opaque) {
      StorePartOfHalfBlock<true>(batch, color, row, pitch, depth_rows, z, depth_pitch);
    } else {
      StorePartOfHalfBlock<false>(batch, color, row, pitch, depth_rows, z, depth_pitch);
    }
    return;
  }
  if (opaque) {
    StoreHalfBlock<true>(color, row, pitch);
  } else {
    StoreHalfBlock<false>(color, row, pitch);
  }
  if (depth_rows == nullptr) return;
  const std::ptrdiff_t depth_pitch = s.depth.pitch;
  std::uint8_t* z = s.depth.data + static_cast<std::ptrdiff_t>(y) * depth_pitch + static_cast<std::ptrdiff_t>(x) * 2;
  for (int r = 0; r < 4; ++r) std::memcpy(z + r * depth_pitch, depth_rows + 8 * r, 16);
}

// The common case: an 8-bit target written whole, no alpha test, depth already tested.
QUILLET_VECTOR_CLONES void MergeSimpleBatch(const DrawState& s, const QuadBatch& batch,
                                            const PixelOutput& out,
                                            const std::uint32_t* quantized_depth,
                                            const std::uint16_t* depth_rows) {
  const float (*color)[kBatchLanes] = out.color_rows ? out.color_rows : out.color;
  const bool write_depth = DepthTestActive(s) && s.z_write;
  const int lanes = (batch.quad_count * 4 + 7) & ~7;
  // X8R8G8B8 stores 0xFF whatever the alpha.
  const bool opaque = s.target.format == ColorFormat::kX8R8G8B8;
  const bool d16 = s.depth.format == DepthFormat::kD16;
  if (!d16) depth_rows = nullptr;
  const bool quad_writes = !write_depth || d16;  // a whole quad in a few moves
  const int quad_count = batch.quad_count;
  const std::uint64_t kill = out.kill;
  std::uint8_t* const target = s.target.data;
  std::uint8_t* const depth_data = s.depth.data;
  const std::ptrdiff_t pitch = s.target.pitch, depth_pitch = s.depth.pitch;
  std::uint64_t coverage8;
  std::memcpy(&coverage8, batch.coverage, 8);
  const bool half_block = batch.half_block && quad_writes && kill == 0 && coverage8 == 0x0F0F0F0F0F0F0F0Full;
  std::uint32_t own_depth[kBatchLanes];
  const std::uint32_t* depth = quantized_depth;
  if (write_depth && depth == nullptr && !(half_block && depth_rows != nullptr)) {
    QuantizeDepths(s.depth.format, batch.depth, own_depth, lanes);
    depth = own_depth;
  }
  if (half_block) {
    // Half a block, all drawn: four rows of eight pixels.
    const int x = batch.quad_x[0], y = batch.quad_y[0];
    std::uint8_t* row = target + static_cast<std::ptrdiff_t>(y) * pitch + static_cast<std::ptrdiff_t>(x) * 4;
    std::uint8_t* z = depth_data + static_cast<std::ptrdiff_t>(y) * depth_pitch +
                      static_cast<std::ptrdiff_t>(x) * 2;
    if (opaque) {
      StoreHalfBlock<true>(color, row, pitch);
    } else {
      StoreHalfBlock<false>(color, row, pitch);
    }
    if (!write_depth) return;
    for (int half = 0; half < 2; ++half) {
      if (depth_rows != nullptr) {
        std::memcpy(z, depth_rows + 16 * half, 16);
        std::memcpy(z + depth_pitch, depth_rows + 16 * half + 8, 16);
      } else {
        const U8 zl = Load8<U8>(depth + 16 * half), zr = Load8<U8>(depth + 16 * half + 8);
        Store8(z, __builtin_convertvector(TopRow(zl, zr), Depth16x8));
        Store8(z + depth_pitch, __builtin_convertvector(BottomRow(zl, zr), Depth16x8));
      }
      z += 2 * depth_pitch;
    }
    return;
  }
  std::uint32_t packed[kBatchLanes];
  if (opaque) {
    for (int l = 0; l < lanes; l += 8) Store8(packed + l, Packed8x8<true>(color, l));
  } else {
    for (int l = 0; l < lanes; l += 8) Store8(packed + l, Packed8x8<false>(color, l));
  }
  // Four whole quads side by side (a row of a block inside the triangle): two rows of eight
  // pixels, each one store.
  auto whole_row = [&](int q) {
    if (!quad_writes || q + 4 > quad_count) return false;
    std::uint32_t coverage4;
    std::memcpy(&coverage4, batch.coverage + q, 4);
    const int x = batch.quad_x[q], y = batch.quad_y[q];
    return coverage4 == 0x0F0F0F0Fu && ((kill >> (q * 4)) & 0xFFFF) == 0 &&
           batch.quad_x[q + 3] == x + 6 && batch.quad_y[q + 3] == y &&
           batch.quad_x[q + 1] == x + 2 && batch.quad_x[q + 2] == x + 4 &&
           batch.quad_y[q + 1] == y && batch.quad_y[q + 2] == y;
  };
  for (int q = 0; q < quad_count; ++q) {
    if (whole_row(q)) {
      const int x = batch.quad_x[q], y = batch.quad_y[q];
      const U8 left = Load8<U8>(packed + q * 4), right = Load8<U8>(packed + q * 4 + 8);
      std::uint8_t* row = target + static_cast<std::ptrdiff_t>(y) * pitch + static_cast<std::ptrdiff_t>(x) * 4;
      Store8(row, TopRow(left, right));
      Store8(row + pitch, BottomRow(left, right));
      if (write_depth) {
        const U8 zl = Load8<U8>(depth + q * 4), zr = Load8<U8>(depth + q * 4 + 8);
        std::uint8_t* z = depth_data + static_cast<std::ptrdiff_t>(y) * depth_pitch +
                          static_cast<std::ptrdiff_t>(x) * 2;
        Store8(z, __builtin_convertvector(TopRow(zl, zr), Depth16x8));
        Store8(z + depth_pitch, __builtin_convertvector(BottomRow(zl, zr), Depth16x8));
      }
      q += 3;
      continue;
    }
    const unsigned coverage = batch.coverage[q] & ~static_cast<unsigned>(kill >> (q * 4)) & 0xFu;
    if (coverage == 0) continue;
    const int x = batch.quad_x[q], y = batch.quad_y[q];
    std::uint8_t* row = target + static_cast<std::ptrdiff_t>(y) * pitch +
                        static_cast<std::ptrdiff_t>(x) * 4;
    if (coverage == 0xF && quad_writes) {
      std::memcpy(row, &packed[q * 4], 8);
      std::memcpy(row + pitch, &packed[q * 4 + 2], 8);
      if (write_depth) {
        // Two 16-bit depths side by side, as one word per row.
        std::uint8_t* z = depth_data + static_cast<std::ptrdiff_t>(y) * depth_pitch +
                          static_cast<std::ptrdiff_t>(x) * 2;
        const std::uint16_t top[2] = {static_cast<std::uint16_t>(depth[q * 4]),
                                      static_cast<std::uint16_t>(depth[q * 4 + 1])};
        const std::uint16_t bottom[2] = {static_cast<std::uint16_t>(depth[q * 4 + 2]),
                                         static_cast<std::uint16_t>(depth[q * 4 + 3])};
        std::memcpy(z, top, 4);
        std::memcpy(z + depth_pitch, bottom, 4);
      }
      continue;
    }
    for (int p = 0; p < 4; ++p) {
      if (!(coverage & (1u << p))) continue;
      std::memcpy(row + (p >> 1) * pitch + (p & 1) * 4, &packed[q * 4 + p], 4);
      if (write_depth) WriteDepth(s.depth, x + (p & 1), y + (p >> 1), depth[q * 4 + p]);
    }
  }
}

QUILLET_VECTOR_CLONES void QuantizeDepths(DepthFormat format, const float* z, std::uint32_t* out, int lanes) {
  if (format == DepthFormat::kD16) {
    for (int l = 0; l < lanes; ++l) {
      const float c = std::min(1.0f, std::max(0.0f, z[l]));
      out[l] = static_cast<std::uint32_t>(static_cast<std::int32_t>(c * 65535.0f + 0.5f));
    }
    return;
  }
  for (int l = 0; l < lanes; ++l) out[l] = QuantizeDepth(format, z[l]);
}

Float4 ReadColor(const ColorView& t, int x, int y) {
  switch (t.format) {
    case ColorFormat::kA8R8G8B8:
    case ColorFormat::kX8R8G8B8: {
      std::uint32_t v;
      std::memcpy(&v, PixelAddress(t, x, y, 4), 4);
      Float4 c = FromColor(v);
      if (t.format == ColorFormat::kX8R8G8B8) c.w = 1.0f;
      return c;
    }
    case ColorFormat::kA32B32G32R32F: {
      Float4 c;
      std::memcpy(&c, PixelAddress(t, x, y, 16), 16);
      return c;
    }
    case ColorFormat::kR32F: {
      Float4 c{0, 1, 1, 1};
      std::memcpy(&c.x, PixelAddress(t, x, y, 4), 4);
      return c;
    }
  }
  return {};
}

Float4 BlendColors(const DrawState& s, const Float4& src, const Float4& dest) {
  Float4 r;
  if (s.blend_op == BlendOp::kMin || s.blend_op == BlendOp::kMax) {
    for (int i = 0; i < 4; ++i) {
      r[i] = s.blend_op == BlendOp::kMin ? std::min(src[i], dest[i]) : std::max(src[i], dest[i]);
    }
    return r;
  }
  const Float4 k = FromColor(s.blend_factor);
  Blend src_blend = s.src_blend;
  Blend dest_blend = s.dest_blend;
  // The "both" factors set the destination's factor as well.
  if (src_blend == Blend::kBothSrcAlpha) dest_blend = Blend::kInvSrcAlpha;
  if (src_blend == Blend::kBothInvSrcAlpha) {
    src_blend = Blend::kInvSrcAlpha;
    dest_blend = Blend::kSrcAlpha;
  }
  const Float4 fs = Factor(src_blend, src, dest, k);
  const Float4 fd = Factor(dest_blend, src, dest, k);
  for (int i = 0; i < 4; ++i) {
    const float a = src[i] * fs[i];
    const float b = dest[i] * fd[i];
    switch (s.blend_op) {
      case BlendOp::kSubtract: r[i] = a - b; break;
      case BlendOp::kRevSubtract: r[i] = b - a; break;
      default: r[i] = a + b; break;
    }
  }
  return r;
}

bool IsSimpleMerge(const DrawState& s, bool depth_tested) {
  return IsUnorm(s.target.format) && !s.blend_enable && (s.color_write_enable & 0xF) == 0xF &&
         !s.alpha_test_enable && !(DepthTestActive(s) && !depth_tested) && !s.shader_writes_depth;
}

void MergeBatch(const DrawState& s, const QuadBatch& batch, const PixelOutput& out,
                bool depth_tested, const std::uint32_t* quantized_depth,
                const std::uint16_t* depth_rows) {
  const bool depth_active = DepthTestActive(s);
  const bool test_depth = depth_active && !depth_tested;
  const bool write_depth = depth_active && s.z_write;
  const bool unorm = IsUnorm(s.target.format);
  const std::uint32_t write_mask = s.color_write_enable & 0xF;
  const bool fast_write = unorm && !s.blend_enable && write_mask == 0xF;
  const std::uint32_t alpha_ref = s.alpha_ref & 0xFF;
  const float (*color)[kBatchLanes] = out.color_rows ? out.color_rows : out.color;

  if (IsSimpleMerge(s, depth_tested)) {
    MergeSimpleBatch(s, batch, out, depth_tested ? quantized_depth : nullptr,
                     depth_tested ? depth_rows : nullptr);
    return;
  }
  for (int q = 0; q < batch.quad_count; ++q) {
    const unsigned coverage = batch.coverage[q];
    for (int p = 0; p < 4; ++p) {
      if (!(coverage & (1u << p))) continue;
      const int lane = q * 4 + p;
      if (out.kill & (std::uint64_t{1} << lane)) continue;
      const int x = batch.quad_x[q] + (p & 1);
      const int y = batch.quad_y[q] + (p >> 1);
      Float4 src{color[0][lane], color[1][lane], color[2][lane], color[3][lane]};
      if (s.alpha_test_enable && !Compare(s.alpha_func, ToUnorm8(src.w), alpha_ref)) continue;
      if (depth_active) {
        const float z = s.shader_writes_depth ? out.depth[lane] : batch.depth[lane];
        const std::uint32_t zq = QuantizeDepth(s.depth.format, z);
        if (test_depth && !Compare(s.z_func, zq, ReadDepth(s.depth, x, y))) continue;
        if (write_depth) WriteDepth(s.depth, x, y, zq);
      }
      if (fast_write) {
        const std::uint32_t a = s.target.format == ColorFormat::kX8R8G8B8 ? 0xFFu : ToUnorm8(src.w);
        const std::uint32_t value =
            (a << 24) | (ToUnorm8(src.x) << 16) | (ToUnorm8(src.y) << 8) | ToUnorm8(src.z);
        std::memcpy(PixelAddress(s.target, x, y, 4), &value, 4);
        continue;
      }
      if (write_mask == 0) continue;
      if (unorm) {
        for (int i = 0; i < 4; ++i) src[i] = Clamp01(src[i]);
      }
      if (s.blend_enable) src = BlendColors(s, src, ReadColor(s.target, x, y));
      WriteColor(s.target, x, y, src, write_mask);
    }
  }
}

}  // namespace d3d9::pipeline
