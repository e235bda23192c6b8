// Coverage, the fill rule, pixel centres and interpolation, through the whole driver.
#include "d3d9/pipeline/rasterizer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <algorithm>
#include <mutex>
#include <tuple>
#include <utility>
#include <random>
#include <vector>

#include "pipeline_fixture.h"

namespace pipeline_test {
namespace {

// Counts how often each pixel is drawn.
class CountingPixelStage : public PixelStage {
 public:
  CountingPixelStage(int w, int h) : width(w), counts(static_cast<std::size_t>(w) * h) {}
  void Shade(int, const QuadBatch& batch, PixelOutput& out) override {
    for (int q = 0; q < batch.quad_count; ++q) {
      for (int p = 0; p < 4; ++p) {
        if (batch.coverage[q] & (1u << p)) {
          ++counts[static_cast<std::size_t>(batch.quad_y[q] + (p >> 1)) * width + batch.quad_x[q] + (p & 1)];
        }
      }
    }
    for (int l = 0; l < kBatchLanes; ++l) {
      for (int c = 0; c < 4; ++c) out.color[c][l] = 1.0f;
    }
  }
  int width;
  std::vector<int> counts;
};

TEST(RasterizerTest, SharedEdgesOfAQuadDrawEveryPixelOnce) {
  // Corners on pixel centres, on half pixels and at odd fractions: the diagonal and the outer
  // edges pass exactly through centres in some of them.
  const float corners[][4] = {{2, 2, 14, 14}, {1.5f, 2.5f, 13.5f, 12.5f}, {0.3f, 0.7f, 15.1f, 9.9f}};
  for (const auto& c : corners) {
    SCOPED_TRACE(c[0]);
    Surfaces s(16, 16);
    ListVertexStage vs;
    vs.vertices = {ScreenVertex(c[0], c[1], 0.5f, 1, 16, 16), ScreenVertex(c[2], c[1], 0.5f, 1, 16, 16),
                   ScreenVertex(c[0], c[3], 0.5f, 1, 16, 16), ScreenVertex(c[2], c[3], 0.5f, 1, 16, 16)};
    CountingPixelStage ps(16, 16);
    DrawVertices(s.State(), PrimitiveType::kTriangleStrip, 2, vs, ps);
    for (int y = 0; y < 16; ++y) {
      for (int x = 0; x < 16; ++x) {
        // Top-left rule on an axis-aligned rectangle: [left, right) x [top, bottom).
        const bool inside = x >= c[0] && x < c[2] && y >= c[1] && y < c[3];
        EXPECT_EQ(ps.counts[y * 16 + x], inside ? 1 : 0) << x << "," << y;
      }
    }
  }
}

// A fan of many thin triangles around a point on a pixel centre and one off it: no pixel twice,
// no hole. The picture of the counts is kept as a golden (grey = once, red = twice, blue = hole).
TEST(RasterizerTest, FanAroundAPointDrawsEveryPixelOnce) {
  constexpr int kSize = 64;
  const float centres[][2] = {{32, 32}, {31.3f, 30.6f}};
  for (int which = 0; which < 2; ++which) {
    Surfaces s(kSize, kSize);
    ListVertexStage vs;
    const float cx = centres[which][0], cy = centres[which][1];
    vs.vertices.push_back(ScreenVertex(cx, cy, 0.5f, 1, kSize, kSize));
    constexpr int kSpokes = 37;
    for (int i = 0; i <= kSpokes; ++i) {
      const double a = 2 * M_PI * i / kSpokes;
      vs.vertices.push_back(ScreenVertex(static_cast<float>(cx + 28 * std::cos(a)),
                                         static_cast<float>(cy + 28 * std::sin(a)), 0.5f, 1, kSize, kSize));
    }
    vs.vertices.back() = vs.vertices[1];  // close the fan exactly
    CountingPixelStage ps(kSize, kSize);
    DrawVertices(s.State(), PrimitiveType::kTriangleFan, kSpokes, vs, ps);
    test_support::Image picture{kSize, kSize, std::vector<std::uint32_t>(kSize * kSize)};
    int twice = 0, holes = 0;
    for (int y = 0; y < kSize; ++y) {
      for (int x = 0; x < kSize; ++x) {
        const int n = ps.counts[y * kSize + x];
        const double r = std::hypot(x - cx, y - cy);
        // Well inside the polygon every pixel is drawn.
        if (r < 26 && n == 0) ++holes;
        if (n > 1) ++twice;
        picture.pixels[y * kSize + x] = n > 1 ? 0xFFFF0000u : (r < 26 && n == 0) ? 0xFF0000FFu
                                                          : n == 1 ? 0xFF808080u : 0xFF000000u;
      }
    }
    EXPECT_EQ(twice, 0);
    EXPECT_EQ(holes, 0);
    test_support::ExpectImageMatchesGolden(
        picture, which == 0 ? "tests/platform/d3d9/pipeline/golden/fan_on_centre.png"
                            : "tests/platform/d3d9/pipeline/golden/fan_off_centre.png");
  }
}

TEST(RasterizerTest, RandomMeshSharesEdgesExactly) {
  // A grid of jittered points triangulated both ways: the whole inner area drawn exactly once.
  constexpr int kSize = 96, kN = 9;
  std::mt19937 rng(7);
  std::uniform_real_distribution<float> jitter(-3.0f, 3.0f);
  ListVertexStage vs;
  for (int j = 0; j < kN; ++j) {
    for (int i = 0; i < kN; ++i) {
      const bool edge = i == 0 || j == 0 || i == kN - 1 || j == kN - 1;
      const float x = 8.0f + i * 10.0f + (edge ? 0 : jitter(rng));
      const float y = 8.0f + j * 10.0f + (edge ? 0 : jitter(rng));
      vs.vertices.push_back(ScreenVertex(x, y, 0.5f, 1, kSize, kSize));
    }
  }
  std::vector<std::uint32_t> indices;
  for (int j = 0; j + 1 < kN; ++j) {
    for (int i = 0; i + 1 < kN; ++i) {
      const std::uint32_t a = j * kN + i, b = a + 1, c = a + kN, d = c + 1;
      if ((i + j) & 1) {
        indices.insert(indices.end(), {a, b, d, a, d, c});
      } else {
        indices.insert(indices.end(), {a, b, c, b, d, c});
      }
    }
  }
  Surfaces s(kSize, kSize);
  CountingPixelStage ps(kSize, kSize);
  WorkerPool pool(3);
  Renderer renderer(pool);
  renderer.Draw(s.State(),
                DrawCall{PrimitiveType::kTriangleList, static_cast<std::uint32_t>(indices.size() / 3), 0,
                         indices.data(), IndexFormat::kIndex32, 0},
                vs, ps);
  for (int y = 0; y < kSize; ++y) {
    for (int x = 0; x < kSize; ++x) {
      const bool inside = x >= 8 && x < 88 && y >= 8 && y < 88;
      ASSERT_EQ(ps.counts[y * kSize + x], inside ? 1 : 0) << x << "," << y;
    }
  }
}

// Random triangles of every size, against a plain per-pixel evaluation of the same rule on the
// same 1/256 grid: the tiles, blocks and quads change nothing. The larger target has triangles
// hundreds of pixels across, whose far edges' values pass 32 bits inside them.
TEST(RasterizerTest, CoverageMatchesAPerPixelReference) {
  struct Target {
    int width, height, rounds;
  };
  for (const Target target : {Target{150, 70, 300}, Target{520, 260, 40}}) {
  const int kW = target.width, kH = target.height;
  std::mt19937 rng(21);
  std::uniform_real_distribution<float> px(-40, kW + 40), py(-40, kH + 40), size(0.2f, 60.0f);
  std::uniform_int_distribution<int> coin(0, 3);
  for (int round = 0; round < target.rounds; ++round) {
    float x[3], y[3];
    const bool small = coin(rng) != 0;
    const float s = size(rng);
    x[0] = px(rng);
    y[0] = py(rng);
    for (int k = 1; k < 3; ++k) {
      x[k] = small ? x[0] + s * (std::uniform_real_distribution<float>(-1, 1)(rng)) : px(rng);
      y[k] = small ? y[0] + s * (std::uniform_real_distribution<float>(-1, 1)(rng)) : py(rng);
    }
    if (coin(rng) == 0) {  // on the sub-pixel grid, often exactly on pixel centres
      for (int k = 0; k < 3; ++k) {
        x[k] = std::round(x[k] * 2) / 2;
        y[k] = std::round(y[k] * 2) / 2;
      }
    }
    Surfaces surfaces(kW, kH);
    ListVertexStage vs;
    for (int k = 0; k < 3; ++k) vs.vertices.push_back(ScreenVertex(x[k], y[k], 0.5f, 1, kW, kH));
    CountingPixelStage ps(kW, kH);
    DrawState state = surfaces.State();
    state.scissor_enable = round % 3 == 0;
    state.scissor = Rect{7, 3, kW - 9, kH - 3};
    DrawVertices(state, PrimitiveType::kTriangleList, 1, vs, ps, 1 + round % 3);

    // The reference: snapped vertices made clockwise, E >= 0 inside, E == 0 only on a top or
    // left edge.
    std::int64_t fx[3], fy[3];
    for (int k = 0; k < 3; ++k) {
      // The same path to the screen as the device: through clip space and back.
      const ShadedVertex& v = vs.vertices[k];
      fx[k] = static_cast<std::int64_t>(std::nearbyint((0.0 + (v.position.x / static_cast<double>(v.position.w) + 1.0) * kW * 0.5) * 256));
      fy[k] = static_cast<std::int64_t>(std::nearbyint((0.0 + (1.0 - v.position.y / static_cast<double>(v.position.w)) * kH * 0.5) * 256));
    }
    std::int64_t area = (fx[1] - fx[0]) * (fy[2] - fy[0]) - (fx[2] - fx[0]) * (fy[1] - fy[0]);
    if (area < 0) {
      std::swap(fx[1], fx[2]);
      std::swap(fy[1], fy[2]);
      area = -area;
    }
    for (int j = 0; j < kH; ++j) {
      for (int i = 0; i < kW; ++i) {
        bool inside = area > 0;
        for (int k = 0; k < 3 && inside; ++k) {
          const int n = (k + 1) % 3;
          const std::int64_t dx = fx[n] - fx[k], dy = fy[n] - fy[k];
          const std::int64_t e = dx * (j * 256 - fy[k]) - dy * (i * 256 - fx[k]);
          const bool top_left = (dy == 0 && dx > 0) || dy < 0;
          inside = e > 0 || (e == 0 && top_left);
        }
        if (state.scissor_enable && (i < 7 || i >= kW - 9 || j < 3 || j >= kH - 3)) inside = false;
        ASSERT_EQ(ps.counts[j * kW + i], inside ? 1 : 0)
            << kW << "x" << kH << " round " << round << " pixel " << i << "," << j;
      }
    }
  }
  }
}

TEST(RasterizerTest, PixelCentresMapTexelsExactly) {
  constexpr int kW = 20, kH = 12;
  Surfaces s(kW, kH);
  ListVertexStage vs;
  // Texture coordinates 0..1 over a quad from (-0.5, -0.5) to (w - 0.5, h - 0.5).
  vs.vertices = {ScreenVertex(-0.5f, -0.5f, 0.5f, 1, kW, kH, {0, 0, 0, 1}),
                 ScreenVertex(kW - 0.5f, -0.5f, 0.5f, 1, kW, kH, {1, 0, 0, 1}),
                 ScreenVertex(-0.5f, kH - 0.5f, 0.5f, 1, kW, kH, {0, 1, 0, 1}),
                 ScreenVertex(kW - 0.5f, kH - 0.5f, 0.5f, 1, kW, kH, {1, 1, 0, 1})};
  // Records u * w and v * h per pixel.
  class TexelStage : public PixelStage {
   public:
    void Shade(int, const QuadBatch& b, PixelOutput& out) override {
      std::lock_guard lock(mutex);
      for (int q = 0; q < b.quad_count; ++q) {
        for (int p = 0; p < 4; ++p) {
          const int l = q * 4 + p;
          EXPECT_EQ(b.pos_x[l], b.quad_x[q] + (p & 1));
          EXPECT_EQ(b.pos_y[l], b.quad_y[q] + (p >> 1));
          if (!(b.coverage[q] & (1u << p))) continue;
          ++drawn;
          EXPECT_NEAR(b.varyings[0][0][l] * kW, b.pos_x[l] + 0.5f, 1e-4f);
          EXPECT_NEAR(b.varyings[0][1][l] * kH, b.pos_y[l] + 0.5f, 1e-4f);
        }
      }
      for (int l = 0; l < kBatchLanes; ++l) out.color[0][l] = out.color[1][l] = out.color[2][l] = out.color[3][l] = 1;
    }
    std::mutex mutex;
    int drawn = 0;
  } ps;
  DrawVertices(s.State(), PrimitiveType::kTriangleStrip, 2, vs, ps, 2);
  EXPECT_EQ(ps.drawn, kW * kH);
}

TEST(RasterizerTest, PerspectiveCorrectInterpolation) {
  // Screen (0, 0), (64, 0), (0, 64) with w = 1, 2, 4 and u = 0, 1, 0. At pixel (16, 16) the
  // screen weights are 1/2, 1/4, 1/4, so u = (1/4 / 2) / (1/2 + 1/4 / 2 + 1/4 / 4) = 2/11.
  Surfaces s(64, 64);
  ListVertexStage vs;
  vs.vertices = {ScreenVertex(0, 0, 0.25f, 1, 64, 64, {0, 0, 0, 0}),
                 ScreenVertex(64, 0, 0.5f, 2, 64, 64, {1, 0, 0, 0}),
                 ScreenVertex(0, 64, 0.75f, 4, 64, 64, {0, 0, 0, 0})};
  class Probe : public PixelStage {
   public:
    void Shade(int, const QuadBatch& b, PixelOutput&) override {
      for (int l = 0; l < b.quad_count * 4; ++l) {
        if (b.pos_x[l] == 16 && b.pos_y[l] == 16) {
          u = b.varyings[0][0][l];
          depth = b.depth[l];
        }
      }
    }
    float u = -1, depth = -1;
  } ps;
  DrawVertices(s.State(), PrimitiveType::kTriangleList, 1, vs, ps);
  EXPECT_NEAR(ps.u, 2.0f / 11.0f, 1e-6f);
  // Depth is linear on the screen: 0.25 / 2 + 0.5 / 4 + 0.75 / 4.
  EXPECT_NEAR(ps.depth, 0.4375f, 1e-6f);
}

TEST(RasterizerTest, DepthBiasAddsConstantAndSlope) {
  // Depth 0.25 at x = 0 rising to 0.75 at x = 64: a slope of 1/128 per pixel.
  Surfaces s(64, 8);
  ListVertexStage vs;
  vs.vertices = {ScreenVertex(0, 0, 0.25f, 1, 64, 8), ScreenVertex(64, 0, 0.75f, 1, 64, 8),
                 ScreenVertex(0, 8, 0.25f, 1, 64, 8), ScreenVertex(64, 8, 0.75f, 1, 64, 8)};
  struct Case {
    float bias, slope_scale, expected;
  };
  const Case cases[] = {{0, 0, 0.375f}, {0.125f, 0, 0.5f}, {0, 4, 0.375f + 4.0f / 128}, {-0.5f, 0, -0.125f}};
  for (const Case& c : cases) {
    class Probe : public PixelStage {
     public:
      void Shade(int, const QuadBatch& b, PixelOutput&) override {
        for (int l = 0; l < b.quad_count * 4; ++l) {
          if (b.pos_x[l] == 16 && b.pos_y[l] == 2) depth = b.depth[l];
        }
      }
      float depth = -1;
    } ps;
    DrawState state = s.State();
    state.depth_bias = c.bias;
    state.slope_scale_depth_bias = c.slope_scale;
    DrawVertices(state, PrimitiveType::kTriangleStrip, 2, vs, ps);
    EXPECT_NEAR(ps.depth, c.expected, 1e-6f) << c.bias << " " << c.slope_scale;
  }
}

TEST(RasterizerTest, CullModesAndFace) {
  struct Case {
    CullMode cull;
    bool clockwise;
    bool drawn;
    float face;
  };
  const Case cases[] = {
      {CullMode::kNone, true, true, 1},  {CullMode::kNone, false, true, -1},
      {CullMode::kCcw, true, true, 1},   {CullMode::kCcw, false, false, 0},
      {CullMode::kCw, true, false, 0},   {CullMode::kCw, false, true, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.cull) * 10 + c.clockwise);
    Surfaces s(16, 16);
    ListVertexStage vs;
    // Clockwise on the screen with y down: right, then down-left.
    vs.vertices = {ScreenVertex(1, 1, 0.5f, 1, 16, 16), ScreenVertex(15, 1, 0.5f, 1, 16, 16),
                   ScreenVertex(1, 15, 0.5f, 1, 16, 16)};
    if (!c.clockwise) std::swap(vs.vertices[1], vs.vertices[2]);
    VaryingPixelStage ps;
    ps.last_batch = std::make_unique<QuadBatch>();
    ps.last_batch->face = 0;
    DrawState state = s.State();
    state.cull = c.cull;
    DrawVertices(state, PrimitiveType::kTriangleList, 1, vs, ps);
    EXPECT_EQ(s.At(4, 4) != 0, c.drawn);
    EXPECT_EQ(ps.last_batch->face, c.face);
  }
}

TEST(RasterizerTest, StripTrianglesAllFaceTheSameWay) {
  Surfaces s(16, 16);
  ListVertexStage vs;
  vs.vertices = {ScreenVertex(0, 0, 0.5f, 1, 16, 16), ScreenVertex(16, 0, 0.5f, 1, 16, 16),
                 ScreenVertex(0, 16, 0.5f, 1, 16, 16), ScreenVertex(16, 16, 0.5f, 1, 16, 16)};
  VaryingPixelStage ps;
  DrawState state = s.State();
  state.cull = CullMode::kCcw;
  DrawVertices(state, PrimitiveType::kTriangleStrip, 2, vs, ps);
  for (std::uint32_t c : s.color) ASSERT_EQ(c, 0xFFFFFFFFu);
}

TEST(RasterizerTest, NearPlaneCutsExactlyAndNothingBehindIsDrawn) {
  // w = 1 everywhere, z from -1 at x = 0 to 1 at x = 64: the near plane lies at x = 32.
  Surfaces s(64, 16);
  ListVertexStage vs;
  vs.vertices = {ScreenVertex(0, 0, -1, 1, 64, 16), ScreenVertex(64, 0, 1, 1, 64, 16),
                 ScreenVertex(0, 16, -1, 1, 64, 16), ScreenVertex(64, 16, 1, 1, 64, 16)};
  VaryingPixelStage ps;
  DrawVertices(s.State(), PrimitiveType::kTriangleStrip, 2, vs, ps);
  for (int y = 0; y < 16; ++y) {
    for (int x = 0; x < 64; ++x) ASSERT_EQ(s.At(x, y) != 0, x >= 32) << x << "," << y;
  }
  // And the far plane: z from 0 to 2 puts it at x = 32 as well, pixels beyond it gone.
  Surfaces f(64, 16);
  vs.vertices = {ScreenVertex(0, 0, 0, 1, 64, 16), ScreenVertex(64, 0, 2, 1, 64, 16),
                 ScreenVertex(0, 16, 0, 1, 64, 16), ScreenVertex(64, 16, 2, 1, 64, 16)};
  DrawVertices(f.State(), PrimitiveType::kTriangleStrip, 2, vs, ps);
  for (int y = 0; y < 16; ++y) {
    for (int x = 0; x < 64; ++x) ASSERT_EQ(f.At(x, y) != 0, x < 32) << x << "," << y;
  }
}

TEST(RasterizerTest, GuardBandClipsHugeTrianglesWithoutSeams) {
  // Two triangles far beyond the guard band cover the target; an attribute linear in x keeps
  // its value at every pixel.
  constexpr int kW = 40, kH = 24;
  Surfaces s(kW, kH);
  ListVertexStage vs;
  const float far = 1e6f;
  vs.vertices = {ScreenVertex(-far, -far, 0.5f, 1, kW, kH, {-far / 100, 0, 0, 1}),
                 ScreenVertex(far, -far, 0.5f, 1, kW, kH, {far / 100, 0, 0, 1}),
                 ScreenVertex(-far, far, 0.5f, 1, kW, kH, {-far / 100, 0, 0, 1}),
                 ScreenVertex(far, far, 0.5f, 1, kW, kH, {far / 100, 0, 0, 1})};
  class Probe : public PixelStage {
   public:
    void Shade(int, const QuadBatch& b, PixelOutput&) override {
      for (int q = 0; q < b.quad_count; ++q) {
        for (int p = 0; p < 4; ++p) {
          if (!(b.coverage[q] & (1u << p))) continue;
          const int l = q * 4 + p;
          ++counts[static_cast<int>(b.pos_y[l]) * kW + static_cast<int>(b.pos_x[l])];
          EXPECT_NEAR(b.varyings[0][0][l], b.pos_x[l] / 100.0f, 2e-3f);
        }
      }
    }
    std::vector<int> counts = std::vector<int>(kW * kH);
  } ps;
  DrawVertices(s.State(), PrimitiveType::kTriangleStrip, 2, vs, ps);
  for (int n : ps.counts) ASSERT_EQ(n, 1);
}

TEST(RasterizerTest, ViewportAndScissorBoundTheDraw) {
  Surfaces s(32, 32);
  ListVertexStage vs;
  // The whole clip square, in a viewport of 16 x 8 at (4, 6), scissored to x < 12.
  auto v = [](float x, float y) {
    ShadedVertex sv{};
    sv.position = {x, y, 0.5f, 1};
    sv.varyings[0] = {1, 1, 1, 1};
    return sv;
  };
  vs.vertices = {v(-1, 1), v(1, 1), v(-1, -1), v(1, -1)};
  VaryingPixelStage ps;
  DrawState state = s.State();
  state.viewport = Viewport{4, 6, 16, 8, 0, 1};
  state.scissor_enable = true;
  state.scissor = Rect{0, 0, 12, 32};
  DrawVertices(state, PrimitiveType::kTriangleStrip, 2, vs, ps);
  for (int y = 0; y < 32; ++y) {
    for (int x = 0; x < 32; ++x) {
      ASSERT_EQ(s.At(x, y) != 0, x >= 4 && x < 12 && y >= 6 && y < 14) << x << "," << y;
    }
  }
}

TEST(RasterizerTest, ColourClampAndFlatShading) {
  Surfaces s(16, 16);
  ListVertexStage vs;
  vs.vertices = {ScreenVertex(0, 0, 0.5f, 1, 16, 16, {2, -1, 0.5f, 1}),
                 ScreenVertex(32, 0, 0.5f, 1, 16, 16, {0, 0, 0, 0}),
                 ScreenVertex(0, 32, 0.5f, 1, 16, 16, {0, 0, 0, 0})};
  class Probe : public PixelStage {
   public:
    void Shade(int, const QuadBatch& b, PixelOutput&) override {
      for (int l = 0; l < b.quad_count * 4; ++l) {
        if (b.pos_x[l] == 8 && b.pos_y[l] == 0) {
          for (int c = 0; c < 4; ++c) value[c] = b.varyings[0][c][l];
        }
      }
    }
    Float4 value;
  } ps;
  DrawState state = s.State();
  // Clamped at the vertex, then interpolated: a quarter of the way, (1, 0, 0.5, 1) * 3/4.
  state.varying_flags[0] = kVaryingClamp;
  DrawVertices(state, PrimitiveType::kTriangleList, 1, vs, ps);
  EXPECT_NEAR(ps.value.x, 0.75f, 1e-6f);
  EXPECT_NEAR(ps.value.y, 0.0f, 1e-6f);
  EXPECT_NEAR(ps.value.z, 0.375f, 1e-6f);
  state.varying_flags[0] = kVaryingFlat;
  DrawVertices(state, PrimitiveType::kTriangleList, 1, vs, ps);
  EXPECT_EQ(ps.value, (Float4{2, -1, 0.5f, 1}));
}

// Pixels drawn, as a set of "x,y" for a short failure message.
std::vector<std::pair<int, int>> Drawn(const Surfaces& s) {
  std::vector<std::pair<int, int>> out;
  for (int y = 0; y < s.height; ++y) {
    for (int x = 0; x < s.width; ++x) {
      if (s.At(x, y) != 0) out.emplace_back(x, y);
    }
  }
  return out;
}

TEST(RasterizerTest, PointsAreSquaresAroundTheVertex) {
  struct Case {
    float x, y, size;
    int x0, y0, x1, y1;  // pixels drawn, inclusive
  };
  const Case cases[] = {{5, 5, 1, 5, 5, 5, 5}, {5, 5, 3, 4, 4, 6, 6}, {5.5f, 5.5f, 1, 5, 5, 5, 5},
                        {5, 5, 2, 4, 4, 5, 5}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.size);
    Surfaces s(12, 12);
    ListVertexStage vs;
    vs.vertices = {ScreenVertex(c.x, c.y, 0.5f, 2, 12, 12)};
    VaryingPixelStage ps;
    DrawState state = s.State();
    state.point_size = c.size;
    state.cull = CullMode::kCw;  // points are never culled
    DrawVertices(state, PrimitiveType::kPointList, 1, vs, ps);
    std::vector<std::pair<int, int>> expected;
    for (int y = c.y0; y <= c.y1; ++y) {
      for (int x = c.x0; x <= c.x1; ++x) expected.emplace_back(x, y);
    }
    EXPECT_EQ(Drawn(s), expected);
  }
  // Behind the near plane: nothing.
  Surfaces s(12, 12);
  ListVertexStage vs;
  vs.vertices = {ScreenVertex(5, 5, -0.5f, 1, 12, 12)};
  VaryingPixelStage ps;
  DrawVertices(s.State(), PrimitiveType::kPointList, 1, vs, ps);
  EXPECT_TRUE(Drawn(s).empty());
}

TEST(RasterizerTest, LinesDrawTheFirstPixelNotTheLast) {
  struct Case {
    float x0, y0, x1, y1;
    std::vector<std::pair<int, int>> expected;
  };
  const Case cases[] = {
      {2, 2, 6, 2, {{2, 2}, {3, 2}, {4, 2}, {5, 2}}},
      {6, 2, 2, 2, {{3, 2}, {4, 2}, {5, 2}, {6, 2}}},
      {3, 1, 3, 4, {{3, 1}, {3, 2}, {3, 3}}},
      {3, 4, 3, 1, {{3, 2}, {3, 3}, {3, 4}}},
      // x-major diagonal-ish: one pixel per column, the nearest row.
      {1, 1, 7, 4, {{1, 1}, {2, 2}, {3, 2}, {4, 3}, {5, 3}, {6, 4}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.x0 << "," << c.y0 << " -> " << c.x1 << "," << c.y1);
    Surfaces s(10, 10);
    ListVertexStage vs;
    vs.vertices = {ScreenVertex(c.x0, c.y0, 0.5f, 1, 10, 10), ScreenVertex(c.x1, c.y1, 0.5f, 3, 10, 10)};
    VaryingPixelStage ps;
    DrawVertices(s.State(), PrimitiveType::kLineList, 1, vs, ps);
    std::vector<std::pair<int, int>> expected = c.expected;
    std::sort(expected.begin(), expected.end(), [](auto a, auto b) { return std::tie(a.second, a.first) < std::tie(b.second, b.first); });
    EXPECT_EQ(Drawn(s), expected);
  }
  // A strip of three segments around a rectangle's corners draws each corner pixel once.
  Surfaces s(10, 10);
  ListVertexStage vs;
  vs.vertices = {ScreenVertex(1, 1, 0.5f, 1, 10, 10), ScreenVertex(5, 1, 0.5f, 1, 10, 10),
                 ScreenVertex(5, 4, 0.5f, 1, 10, 10), ScreenVertex(1, 4, 0.5f, 1, 10, 10)};
  CountingPixelStage counting(10, 10);
  DrawVertices(s.State(), PrimitiveType::kLineStrip, 3, vs, counting);
  int total = 0;
  for (int n : counting.counts) {
    EXPECT_LE(n, 1);
    total += n;
  }
  EXPECT_EQ(total, 4 + 3 + 4);
}

}  // namespace
}  // namespace pipeline_test
