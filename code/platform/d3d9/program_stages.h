// The programmable stages the renderer calls: a vertex program over batches of vertices and a
// pixel program over batches of 2x2 quads, both run by the shader executor.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "d3d9/pipeline/stages.h"
#include "d3d9/pipeline/vertex_fetch.h"
#include "d3d9/shader/executor.h"

namespace d3d9 {

// Where a varying comes from in the vertex stage's output; -1: nowhere (it reads 0).
// Where a varying lands in the pixel program: its input register and the components declared
// for it there (two varyings may share a register, each with its own components).
struct PixelInputSlot {
  int slot = 0;
  std::uint8_t mask = 0xF;
};

struct VaryingLink {
  int slot = -1;
};

class ProgramVertexStage final : public pipeline::VertexStage {
 public:
  ProgramVertexStage(shader::ExecutorContext& context, const shader::Program& program,
                     const shader::Bindings& bindings, const pipeline::VertexLayout& layout,
                     int position_slot, std::span<const VaryingLink> varyings);

  void Shade(std::span<const std::uint32_t> indices,
             std::span<pipeline::ShadedVertex> out) override;

 private:
  shader::ExecutorContext& context_;
  const shader::Program& program_;
  const shader::Bindings& bindings_;
  const pipeline::VertexLayout& layout_;
  int position_slot_;
  std::span<const VaryingLink> varyings_;
};

// A worker's executor for pixel programs, the program its input registers were last set up for
// (every component the rasteriser does not write holds 0 from then on) and the rows of those
// registers the rasteriser writes for that program.
struct PixelContext {
  std::unique_ptr<shader::ExecutorContext> context = std::make_unique<shader::ExecutorContext>();
  std::uint64_t prepared_program = 0;
  pipeline::LaneTargets targets;
};

class ProgramPixelStage final : public pipeline::PixelStage {
 public:
  // `contexts` has one executor per worker; `input_slots` where each varying goes and the
  // components the program declares for it.
  ProgramPixelStage(std::span<PixelContext> contexts, const shader::Program& program,
                    const shader::Bindings& bindings, std::span<const PixelInputSlot> input_slots);

  // The rasteriser interpolates straight into the worker's input registers: the declared
  // components of each varying, and vPos where the program reads it.
  const pipeline::LaneTargets* Targets(int worker) override;
  void Shade(int worker, const pipeline::QuadBatch& batch, pipeline::PixelOutput& out) override;

 private:
  void Prepare(PixelContext& context) const;

  std::span<PixelContext> contexts_;
  const shader::Program& program_;
  const shader::Bindings& bindings_;
  std::span<const PixelInputSlot> input_slots_;
};

}  // namespace d3d9
