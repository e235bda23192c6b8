// The seams between the fixed stages and the programmable ones the device runs: a vertex stage
// that shades vertices by index, and a pixel stage that shades batches of 2x2 quads.
#pragma once

#include <cstdint>
#include <span>

#include "d3d9/pipeline/types.h"

namespace d3d9::pipeline {

inline constexpr int kBatchQuads = 8;  // 32 lanes, the shader executor's width
inline constexpr int kBatchLanes = kBatchQuads * 4;

// Up to kBatchQuads quads of one primitive, structure of arrays. Lane l = quad * 4 + pixel, the
// pixels of a quad in the order (x, y), (x + 1, y), (x, y + 1), (x + 1, y + 1), so a horizontal
// derivative is lane 1 - lane 0 and a vertical one lane 2 - lane 0. Every lane of a quad is
// filled, also the pixels outside the primitive (helpers, their coverage bit clear).
struct QuadBatch {
  int quad_count = 0;
  int varying_count = 0;
  // The eight quads are half of an 8x8 block inside the target: quads 0-3 side by side from
  // (quad_x[0], quad_y[0]), 4-7 the same two rows lower; some may have nothing covered.
  bool half_block = false;
  float face = 1.0f;  // vFace: +1 clockwise on the screen (front), -1 counter-clockwise; +1 for points and lines
  std::uint8_t coverage[kBatchQuads] = {};  // bit p: pixel p of the quad is drawn
  std::int32_t quad_x[kBatchQuads] = {};    // top-left pixel of each quad (even)
  std::int32_t quad_y[kBatchQuads] = {};
  float pos_x[kBatchLanes] = {};  // vPos: the pixel centre, integer in this convention
  float pos_y[kBatchLanes] = {};
  float depth[kBatchLanes] = {};  // interpolated depth after the viewport, 0..1
  // varyings[v][c][lane]: component c of varying v, perspective-correct.
  float varyings[kMaxVaryings][4][kBatchLanes] = {};
};

// What the pixel stage returns for a batch.
struct PixelOutput {
  float color[4][kBatchLanes];  // oC0 (r, g, b, a)
  // Where oC0 is instead, when a stage leaves it in rows of its own (read until the merge of the
  // batch returns); null (as on entry): in `color`.
  const float (*color_rows)[kBatchLanes] = nullptr;
  float depth[kBatchLanes];     // oDepth, read only when the draw says the program writes it
  std::uint64_t kill = 0;       // bit lane: the pixel is discarded (texkill)
};

class VertexStage {
 public:
  virtual ~VertexStage() = default;
  // Shades the vertices with these indices (the base vertex already added) into `out`, which
  // has the same length. Called from the thread that draws, batches of up to a few hundred.
  virtual void Shade(std::span<const std::uint32_t> indices, std::span<ShadedVertex> out) = 0;
};

// Rows of kBatchLanes floats the rasteriser fills in place of the batch's own, for a stage that
// reads its inputs elsewhere (the shader executor's input registers): one per varying component
// and for the two components of vPos, null where the stage reads nothing; no row is given twice.
struct LaneTargets {
  float* varyings[kMaxVaryings][4] = {};
  float* pos_x = nullptr;
  float* pos_y = nullptr;
};

class PixelStage {
 public:
  virtual ~PixelStage() = default;
  // Null (the default): the stage reads QuadBatch::varyings, pos_x and pos_y. Otherwise those stay
  // unwritten and each batch's values land in the rows given, which stay this worker's for the
  // draw and which the stage only reads (a row may keep its values from batch to batch); asked
  // before the worker's first batch of each triangle in a tile.
  virtual const LaneTargets* Targets(int /*worker*/) { return nullptr; }
  // Shades one batch. Called concurrently from the workers; `worker` is below the pool's
  // thread count and no two concurrent calls share it. `out.kill` is zero and `out.color_rows`
  // null on entry.
  virtual void Shade(int worker, const QuadBatch& batch, PixelOutput& out) = 0;
};

}  // namespace d3d9::pipeline
