// Output merge: alpha test, depth test and write, blending and the colour write, in the
// platform's order, onto plain views of the target and the depth buffer.
//
// Depth is compared at the depth buffer's precision: the pixel's depth (clamped to [0, 1]) is
// quantised as the format stores it (round to nearest of z * (2^bits - 1)) before the test. The
// alpha test compares the pixel's alpha at 8 bits, (int)(a * 255 + 0.5), with ALPHAREF.
#pragma once

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "d3d9/pipeline/stages.h"
#include "d3d9/pipeline/state.h"

namespace d3d9::pipeline {

template <typename T>
inline bool Compare(CmpFunc func, T value, T reference) {
  switch (func) {
    case CmpFunc::kNever: return false;
    case CmpFunc::kLess: return value < reference;
    case CmpFunc::kEqual: return value == reference;
    case CmpFunc::kLessEqual: return value <= reference;
    case CmpFunc::kGreater: return value > reference;
    case CmpFunc::kNotEqual: return value != reference;
    case CmpFunc::kGreaterEqual: return value >= reference;
    case CmpFunc::kAlways: return true;
  }
  return true;
}

// Outcomes a comparison passes: bit 0 less, bit 1 equal, bit 2 greater.
inline unsigned CompareOutcomes(CmpFunc func) {
  switch (func) {
    case CmpFunc::kNever: return 0;
    case CmpFunc::kLess: return 1;
    case CmpFunc::kEqual: return 2;
    case CmpFunc::kLessEqual: return 3;
    case CmpFunc::kGreater: return 4;
    case CmpFunc::kNotEqual: return 5;
    case CmpFunc::kGreaterEqual: return 6;
    case CmpFunc::kAlways: return 7;
  }
  return 7;
}

// Compare without a branch, given CompareOutcomes.
inline bool ComparePasses(unsigned outcomes, std::uint32_t value, std::uint32_t reference) {
  return (outcomes >> ((value >= reference) + (value > reference))) & 1u;
}

// Quantised depths of `lanes` lanes (a multiple of 8).
void QuantizeDepths(DepthFormat format, const float* z, std::uint32_t* out, int lanes);

// The depth as the format stores it, comparable as an unsigned integer (D32F_LOCKABLE keeps the
// float's bits, which order like the values for 0..1).
inline std::uint32_t QuantizeDepth(DepthFormat format, float z) {
  const float c = z > 0.0f ? (z < 1.0f ? z : 1.0f) : 0.0f;
  switch (format) {
    case DepthFormat::kD16: return static_cast<std::uint32_t>(c * 65535.0f + 0.5f);
    case DepthFormat::kD24S8:
    case DepthFormat::kD24X8:
      return static_cast<std::uint32_t>(static_cast<double>(c) * 16777215.0 + 0.5);
    case DepthFormat::kD32:
      return static_cast<std::uint32_t>(static_cast<double>(c) * 4294967295.0 + 0.5);
    case DepthFormat::kD32FLockable: return std::bit_cast<std::uint32_t>(c);
  }
  return 0;
}

inline std::uint32_t ReadDepth(const DepthView& d, int x, int y) {
  const std::uint8_t* row = d.data + static_cast<std::ptrdiff_t>(y) * d.pitch;
  if (d.format == DepthFormat::kD16) {
    std::uint16_t v;
    std::memcpy(&v, row + 2 * static_cast<std::ptrdiff_t>(x), 2);
    return v;
  }
  std::uint32_t v;
  std::memcpy(&v, row + 4 * static_cast<std::ptrdiff_t>(x), 4);
  // D24S8 keeps the stencil in the low byte.
  if (d.format == DepthFormat::kD24S8 || d.format == DepthFormat::kD24X8) v >>= 8;
  return v;
}

inline void WriteDepth(const DepthView& d, int x, int y, std::uint32_t value) {
  std::uint8_t* row = d.data + static_cast<std::ptrdiff_t>(y) * d.pitch;
  if (d.format == DepthFormat::kD16) {
    const auto v = static_cast<std::uint16_t>(value);
    std::memcpy(row + 2 * static_cast<std::ptrdiff_t>(x), &v, 2);
    return;
  }
  std::uint8_t* p = row + 4 * static_cast<std::ptrdiff_t>(x);
  if (d.format == DepthFormat::kD24S8 || d.format == DepthFormat::kD24X8) {
    std::uint32_t old;
    std::memcpy(&old, p, 4);
    value = (value << 8) | (old & 0xFFu);
  }
  std::memcpy(p, &value, 4);
}

// Whether the draw tests depth at all (enabled and a buffer bound).
inline bool DepthTestActive(const DrawState& s) { return s.z_enable && s.depth.data != nullptr; }

// Round to nearest, saturating: (int)(c * 255 + 0.5); NaN gives 0.
inline std::uint32_t ToUnorm8(float c) {
  // std::max(0, NaN) is 0.
  const float s = std::min(1.0f, std::max(0.0f, c));
  return static_cast<std::uint32_t>(static_cast<std::int32_t>(s * 255.0f + 0.5f));
}

// The blend equation for one pixel: source and destination colours in, the result out.
Float4 BlendColors(const DrawState& s, const Float4& src, const Float4& dest);

// The target's pixel as floats (X8R8G8B8 reads alpha 1, R32F reads (r, 1, 1, 1)).
Float4 ReadColor(const ColorView& target, int x, int y);

// Merges a shaded batch. `depth_tested` says the depth test already ran before shading (the
// batch's coverage holds only passing pixels), so only the write is left; the test may then hand
// over the batch's depths as it quantised them (QuantizeDepths of batch.depth), or null. For
// half a block on a D16 buffer it may hand them over instead as the rows of the buffer, four of
// eight (`depth_rows`), the pixels of quads 0-3 and then of quads 4-7.
void MergeBatch(const DrawState& s, const QuadBatch& batch, const PixelOutput& out,
                bool depth_tested, const std::uint32_t* quantized_depth = nullptr,
                const std::uint16_t* depth_rows = nullptr);

// Whether MergeBatch takes its common way for a draw: an 8-bit target written whole, no blending,
// no alpha test, depth not tested here (already before shading, or not at all) and not written
// by the program. Worked out once, so that the batches can go there directly.
bool IsSimpleMerge(const DrawState& s, bool depth_tested);

// MergeBatch for a draw where IsSimpleMerge holds.
void MergeSimpleBatch(const DrawState& s, const QuadBatch& batch, const PixelOutput& out,
                      const std::uint32_t* quantized_depth, const std::uint16_t* depth_rows);

// MergeSimpleBatch for half a block (QuadBatch::half_block) whose depths are to be written as
// `depth_rows` (D16), or not at all (null). All 32 pixels lie in the target and the depth buffer,
// also those the coverage leaves out, which keep what they hold.
void MergeHalfBlock(const DrawState& s, const QuadBatch& batch, const PixelOutput& out,
                    const std::uint16_t* depth_rows);

}  // namespace d3d9::pipeline
