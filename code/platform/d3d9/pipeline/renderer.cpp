/*
 * Turns a draw call into pixels in two phases: vertices are shaded in cache-sized batches and
 * assembled into triangles, then the triangles are binned by screen tile and rasterised by a pool
 * of workers. Points and lines become pairs of triangles and join the same path. Set-up triangles
 * and their planes gather in shared vectors until a limit or the end of the draw, when the tile
 * jobs read them and the vectors are emptied. Queued surface fills run ahead of the next flushed
 * triangles, or alone through FinishFills. CheckDraw belongs before Draw, which reads indices
 * without testing their range.
 */
#include "d3d9/pipeline/renderer.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include "d3d9/pipeline/clipper.h"
#include "d3d9/pipeline/output_merge.h"

namespace d3d9::pipeline {
namespace {

// Set-up triangles held before the tiles are rasterised; bounds the memory a long draw takes.
constexpr std::size_t kMaxPendingTriangles = 4096;

std::size_t IndexSize(IndexFormat f) { return f == IndexFormat::kIndex32 ? 4 : 2; }

// The memcpy lets the index buffer sit at any alignment. A 16-bit index is zero-extended, so
// 0xFFFF is plain index 65535.
std::uint32_t ReadIndex(const DrawCall& call, std::uint32_t position) {
  const auto* bytes = static_cast<const std::uint8_t*>(call.indices);
  if (call.index_format == IndexFormat::kIndex32) {
    std::uint32_t v;
    std::memcpy(&v, bytes + 4 * static_cast<std::size_t>(position), 4);
    return v;
  }
  std::uint16_t v;
  std::memcpy(&v, bytes + 2 * static_cast<std::size_t>(position), 2);
  return v;
}

bool Finite(const Float4& p) {
  return std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z) && std::isfinite(p.w);
}

}  // namespace

bool CheckDraw(const VertexLayout& layout, const DrawCall& call, std::size_t index_bytes) {
  const std::uint64_t count = VertexCountForPrimitives(call.type, call.primitive_count);
  // No vertices is valid when no primitives were asked for; otherwise the draw is refused.
  if (count == 0) return call.primitive_count == 0;
  if (call.indices == nullptr) {
    // Both ends are inclusive: start 10 with 6 vertices checks 10 to 15.
    return CheckVertexRange(layout, call.start_vertex,
                            static_cast<std::int64_t>(call.start_vertex) + count - 1);
  }
  // Dividing the buffer size, rather than multiplying the count, cannot overflow. A trailing
  // partial index is not counted: 13 bytes of 16-bit indices allow 6.
  if (count > index_bytes / IndexSize(call.index_format)) return false;
  const auto range = ScanIndices(call.indices, call.index_format, count);
  // The 64-bit sums keep a negative result negative for the range check, instead of wrapping to a
  // large index.
  return range && CheckVertexRange(layout, static_cast<std::int64_t>(range->min) + call.base_vertex,
                                   static_cast<std::int64_t>(range->max) + call.base_vertex);
}

// Intersects the viewport with the surfaces and the scissor. Right and bottom are exclusive; when
// nothing overlaps, left >= right or top >= bottom, which Draw takes as an empty draw.
Rect DrawClipRect(const DrawState& s) {
  Rect r{std::max(s.viewport.x, 0), std::max(s.viewport.y, 0),
         std::min(s.viewport.x + s.viewport.width, s.target.width),
         std::min(s.viewport.y + s.viewport.height, s.target.height)};
  // The depth surface may be smaller than the target, and a pixel outside it would have no depth
  // to test.
  if (s.depth.data != nullptr && s.z_enable) {
    r.right = std::min(r.right, s.depth.width);
    r.bottom = std::min(r.bottom, s.depth.height);
  }
  if (s.scissor_enable) {
    r.left = std::max(r.left, s.scissor.left);
    r.top = std::max(r.top, s.scissor.top);
    r.right = std::min(r.right, s.scissor.right);
    r.bottom = std::min(r.bottom, s.scissor.bottom);
  }
  return r;
}

Renderer::Renderer(WorkerPool& pool)
    : pool_(pool) {
  // One scratch per pool thread, because tile jobs pick theirs by worker number and use it without
  // locking.
  for (int i = 0; i < pool.ThreadCount(); ++i) scratch_.push_back(std::make_unique<WorkerScratch>());
  // Cache slots index this array directly, so it must hold a full cache.
  shaded_.resize(VertexCache::kCapacity);
  pending_slots_.reserve(VertexCache::kCapacity * 3);
  clipped_.resize(kMaxClipVertices);
  triangles_.reserve(kMaxPendingTriangles);
}

Renderer::~Renderer() = default;

void Renderer::Draw(const DrawState& state, const DrawCall& call, VertexStage& vertex_stage,
                    PixelStage& pixel_stage) {
  primitive_vertices_ = VerticesPerPrimitive(call.type);
  if (primitive_vertices_ == 0 || call.primitive_count == 0) return;
  if (state.target.data == nullptr || state.viewport.width <= 0 || state.viewport.height <= 0) return;
  const Rect clip = DrawClipRect(state);
  if (clip.left >= clip.right || clip.top >= clip.bottom) return;

  // Borrowed for this call: assembly and every flush read them through the members, so they are
  // reset only after the last RasterizePending.
  state_ = &state;
  pixel_stage_ = &pixel_stage;
  setup_ = SetupContext{state.viewport, clip, std::clamp(state.varying_count, 0, kMaxVaryings),
                        state.varying_flags};
  // A NaN or infinite bias is ignored and the set-up keeps its default.
  if (std::isfinite(state.depth_bias)) setup_.depth_bias = state.depth_bias;
  if (std::isfinite(state.slope_scale_depth_bias)) {
    setup_.slope_scale_depth_bias = state.slope_scale_depth_bias;
  }
  guard_band_ = GuardBandFor(state.viewport.width, state.viewport.height);

  const int tiles_x = (state.target.width + kTileWidth - 1) / kTileWidth;
  const int tiles_y = (state.target.height + kTileHeight - 1) / kTileHeight;
  // RasterizePending leaves the bins empty, so they can be reused, with their memory, while the
  // tile grid keeps its shape.
  if (tiles_x != tiles_x_ || tiles_y != tiles_y_) {
    tiles_x_ = tiles_x;
    tiles_y_ = tiles_y;
    bins_.assign(static_cast<std::size_t>(tiles_x) * tiles_y, {});
  }

  cache_.Clear();
  pending_slots_.clear();
  for (std::uint32_t t = 0; t < call.primitive_count; ++t) {
    // Tested between primitives, not inside one: ShadePending drops the queued slots, so a flush
    // halfway would split a primitive across two batches.
    if (cache_.Full()) ShadePending(vertex_stage);
    std::uint32_t positions[3];
    PrimitiveVertices(call.type, t, positions);
    for (int k = 0; k < primitive_vertices_; ++k) {
      const std::uint32_t p = positions[k];
      // The unsigned sum wraps, so index 5 with base vertex -2 gives 3.
      const std::uint32_t index =
          call.indices ? static_cast<std::uint32_t>(ReadIndex(call, p) + call.base_vertex)
                       : call.start_vertex + p;
      pending_slots_.push_back(cache_.Lookup(index));
    }
  }
  ShadePending(vertex_stage);
  RasterizePending();
  state_ = nullptr;
  pixel_stage_ = nullptr;
}

// Shades the vertices the cache has gathered, then assembles primitives in submission order from
// the queued slots. Output i belongs to slot i, so a vertex shared by several primitives is shaded
// once per batch.
void Renderer::ShadePending(VertexStage& vertex_stage) {
  const auto& indices = cache_.Pending();
  if (!indices.empty()) {
    vertex_stage.Shade(indices, std::span(shaded_.data(), indices.size()));
    for (int v = 0; v < setup_.varying_count; ++v) {
      if (!(state_->varying_flags[v] & kVaryingClamp)) continue;
      for (std::size_t i = 0; i < indices.size(); ++i) {
        for (int c = 0; c < 4; ++c) {
          float& x = shaded_[i].varyings[v][c];
          // Written so that NaN fails the first comparison and becomes 0; 1.5 becomes 1. Clamping
          // here, before clipping, means that cut edges interpolate the clamped values.
          x = x > 0.0f ? (x < 1.0f ? x : 1.0f) : 0.0f;
        }
      }
    }
  }
  const std::size_t n = static_cast<std::size_t>(primitive_vertices_);
  for (std::size_t i = 0; i + n <= pending_slots_.size(); i += n) {
    const ShadedVertex& a = shaded_[pending_slots_[i]];
    if (n == 3) {
      ProcessTriangle(a, shaded_[pending_slots_[i + 1]], shaded_[pending_slots_[i + 2]]);
    } else if (n == 2) {
      ProcessLine(a, shaded_[pending_slots_[i + 1]]);
    } else {
      ProcessPoint(a);
    }
  }
  // The slots refer to this batch's results, which the next batch overwrites, so both are cleared
  // together.
  pending_slots_.clear();
  cache_.Clear();
}

void Renderer::ProcessTriangle(const ShadedVertex& a, const ShadedVertex& b,
                               const ShadedVertex& c) {
  if (!Finite(a.position) || !Finite(b.position) || !Finite(c.position)) return;
  // Taken once from the whole triangle, before clipping, so that all the pieces of a clipped
  // triangle share one orientation and face.
  const float winding = ClipSpaceWinding(a.position, b.position, c.position);
  if (winding == 0.0f) return;
  const bool clockwise = winding > 0.0f;
  const CullMode cull = state_->cull;
  if ((cull == CullMode::kCw && clockwise) || (cull == CullMode::kCcw && !clockwise)) return;
  // vFace: clockwise is the front, whatever the cull mode (a counter-clockwise primitive has a
  // negative area).
  const float face = clockwise ? 1.0f : -1.0f;

  const unsigned ca = ClipOutcode(a.position, guard_band_);
  const unsigned cb = ClipOutcode(b.position, guard_band_);
  const unsigned cc = ClipOutcode(c.position, guard_band_);
  if ((ca | cb | cc) == 0) {
    AddTriangle(a, b, c, a, clockwise, face);
    return;
  }
  // All three corners lie outside one common plane, so nothing can be visible.
  if (ca & cb & cc) return;
  const int n = ClipTriangle(a, b, c, setup_.varying_count, guard_band_, clipped_.data());
  // Fan over the clipped polygon: 5 vertices give (0,1,2), (0,2,3) and (0,3,4), fewer than 3 give
  // none. Flat values still come from the original first vertex, not from a cut one.
  for (int i = 1; i + 1 < n; ++i) {
    AddTriangle(clipped_[0], clipped_[i], clipped_[i + 1], a, clockwise, face);
  }
}

// Route for expanded points and lines. The cull mode is not consulted and the face is fixed at 1;
// the winding merely tells the set-up which way the corners run.
void Renderer::ProcessUnculled(const ShadedVertex& a, const ShadedVertex& b,
                               const ShadedVertex& c, const ShadedVertex& flat) {
  const float winding = ClipSpaceWinding(a.position, b.position, c.position);
  if (winding == 0.0f) return;
  const bool clockwise = winding > 0.0f;
  const unsigned ca = ClipOutcode(a.position, guard_band_);
  const unsigned cb = ClipOutcode(b.position, guard_band_);
  const unsigned cc = ClipOutcode(c.position, guard_band_);
  if ((ca | cb | cc) == 0) {
    AddTriangle(a, b, c, flat, clockwise, 1.0f);
    return;
  }
  if (ca & cb & cc) return;
  ShadedVertex polygon[kMaxClipVertices];
  const int n = ClipTriangle(a, b, c, setup_.varying_count, guard_band_, polygon);
  for (int i = 1; i + 1 < n; ++i) AddTriangle(polygon[0], polygon[i], polygon[i + 1], flat, clockwise, 1.0f);
}

void Renderer::ProcessPoint(const ShadedVertex& a) {
  if (!Finite(a.position)) return;
  constexpr unsigned kDepthPlanes = 7;  // near, far, w
  // Only the centre's depth and w are tested. A centre off the side of the screen is kept, since
  // its square may still reach into view.
  if (ClipOutcode(a.position, guard_band_) & kDepthPlanes) return;
  const float size = std::isfinite(state_->point_size) ? std::clamp(state_->point_size, 0.0f, 8192.0f) : 1.0f;
  // The viewport spans 2 units after the divide by w, so size / width is half the point's width:
  // size 4 on 800 pixels gives 0.005, or 2 pixels each side. Multiplying by w cancels the later
  // divide.
  const float dx = size / static_cast<float>(state_->viewport.width) * a.position.w;
  const float dy = size / static_cast<float>(state_->viewport.height) * a.position.w;
  ShadedVertex corner[4] = {a, a, a, a};  // top left, top right, bottom left, bottom right
  corner[0].position.x -= dx;
  corner[0].position.y += dy;
  corner[1].position.x += dx;
  corner[1].position.y += dy;
  corner[2].position.x -= dx;
  corner[2].position.y -= dy;
  corner[3].position.x += dx;
  corner[3].position.y -= dy;
  ProcessUnculled(corner[0], corner[1], corner[2], a);
  ProcessUnculled(corner[1], corner[3], corner[2], a);
}

void Renderer::ProcessLine(const ShadedVertex& a, const ShadedVertex& b) {
  if (!Finite(a.position) || !Finite(b.position)) return;
  // Clip the segment to 0 <= z <= w and w >= epsilon first, so its direction on the screen is
  // known; the guard band is left to the pieces.
  float t0 = 0.0f, t1 = 1.0f;
  // Narrows [t0, t1] to the part where the signed distance, da at the start and db at the end, is
  // not negative. Distances -1 and 3 raise t0 to 0.25; 3 and -1 lower t1 to 0.75. False means
  // nothing is left.
  auto clip = [&](float da, float db) {
    if (da < 0.0f && db < 0.0f) return false;
    if (da < 0.0f) t0 = std::max(t0, da / (da - db));
    if (db < 0.0f) t1 = std::min(t1, da / (da - db));
    return t0 < t1;
  };
  const Float4& pa = a.position;
  const Float4& pb = b.position;
  if (!clip(pa.z, pb.z) || !clip(pa.w - pa.z, pb.w - pb.z) ||
      !clip(pa.w - kClipEpsilon, pb.w - kClipEpsilon)) {
    return;
  }
  // Cuts are computed from the original a and b, not from these copies, so moving one end does not
  // disturb the other.
  ShadedVertex ends[2] = {a, b};
  const int varyings = setup_.varying_count;
  auto lerp = [&](float t, ShadedVertex& out) {
    for (int c = 0; c < 4; ++c) out.position[c] = pa[c] + t * (pb[c] - pa[c]);
    for (int v = 0; v < varyings; ++v) {
      for (int c = 0; c < 4; ++c) out.varyings[v][c] = a.varyings[v][c] + t * (b.varyings[v][c] - a.varyings[v][c]);
    }
  };
  if (t0 > 0.0f) lerp(t0, ends[0]);
  if (t1 < 1.0f) lerp(t1, ends[1]);

  const Viewport& vp = state_->viewport;
  const Float4& ea = ends[0].position;
  const Float4& eb = ends[1].position;
  // Screen direction, with y flipped to point down. The scale is twice the pixel length, which is
  // harmless because only the signs and the larger axis are used.
  const double dx = (static_cast<double>(eb.x) / eb.w - static_cast<double>(ea.x) / ea.w) * vp.width;
  const double dy = (static_cast<double>(ea.y) / ea.w - static_cast<double>(eb.y) / eb.w) * vp.height;
  if (!std::isfinite(dx) || !std::isfinite(dy) || (dx == 0.0 && dy == 0.0)) return;
  const bool x_major = std::abs(dx) >= std::abs(dy);
  // Half a pixel either side across the major axis; a line running backwards along it moves
  // by one sub-pixel step so that its first pixel, not its last, is the one drawn.
  const float across_x = x_major ? 0.0f : 1.0f / vp.width;
  const float across_y = x_major ? 1.0f / vp.height : 0.0f;
  // One pixel is 2 / width after the divide by w, so this is one sub-pixel step. It points back
  // towards the start: right for a line running left, down for one running up.
  const float nudge = 2.0f / kSubPixelScale;
  const float along_x = x_major && dx < 0 ? nudge / vp.width : 0.0f;
  const float along_y = !x_major && dy < 0 ? -nudge / vp.height : 0.0f;
  // Corners 0 and 1 straddle the start, 2 and 3 the end; the two triangles share the diagonal from
  // 1 to 2.
  ShadedVertex quad[4] = {ends[0], ends[0], ends[1], ends[1]};
  for (int i = 0; i < 4; ++i) {
    Float4& p = quad[i].position;
    const float side = (i & 1) ? 1.0f : -1.0f;
    p.x += (side * across_x + along_x) * p.w;
    p.y += (side * across_y + along_y) * p.w;
  }
  ProcessUnculled(quad[0], quad[1], quad[2], a);
  ProcessUnculled(quad[1], quad[3], quad[2], a);
}

void Renderer::AddTriangle(const ShadedVertex& a, const ShadedVertex& b, const ShadedVertex& c,
                           const ShadedVertex& flat, bool clockwise, float face) {
  const std::size_t plane_count = PlaneCount(setup_.varying_count);
  const std::size_t first = planes_.size();
  planes_.resize(first + plane_count);
  SetupTriangle tri;
  // Planes are written straight into the shared vector, so a rejected triangle has to give its
  // space back.
  if (!SetUpTriangle(setup_, a, b, c, flat, clockwise, face, tri, planes_.data() + first)) {
    planes_.resize(first);
    return;
  }
  // Stored as an offset, because the vector may move when later triangles make it grow.
  tri.planes = static_cast<std::uint32_t>(first);
  triangles_.push_back(tri);
  if (triangles_.size() >= kMaxPendingTriangles) RasterizePending();
}

// Replaces any fills still queued. They wait until a draw flushes triangles or FinishFills is
// called; a draw that yields no triangles leaves them queued.
void Renderer::FillFirst(const SurfaceFill* fills, int count) {
  fill_count_ = std::clamp(count, 0, 2);
  std::copy_n(fills, fill_count_, fills_);
}

void Renderer::FinishFills() {
  const int fill_count = fill_count_;
  fill_count_ = 0;
  if (fill_count == 0) return;
  int bands = 0;
  // Rounded up, and taken from the tallest surface, so that a last partial band is covered.
  for (int k = 0; k < fill_count; ++k) bands = std::max(bands, (fills_[k].height + kTileHeight - 1) / kTileHeight);
  // Band b on worker b % n, as a draw's tiles and a present's bands go.
  pool_.Run(0, bands, [&](int, int band) {
    for (int k = 0; k < fill_count; ++k) {
      const SurfaceFill& f = fills_[k];
      FillBox(f, 0, band * kTileHeight, f.width, std::min(f.height, (band + 1) * kTileHeight));
    }
  });
}

void Renderer::RasterizePending() {
  if (triangles_.empty()) return;
  active_tiles_.clear();
  // Triangle bounds are inclusive, so one that crosses a border enters several bins. Indices are
  // appended in submission order, which keeps overlapping triangles in draw order within a tile.
  for (std::size_t i = 0; i < triangles_.size(); ++i) {
    const SetupTriangle& t = triangles_[i];
    const int tx0 = t.min_x / kTileWidth, tx1 = t.max_x / kTileWidth;
    const int ty0 = t.min_y / kTileHeight, ty1 = t.max_y / kTileHeight;
    for (int ty = ty0; ty <= ty1; ++ty) {
      for (int tx = tx0; tx <= tx1; ++tx) {
        auto& bin = bins_[static_cast<std::size_t>(ty) * tiles_x_ + tx];
        if (bin.empty()) active_tiles_.push_back(ty * tiles_x_ + tx);
        bin.push_back(static_cast<std::uint32_t>(i));
      }
    }
  }
  const RasterContext context{state_, pixel_stage_,
                              DepthTestActive(*state_) && !state_->shader_writes_depth};
  // Jobs index tiles by their number, so that a band goes to the worker that clears it and
  // presents it; the tiles between the first and the last that no triangle touches are skipped.
  // With fills to do first, every tile is a job.
  const auto [first, last] = std::minmax_element(active_tiles_.begin(), active_tiles_.end());
  const int fill_count = fill_count_;
  // Cleared before the jobs start, so that a second flush in the same draw does not fill over
  // pixels already drawn.
  fill_count_ = 0;
  const int first_tile = fill_count > 0 ? 0 : *first;
  const int end_tile = fill_count > 0 ? tiles_x_ * tiles_y_ : *last + 1;
  pool_.Run(first_tile, end_tile, [&](int worker, int tile) {
    const int tx = tile % tiles_x_, ty = tile / tiles_x_;
    // Fills come before the empty-bin test, so tiles without triangles are filled too.
    for (int k = 0; k < fill_count; ++k) {
      const SurfaceFill& f = fills_[k];
      FillBox(f, tx * kTileWidth, ty * kTileHeight, std::min(f.width, (tx + 1) * kTileWidth),
              std::min(f.height, (ty + 1) * kTileHeight));
    }
    if (bins_[tile].empty()) return;
    const TileRect rect{tx * kTileWidth, ty * kTileHeight, (tx + 1) * kTileWidth, (ty + 1) * kTileHeight};
    for (std::uint32_t index : bins_[tile]) {
      const SetupTriangle& t = triangles_[index];
      RasterizeTriangle(context, worker, t, planes_.data() + t.planes, rect, scratch_[worker]->raster);
    }
  });
  // Emptying only the touched bins is enough. This relies on Run having finished its jobs, since
  // they read the bins, triangles and planes.
  for (int tile : active_tiles_) bins_[tile].clear();
  triangles_.clear();
  planes_.clear();
}

}  // namespace d3d9::pipeline
