#pragma once
// Texture sampling for texld*: a plain-data view of a texture and of a
// sampler's state, filled by the device; the sampler reads texels through it.

#include <cstddef>
#include <cstdint>

#include "d3d9/shader/program.h"

namespace d3d9::shader {

enum class TextureFormat : uint8_t { kUnknown, kA8R8G8B8, kX8R8G8B8, kA32B32G32R32F, kR32F };

// D3DTEXTUREFILTERTYPE and D3DTEXTUREADDRESS values.
enum class Filter : uint8_t { kNone = 0, kPoint = 1, kLinear = 2, kAnisotropic = 3 };
enum class Address : uint8_t { kWrap = 1, kMirror = 2, kClamp = 3, kBorder = 4, kMirrorOnce = 5 };

struct TextureLevel {
  const std::byte* texels = nullptr;
  int width = 0;
  int height = 1;
  int depth = 1;
  ptrdiff_t row_pitch = 0;    // bytes between rows
  ptrdiff_t slice_pitch = 0;  // bytes between slices (volumes)
};

// levels[face * level_count + level]; a cube map has six faces in
// D3DCUBEMAP_FACES order, other types one.
struct TextureView {
  TextureType type = TextureType::k2D;
  TextureFormat format = TextureFormat::kUnknown;
  const TextureLevel* levels = nullptr;
  int level_count = 0;
};

struct SamplerState {
  Filter min_filter = Filter::kPoint;
  Filter mag_filter = Filter::kPoint;
  Filter mip_filter = Filter::kNone;
  Address address_u = Address::kWrap;
  Address address_v = Address::kWrap;
  Address address_w = Address::kWrap;
  uint32_t border_color = 0;  // D3DCOLOR, ARGB
  float mip_lod_bias = 0.0f;
  int max_mip_level = 0;      // the largest level used
};

// What SampleLanesFast works out from a binding's texture and state, once
// rather than on every call: the vector kernel and the level it reads, or
// none (kernel null) when the lane loops sample it.
struct SamplingPlan {
  using Kernel = bool (*)(const SamplingPlan& plan, const SamplerState& state, const float* u,
                          const float* v, float* r, float* g, float* b, float* a);
  Kernel kernel = nullptr;
  const TextureLevel* level = nullptr;
  bool planned = false;  // if not, SampleLanesFast works it out on each call
  // The level as the kernels read it, each value in eight lanes, so that a
  // call starts sampling at once: its size as floats, its last texel on
  // each axis, and the texels between rows.
  // Left uninitialised by default: a plan made for one call fills them only
  // when it has a kernel.
  alignas(32) float width[8];
  alignas(32) float height[8];
  alignas(32) int32_t last_u[8];
  alignas(32) int32_t last_v[8];
  alignas(32) int32_t pitch[8];
};

// What one sampler register s# reads; texture == nullptr reads opaque black.
struct SamplerBinding {
  const TextureView* texture = nullptr;
  SamplerState state;
  SamplingPlan plan{};
};

// Fills binding.plan from its texture and state; again whenever either changes.
void PlanSampling(SamplerBinding& binding);

// Samples every lane of `lanes`: coordinates u, v, w (w only for cube and
// volume textures) and a level of detail (log2 of texels per pixel, before
// the sampler's bias) per lane, or null where NeedsLod is false; writes rgba
// per lane.
void SampleLanes(const SamplerBinding& binding, const float* u, const float* v, const float* w,
                 const float* lod, LaneMask lanes, float* r, float* g, float* b, float* a);

// The plan SampleLanesFast follows, worked out now.
SamplingPlan PlanOf(const SamplerBinding& binding);

// SampleLanesFast for a binding not planned: plans it for this call.
bool SampleLanesUnplanned(const SamplerBinding& binding, const float* u, const float* v, float* r,
                          float* g, float* b, float* a);

// SampleLanes for the common case: a 2D texture of 8-bit texels, the
// addressing modes of the vector kernels, no level of detail needed; every
// lane is sampled. Returns false, writing nothing, otherwise. Inlined: a
// planned binding goes straight to its kernel.
inline bool SampleLanesFast(const SamplerBinding& binding, const float* u, const float* v,
                            float* r, float* g, float* b, float* a) {
  const SamplingPlan& p = binding.plan;
  if (!p.planned) return SampleLanesUnplanned(binding, u, v, r, g, b, a);
  return p.kernel != nullptr && p.kernel(p, binding.state, u, v, r, g, b, a);
}

// Whether the sampler's result depends on the level of detail; if not, the
// lod passed to SampleLanes is ignored and need not be computed.
bool NeedsLod(const SamplerBinding& binding);

// Level of detail per lane from the coordinates' screen derivatives (in
// texture coordinates; w only for cube and volume textures).
void ComputeLod(const SamplerBinding& binding, const float* dudx, const float* dvdx,
                const float* dwdx, const float* dudy, const float* dvdy, const float* dwdy,
                LaneMask lanes, float* lod);

}  // namespace d3d9::shader
