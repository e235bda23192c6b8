// The draw driver: assembles a draw's triangles, has the vertex stage shade each vertex once,
// clips, sets up, bins the triangles into tiles and rasterises the tiles on the worker pool.
// Every tile takes its triangles in submission order, so the pixels do not depend on the number
// of threads.
//
//   WorkerPool pool(threads);            // with the device
//   Renderer renderer(pool);
//   if (!CheckDraw(layout, call, index_bytes)) return D3DERR_INVALIDCALL;
//   renderer.Draw(state, call, vertex_stage, pixel_stage);
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "d3d9/pipeline/fill.h"
#include "d3d9/pipeline/clipper.h"
#include "d3d9/pipeline/primitive_assembly.h"
#include "d3d9/pipeline/rasterizer.h"
#include "d3d9/pipeline/stages.h"
#include "d3d9/pipeline/state.h"
#include "d3d9/pipeline/triangle_setup.h"
#include "d3d9/pipeline/vertex_fetch.h"
#include "d3d9/pipeline/worker_pool.h"

namespace d3d9::pipeline {

struct DrawCall {
  PrimitiveType type = PrimitiveType::kTriangleList;
  std::uint32_t primitive_count = 0;
  std::uint32_t start_vertex = 0;   // without indices: the first vertex
  const void* indices = nullptr;    // with indices: the first one read (StartIndex applied)
  IndexFormat index_format = IndexFormat::kIndex16;
  std::int32_t base_vertex = 0;     // added to every index
};

// True when the draw reads only inside its buffers: `index_bytes` bytes are readable at
// call.indices (the index buffer from StartIndex on) and every vertex the draw names (index plus
// base vertex, or the vertex range) lies inside every stream the layout reads.
bool CheckDraw(const VertexLayout& layout, const DrawCall& call, std::size_t index_bytes);

// Pixels a draw may touch: the viewport within the target (and the depth buffer, if bound),
// within the scissor rectangle when that test is on.
Rect DrawClipRect(const DrawState& state);

// The target is cut into tiles, the workers' unit of work: bands of kTileHeight rows across the
// whole width (wider targets in columns of kTileWidth). Surfaces start on a cache line, so two
// threads share no line of the target or the depth buffer when a band's rows make whole lines
// (8 rows of 624 pixels do, in 32 or 16 bits). Narrower columns split the lines of every other
// depth row, and moving those lines between cores costs more than the finer balance gains.
// Tile edges fall between 8x8 blocks, so no quad is split and the pixels do not depend on the
// tiling.
inline constexpr int kTileWidth = 4096;
inline constexpr int kTileHeight = 8;

class Renderer {
 public:
  explicit Renderer(WorkerPool& pool);
  ~Renderer();
  Renderer(const Renderer&) = delete;
  Renderer& operator=(const Renderer&) = delete;

  // Draws the primitives. The device has checked the draw with CheckDraw. Points are squares of
  // point_size pixels around the vertex (dropped when the vertex lies outside 0 <= z <= w);
  // lines are one pixel wide, one pixel per step along their major axis, the first pixel drawn
  // and the last not (the diamond rule for ends on pixel centres). Neither is culled.
  void Draw(const DrawState& state, const DrawCall& call, VertexStage& vertex_stage,
            PixelStage& pixel_stage);

  // Whole surfaces of the next draw's target size (its target, its depth buffer) to be filled
  // first, each tile just before the draw's pixels land in it, by the worker that draws there,
  // so that the rows are still in its caches (a clear, put off until the draw).
  void FillFirst(const SurfaceFill* fills, int count);
  // The fills no draw took (the draw drew nothing, or there was none), band by band on the
  // workers.
  void FinishFills();

 private:
  void ShadePending(VertexStage& vertex_stage);
  void ProcessTriangle(const ShadedVertex& a, const ShadedVertex& b, const ShadedVertex& c);
  void ProcessPoint(const ShadedVertex& a);
  void ProcessLine(const ShadedVertex& a, const ShadedVertex& b);
  // Clips and sets up a piece of a point or line: never culled, always front facing.
  void ProcessUnculled(const ShadedVertex& a, const ShadedVertex& b, const ShadedVertex& c,
                       const ShadedVertex& flat);
  void AddTriangle(const ShadedVertex& a, const ShadedVertex& b, const ShadedVertex& c,
                   const ShadedVertex& flat, bool clockwise, float face);
  void RasterizePending();

  WorkerPool& pool_;
  // One per worker, on lines of its own: every batch writes both ends of a worker's scratch.
  struct alignas(64) WorkerScratch {
    RasterScratch raster;
  };
  std::vector<std::unique_ptr<WorkerScratch>> scratch_;

  // The current draw.
  const DrawState* state_ = nullptr;
  PixelStage* pixel_stage_ = nullptr;
  SetupContext setup_;
  GuardBand guard_band_;

  VertexCache cache_;
  std::vector<ShadedVertex> shaded_;
  int primitive_vertices_ = 3;
  std::vector<std::uint32_t> pending_slots_;  // primitive_vertices_ cache slots per primitive
  std::vector<ShadedVertex> clipped_;

  std::vector<SetupTriangle> triangles_;
  std::vector<PlaneEquation> planes_;
  int tiles_x_ = 0, tiles_y_ = 0;
  std::vector<std::vector<std::uint32_t>> bins_;
  std::vector<int> active_tiles_;
  SurfaceFill fills_[2];
  int fill_count_ = 0;
};

}  // namespace d3d9::pipeline
