// Rasterization of set-up triangles inside one tile: 2x2 quads with coverage masks, walked with
// the integer edge functions, interpolated (perspective-correct) in batches, shaded by the pixel
// stage and merged.
#pragma once

#include <cstdint>

#include "d3d9/pipeline/stages.h"
#include "d3d9/pipeline/state.h"
#include "d3d9/pipeline/triangle_setup.h"

namespace d3d9::pipeline {

struct TileRect {
  int x0 = 0, y0 = 0, x1 = 0, y1 = 0;  // [x0, x1) x [y0, y1), x0 and y0 even
};

// Read-only during a draw, shared by the workers.
struct RasterContext {
  const DrawState* state = nullptr;
  PixelStage* pixel_stage = nullptr;
  // Depth tested before shading: the program does not write depth, so the result is the same.
  bool early_depth = false;
};

// Per-worker buffers, reused from batch to batch.
struct RasterScratch {
  QuadBatch batch;
  // Whole 8x8 blocks, two batches of two rows of four quads each, shaded apart from the quads
  // gathered in `batch` (a triangle touches each pixel once, so the order does not matter).
  QuadBatch block;
  PixelOutput output;
  std::uint32_t quantized_depth[kBatchLanes];  // the batch's depths as the early test compared them
  std::uint16_t depth_rows[kBatchLanes];       // the same, of half a block, as four rows of eight D16
};

void RasterizeTriangle(const RasterContext& context, int worker, const SetupTriangle& triangle,
                       const PlaneEquation* planes, const TileRect& tile, RasterScratch& scratch);

}  // namespace d3d9::pipeline
