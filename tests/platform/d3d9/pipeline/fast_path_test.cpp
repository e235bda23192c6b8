// The rasteriser's and the merge's shortcuts against their general paths: interpolation straight
// into a stage's own rows (LaneTargets) against the batch's rows, whole 8x8 blocks and rows of
// quads against single quads, the early depth test against the late one, and the 8-bit merge
// against the per-pixel one. Every variant draws the same scenes and must leave the same bytes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "d3d9/pipeline/output_merge.h"
#include "pipeline_fixture.h"

namespace pipeline_test {
namespace {

// What both stages output: varying 0's x and y, varying 1's z, vPos.x; kills a fixed pattern.
void Kill(const QuadBatch& b, PixelOutput& out) {
  for (int l = 0; l < b.quad_count * 4; ++l) {
    if ((b.quad_x[l / 4] / 2 + b.quad_y[l / 4] / 2 + l % 4) % 5 == 0) out.kill |= std::uint64_t{1} << l;
  }
}

class BatchStage : public PixelStage {
 public:
  void Shade(int, const QuadBatch& b, PixelOutput& out) override {
    for (int l = 0; l < b.quad_count * 4; ++l) {
      out.color[0][l] = b.varyings[0][0][l];
      out.color[1][l] = b.varyings[0][1][l];
      out.color[2][l] = b.varyings[1][2][l];
      out.color[3][l] = b.pos_x[l];
      out.depth[l] = b.depth[l];
    }
    if (kill) Kill(b, out);
  }
  bool kill = false;
};

class TargetStage : public PixelStage {
 public:
  explicit TargetStage(int threads) : rows_(static_cast<std::size_t>(threads)) {
    for (Rows& r : rows_) {
      // Poisoned: a lane the rasteriser should have written and did not shows.
      for (auto& row : r.v) std::fill(std::begin(row), std::end(row), -7.0f);
      r.targets.varyings[0][0] = r.v[0];
      r.targets.varyings[0][1] = r.v[1];
      r.targets.varyings[1][2] = r.v[2];
      r.targets.pos_x = r.v[3];
    }
  }
  const LaneTargets* Targets(int worker) override { return &rows_[worker].targets; }
  void Shade(int worker, const QuadBatch& b, PixelOutput& out) override {
    const Rows& r = rows_[worker];
    for (int l = 0; l < b.quad_count * 4; ++l) {
      for (int c = 0; c < 4; ++c) out.color[c][l] = r.v[c][l];
      out.depth[l] = b.depth[l];
    }
    if (kill) Kill(b, out);
  }
  bool kill = false;

 private:
  struct Rows {
    LaneTargets targets;
    float v[4][kBatchLanes];
  };
  std::vector<Rows> rows_;
};

struct Scene {
  int width, height;
  ColorFormat color;
  DepthFormat depth;
  bool perspective;
  bool scissor;
};

// The scene drawn one way: the target's and the depth buffer's bytes.
std::vector<std::uint8_t> Draw(const Scene& sc, bool targets, bool per_pixel_merge, bool late_depth,
                               bool kill, int threads) {
  const int color_bytes = sc.color == ColorFormat::kA32B32G32R32F ? 16 : 4;
  const int depth_bytes = sc.depth == DepthFormat::kD16 ? 2 : 4;
  std::vector<std::uint8_t> color(static_cast<std::size_t>(sc.width) * sc.height * color_bytes, 0x55);
  std::vector<std::uint8_t> depth(static_cast<std::size_t>(sc.width) * sc.height * depth_bytes);
  std::mt19937 rng(7);
  for (auto& b : depth) b = static_cast<std::uint8_t>(rng() >> 24 | 0x80);  // mostly far
  DrawState s;
  s.viewport = Viewport{0, 0, sc.width, sc.height, 0.0f, 1.0f};
  s.cull = CullMode::kNone;
  s.varying_count = 2;
  s.varying_flags[1] = kVaryingClamp;
  s.z_enable = true;
  s.z_func = CmpFunc::kLess;
  s.scissor_enable = sc.scissor;
  s.scissor = Rect{3, 5, sc.width - 9, sc.height - 2};
  // Alpha tested with ALWAYS and depth "written by the program" as interpolated change nothing
  // but the path through the merge.
  s.alpha_test_enable = per_pixel_merge;
  s.alpha_func = CmpFunc::kAlways;
  s.shader_writes_depth = late_depth;
  s.target = ColorView{color.data(), sc.width * color_bytes, sc.width, sc.height, sc.color};
  s.depth = DepthView{depth.data(), sc.width * depth_bytes, sc.width, sc.height, sc.depth};

  ListVertexStage vs;
  std::uniform_real_distribution<float> unit(0.0f, 1.0f), wide(-0.2f, 1.2f);
  auto vertex = [&](float x, float y) {
    const float w = sc.perspective ? 0.5f + 2 * unit(rng) : 1.0f;
    ShadedVertex v = ScreenVertex(x, y, unit(rng), w, sc.width, sc.height,
                                  {wide(rng), wide(rng), wide(rng), wide(rng)});
    v.varyings[1] = {wide(rng), wide(rng), wide(rng), wide(rng)};
    return v;
  };
  // A large rectangle (whole blocks, rows of quads) under small triangles (partial quads).
  const float W = static_cast<float>(sc.width), H = static_cast<float>(sc.height);
  const ShadedVertex a = vertex(1.3f, 2.6f), b = vertex(W - 2.2f, 1.1f), c = vertex(2.4f, H - 1.7f),
                     d = vertex(W - 1.5f, H - 3.4f);
  for (const ShadedVertex& v : {a, b, c, b, d, c}) vs.vertices.push_back(v);
  std::uniform_real_distribution<float> px(-5, W + 5), py(-5, H + 5);
  for (int i = 0; i < 3 * 40; ++i) vs.vertices.push_back(vertex(px(rng), py(rng)));

  WorkerPool pool(threads);
  Renderer renderer(pool);
  DrawCall call;
  call.type = PrimitiveType::kTriangleList;
  call.primitive_count = static_cast<std::uint32_t>(vs.vertices.size() / 3);
  if (targets) {
    TargetStage ps(threads);
    ps.kill = kill;
    renderer.Draw(s, call, vs, ps);
  } else {
    BatchStage ps;
    ps.kill = kill;
    renderer.Draw(s, call, vs, ps);
  }
  color.insert(color.end(), depth.begin(), depth.end());
  return color;
}

TEST(FastPathTest, ShortcutsLeaveTheSameBytesAsTheGeneralPaths) {
  const Scene scenes[] = {
      {133, 77, ColorFormat::kA32B32G32R32F, DepthFormat::kD16, true, false},
      {96, 64, ColorFormat::kA32B32G32R32F, DepthFormat::kD24S8, false, true},
      {131, 75, ColorFormat::kA8R8G8B8, DepthFormat::kD16, false, false},
      {64, 48, ColorFormat::kX8R8G8B8, DepthFormat::kD16, true, true},
      {77, 53, ColorFormat::kX8R8G8B8, DepthFormat::kD32, false, false},
  };
  for (const Scene& sc : scenes) {
    for (bool kill : {false, true}) {
      const std::vector<std::uint8_t> reference = Draw(sc, false, true, true, kill, 1);
      for (int variant = 0; variant < 8; ++variant) {
        const bool targets = variant & 1, per_pixel = variant & 2, late = variant & 4;
        for (int threads : {1, 3}) {
          EXPECT_TRUE(Draw(sc, targets, per_pixel, late, kill, threads) == reference)
              << sc.width << "x" << sc.height << " format " << static_cast<int>(sc.color)
              << " targets " << targets << " per-pixel merge " << per_pixel << " late depth "
              << late << " kill " << kill << " threads " << threads;
        }
      }
    }
  }
}

enum class Slope { kLevel, kAcross, kDown };

// A rectangle of whole blocks at depth 0.4 (level, or rising slightly to the right or
// downwards) over a D16 buffer holding that depth, one step nearer and one farther: whole blocks
// of each and blocks that mix them. `late`: tested after shading, pixel by pixel. No `func`: the
// depth test is off. `inset`: the rectangle's sides cut through blocks, and a scissor through
// others.
std::vector<std::uint8_t> DrawOverStripes(std::optional<CmpFunc> func, bool z_write, Slope slope,
                                          bool inset, bool targets, bool late, int threads) {
  constexpr int kW = 72, kH = 40;
  std::vector<std::uint8_t> color(kW * kH * 4, 0x55);
  std::vector<std::uint16_t> depth(kW * kH);
  const auto level = static_cast<int>(QuantizeDepth(DepthFormat::kD16, 0.4f));
  for (int y = 0; y < kH; ++y) {
    for (int x = 0; x < kW; ++x) {
      const int block = x / 8 + y / 8;
      const int step = block % 4 == 3 ? (x + 2 * y) % 3 - 1 : block % 4 - 1;
      depth[y * kW + x] = static_cast<std::uint16_t>(level + step);
    }
  }
  DrawState s;
  s.viewport = Viewport{0, 0, kW, kH, 0.0f, 1.0f};
  s.cull = CullMode::kNone;
  s.varying_count = 2;
  s.z_enable = func.has_value();
  s.z_func = func.value_or(CmpFunc::kAlways);
  s.z_write = z_write;
  s.shader_writes_depth = late;
  s.scissor_enable = inset;
  s.scissor = Rect{0, 0, kW - 11, kH - 5};
  s.target = ColorView{color.data(), kW * 4, kW, kH, ColorFormat::kX8R8G8B8};
  s.depth = DepthView{reinterpret_cast<std::uint8_t*>(depth.data()), kW * 2, kW, kH, DepthFormat::kD16};
  ListVertexStage vs;
  auto vertex = [&](float x, float y) {
    const float t = slope == Slope::kAcross ? x / kW : slope == Slope::kDown ? y / kH : 0.5f;
    const float z = 0.4f + 0.0004f * (t - 0.5f);
    ShadedVertex v = ScreenVertex(x, y, z, 1.0f, kW, kH, {x / kW, y / kH, 0.5f, 1.0f});
    v.varyings[1] = {0.0f, 0.0f, y / kH, 0.0f};
    return v;
  };
  const float left = inset ? 2.7f : -0.5f, top = inset ? 3.2f : -0.5f;
  const ShadedVertex a = vertex(left, top), b = vertex(kW + 0.5f, top), c = vertex(left, kH + 0.5f),
                     d = vertex(kW + 0.5f, kH + 0.5f);
  for (const ShadedVertex& v : {a, b, c, b, d, c}) vs.vertices.push_back(v);
  if (targets) {
    TargetStage ps(threads);
    DrawVertices(s, PrimitiveType::kTriangleList, 2, vs, ps, threads);
  } else {
    BatchStage ps;
    DrawVertices(s, PrimitiveType::kTriangleList, 2, vs, ps, threads);
  }
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(depth.data());
  color.insert(color.end(), bytes, bytes + depth.size() * 2);
  return color;
}

TEST(FastPathTest, EarlyDepthOfWholeBlocksMatchesTheLateTestForEveryComparison) {
  for (int f = 0; f <= 8; ++f) {
    const std::optional<CmpFunc> func =
        f == 0 ? std::nullopt : std::optional<CmpFunc>(static_cast<CmpFunc>(f));
    for (bool z_write : {true, false}) {
      for (Slope slope : {Slope::kLevel, Slope::kAcross, Slope::kDown}) {
        for (bool inset : {false, true}) {
          const std::vector<std::uint8_t> reference =
              DrawOverStripes(func, z_write, slope, inset, false, true, 1);
          for (bool targets : {false, true}) {
            for (int threads : {1, 3}) {
              EXPECT_TRUE(DrawOverStripes(func, z_write, slope, inset, targets, false, threads) ==
                          reference)
                  << "func " << f << " z_write " << z_write << " slope " << static_cast<int>(slope)
                  << " inset " << inset << " targets " << targets << " threads " << threads;
            }
          }
        }
      }
    }
  }
}

// Three stripes drawn in one band of tiles, in order: one value in every lane (flat, zero,
// clamped, or constant over the triangle), then a stripe whose values vary, then other values
// again. The stage's own rows keep what each triangle needs from batch to batch, and no
// triangle sees what the one before it left.
TEST(FastPathTest, VaryingsOfOneValueStayTheirsFromBatchToBatch) {
  constexpr int kW = 96, kH = 24;
  for (bool perspective : {false, true}) {
    for (bool flat : {false, true}) {
      std::vector<std::uint8_t> color(kW * kH * 4, 0x55);
      DrawState s;
      s.viewport = Viewport{0, 0, kW, kH, 0.0f, 1.0f};
      s.cull = CullMode::kNone;
      s.z_enable = false;
      s.varying_count = 2;
      s.varying_flags[0] = flat ? kVaryingFlat : 0;
      s.varying_flags[1] = kVaryingClamp;
      s.target = ColorView{color.data(), kW * 4, kW, kH, ColorFormat::kX8R8G8B8};
      ListVertexStage vs;
      // Stripe k covers x in [32 k, 32 k + 32); its colour is (r, g) in varying 0, b in
      // varying 1's z (clamped: 1.5 draws as 1).
      struct Stripe {
        float r, g, b;
        bool varies;
      };
      // Values whose bytes a rounding error in the last place does not change.
      const Stripe stripes[] = {{0.2f, 0.4f, 1.5f, false}, {0.5f, 0.5f, 0.5f, true}, {0.8f, 0.6f, 0.0f, false}};
      for (int k = 0; k < 3; ++k) {
        const Stripe& st = stripes[k];
        auto vertex = [&](float x, float y, float w) {
          const float r = st.varies ? x / kW : st.r;
          ShadedVertex v = ScreenVertex(x, y, 0.5f, perspective ? w : 1.0f, kW, kH, {r, st.g, 0.0f, 0.0f});
          v.varyings[1] = {0.0f, 0.0f, st.varies ? y / kH : st.b, 0.0f};
          return v;
        };
        const float x0 = 32.0f * k - 0.5f, x1 = x0 + 32.0f;
        const ShadedVertex a = vertex(x0, -0.5f, 1.0f), b = vertex(x1, -0.5f, 2.0f),
                           c = vertex(x0, kH - 0.5f, 3.0f), d = vertex(x1, kH - 0.5f, 1.5f);
        for (const ShadedVertex& v : {a, b, c, b, d, c}) vs.vertices.push_back(v);
      }
      TargetStage ps(1);
      DrawVertices(s, PrimitiveType::kTriangleList, 6, vs, ps, 1);
      for (int k : {0, 2}) {
        const Stripe& st = stripes[k];
        const std::uint32_t want = 0xFF000000u | ToUnorm8(st.r) << 16 | ToUnorm8(st.g) << 8 |
                                   ToUnorm8(std::min(st.b, 1.0f));
        for (int y = 0; y < kH; ++y) {
          for (int x = 32 * k; x < 32 * k + 32; ++x) {
            std::uint32_t got;
            std::memcpy(&got, color.data() + (y * kW + x) * 4, 4);
            ASSERT_EQ(got, want) << "perspective " << perspective << " flat " << flat << " pixel "
                                 << x << "," << y;
          }
        }
      }
    }
  }
}

}  // namespace
}  // namespace pipeline_test
