#include "d3d9/program_stages.h"

#include <algorithm>
#include <cstring>


namespace d3d9 {

using shader::kLanes;
namespace slot = shader::slot;

ProgramVertexStage::ProgramVertexStage(shader::ExecutorContext& context,
                                       const shader::Program& program,
                                       const shader::Bindings& bindings,
                                       const pipeline::VertexLayout& layout, int position_slot,
                                       std::span<const VaryingLink> varyings)
    : context_(context),
      program_(program),
      bindings_(bindings),
      layout_(layout),
      position_slot_(position_slot),
      varyings_(varyings) {}

void ProgramVertexStage::Shade(std::span<const std::uint32_t> indices,
                               std::span<pipeline::ShadedVertex> out) {
  for (std::size_t first = 0; first < indices.size(); first += kLanes) {
    const int count = static_cast<int>(std::min<std::size_t>(kLanes, indices.size() - first));
    // Inputs the declaration does not supply read 0.
    std::memset(&context_.Reg(slot::kInput), 0,
                sizeof(shader::ExecutorContext::Register) * slot::kInputCount);
    pipeline::FetchVerticesSoA(layout_, indices.subspan(first, count),
                               &context_.Reg(slot::kInput)[0][0], kLanes);
    const shader::LaneMask lanes =
        count == kLanes ? shader::kAllLanes : (shader::LaneMask{1} << count) - 1;
    context_.Run(program_, bindings_, lanes);
    for (int i = 0; i < count; ++i) {
      pipeline::ShadedVertex& v = out[first + i];
      if (position_slot_ >= 0) {
        const auto& p = context_.Reg(position_slot_);
        v.position = {p[0][i], p[1][i], p[2][i], p[3][i]};
      } else {
        v.position = {};
      }
      for (std::size_t k = 0; k < varyings_.size(); ++k) {
        if (varyings_[k].slot < 0) {
          v.varyings[k] = {};
          continue;
        }
        const auto& r = context_.Reg(varyings_[k].slot);
        v.varyings[k] = {r[0][i], r[1][i], r[2][i], r[3][i]};
      }
    }
  }
}

ProgramPixelStage::ProgramPixelStage(std::span<PixelContext> contexts,
                                     const shader::Program& program,
                                     const shader::Bindings& bindings,
                                     std::span<const PixelInputSlot> input_slots)
    : contexts_(contexts), program_(program), bindings_(bindings), input_slots_(input_slots) {}

namespace {

static_assert(pipeline::kBatchLanes == kLanes, "a batch is one run of the executor");

}  // namespace

// Zeroes the input registers once per program, so that what the rasteriser does not write (the
// components a program reads but does not declare, registers it reads by index, vPos.zw)
// reads 0 and never what another program or batch left; then points the rasteriser at the
// rows it fills.
void ProgramPixelStage::Prepare(PixelContext& pc) const {
  shader::ExecutorContext& context = *pc.context;
  std::memset(&context.Reg(slot::kInput), 0,
              sizeof(shader::ExecutorContext::Register) * slot::kInputCount);
  std::memset(&context.Reg(slot::kPos), 0, sizeof(shader::ExecutorContext::Register));
  pc.targets = {};
  const std::size_t count = std::min<std::size_t>(input_slots_.size(), pipeline::kMaxVaryings);
  for (std::size_t v = 0; v < count; ++v) {
    for (int c = 0; c < 4; ++c) {
      if (!(input_slots_[v].mask & (1u << c))) continue;
      float* row = context.Reg(input_slots_[v].slot)[c];
      // Two varyings that declare the same component of one register: the later one is what
      // the program reads, and each row keeps one writer.
      for (std::size_t earlier = 0; earlier < v; ++earlier) {
        if (pc.targets.varyings[earlier][c] == row) pc.targets.varyings[earlier][c] = nullptr;
      }
      pc.targets.varyings[v][c] = row;
    }
  }
  if (program_.uses_position) {
    pc.targets.pos_x = context.Reg(slot::kPos)[0];
    pc.targets.pos_y = context.Reg(slot::kPos)[1];
  }
  pc.prepared_program = program_.id;
}

const pipeline::LaneTargets* ProgramPixelStage::Targets(int worker) {
  PixelContext& pc = contexts_[worker];
  if (pc.prepared_program != program_.id) Prepare(pc);
  return &pc.targets;
}

void ProgramPixelStage::Shade(int worker, const pipeline::QuadBatch& batch,
                              pipeline::PixelOutput& out) {
  // The inputs are in place (Targets).
  shader::ExecutorContext& context = *contexts_[worker].context;
  const int count = batch.quad_count * 4;
  if (program_.uses_face) {
    auto& face = context.Reg(slot::kFace);
    for (int c = 0; c < 4; ++c) std::fill_n(face[c], count, batch.face);
  }
  const shader::LaneMask lanes =
      count == kLanes ? shader::kAllLanes : (shader::LaneMask{1} << count) - 1;
  context.Run(program_, bindings_, lanes);
  // The merge reads oC0 where the program left it.
  out.color_rows = context.Reg(slot::kColorOut);
  if (program_.writes_depth) {
    std::memcpy(out.depth, context.Reg(slot::kDepthOut)[0], count * sizeof(float));
  }
  out.kill |= static_cast<std::uint64_t>(context.killed() & lanes);
}

}  // namespace d3d9
