// The seam between the device's API and its engine: a checked draw call, handed over with the
// device's state, turned into the plain values the renderer and the shader executor take.
#pragma once

#include <d3d9.h>

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "d3d9/device_state.h"
#include "d3d9/fixed_function.h"
#include "d3d9/pipeline/renderer.h"
#include "d3d9/program_stages.h"
#include "d3d9/shader/executor.h"

namespace d3d9 {

// A draw the API layer has checked: every vertex and index it reads lies inside its buffer.
struct DrawCall {
  D3DPRIMITIVETYPE type = D3DPT_TRIANGLELIST;
  UINT primitive_count = 0;
  UINT vertex_count = 0;          // vertices (or indices) the primitives use
  INT base_vertex = 0;            // added to every index (or the first vertex of a plain draw)
  const void* indices = nullptr;  // null: vertices base_vertex, base_vertex + 1, ...
  D3DFORMAT index_format = D3DFMT_INDEX16;
  std::uint32_t min_index = 0;    // the range the indices span (after scanning)
  std::uint32_t max_index = 0;
};

// Worker threads for devices made from now on; 0 gives the default (the machine's cores).
void SetDrawThreads(int threads);

class DrawEngine {
 public:
  DrawEngine();
  ~DrawEngine();
  DrawEngine(const DrawEngine&) = delete;
  DrawEngine& operator=(const DrawEngine&) = delete;

  // Draws into the bound render target and depth buffer. D3DERR_INVALIDCALL when the
  // programs cannot be linked (a pixel program reading more varyings than there are).
  HRESULT Draw(DeviceState& state, const DrawCall& call);

  // Does the fill a clear left waiting on the surface (Surface::SetPendingFill), if any, on the
  // draw workers.
  void ApplyPendingFill(Surface& surface);

  // The draw workers, also for clearing: the same rows then land on the same threads.
  pipeline::WorkerPool& Pool() { return pool_; }

 private:
  // The textures and sampler states of 16 sampler registers, as the sampler reads them.
  struct SamplerSet {
    std::array<shader::TextureView, kPixelSamplers> views{};
    std::array<std::vector<shader::TextureLevel>, kPixelSamplers> levels;
    std::array<shader::SamplerBinding, kPixelSamplers> bindings{};
  };
  void BindSamplers(const DeviceState& state, int first_slot, int count, SamplerSet& set);

  pipeline::WorkerPool pool_;
  pipeline::Renderer renderer_;
  std::unique_ptr<shader::ExecutorContext> vertex_context_;
  std::vector<PixelContext> pixel_contexts_;

  // Scratch of the current draw, kept from draw to draw.
  std::vector<pipeline::VertexElement> elements_;
  std::array<pipeline::StreamBinding, kMaxStreams> streams_{};
  struct Varying {
    std::uint8_t usage;
    std::uint8_t index;
  };
  std::vector<Varying> pixel_inputs_;
  std::vector<VaryingLink> varying_links_;
  std::vector<int> fixed_outputs_;
  std::vector<PixelInputSlot> pixel_input_slots_;
  SamplerSet pixel_samplers_;
  SamplerSet vertex_samplers_;
};

}  // namespace d3d9
