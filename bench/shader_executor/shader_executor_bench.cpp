// Pixel programs over 624x441 pixels' worth of 2x2 quads on one thread: the
// executor alone, with the inputs written as the device's interpolation would.

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

#include "d3d9/shader/executor.h"
#include "d3d9/shader/program.h"
#include "d3d9/shader/sampler.h"
#include "sm3/assembler.h"

namespace {

using namespace d3d9::shader;

constexpr int kWidth = 624;
constexpr int kHeight = 441;

const char* const kSimple =
    "ps_3_0\n"
    "dcl_texcoord0 v0.xy\n"
    "dcl_color0 v1\n"
    "dcl_2d s0\n"
    "texld r0, v0, s0\n"
    "mul oC0, r0, v1\n";

// A 3x3 box blur of nine texld around a sine-warped coordinate.
const char* const kHeavy =
    "ps_3_0\n"
    "def c0, 0.00390625, 0, -0.00390625, 0.11111111\n"
    "def c1, 12.0, 0.02, 0, 0\n"
    "dcl_texcoord0 v0.xy\n"
    "dcl_color0 v1\n"
    "dcl_2d s0\n"
    "mul r0.x, v0.y, c1.x\n"
    "sincos r1.y, r0.x\n"
    "mad r2.xy, r1.y, c1.y, v0\n"
    "texld r3, r2, s0\n"
    "add r4.xy, r2, c0.xy\n"
    "texld r5, r4, s0\n"
    "add r3, r3, r5\n"
    "add r4.xy, r2, c0.zy\n"
    "texld r5, r4, s0\n"
    "add r3, r3, r5\n"
    "add r4.xy, r2, c0.yx\n"
    "texld r5, r4, s0\n"
    "add r3, r3, r5\n"
    "add r4.xy, r2, c0.yz\n"
    "texld r5, r4, s0\n"
    "add r3, r3, r5\n"
    "add r4.xy, r2, c0.xx\n"
    "texld r5, r4, s0\n"
    "add r3, r3, r5\n"
    "add r4.xy, r2, c0.zz\n"
    "texld r5, r4, s0\n"
    "add r3, r3, r5\n"
    "add r4.xy, r2, c0.xz\n"
    "texld r5, r4, s0\n"
    "add r3, r3, r5\n"
    "add r4.xy, r2, c0.zx\n"
    "texld r5, r4, s0\n"
    "add r3, r3, r5\n"
    "mul r3, r3, c0.w\n"
    "mul oC0, r3, v1\n";

// The demonstration's own pixel program (data/pixel_shader.cg as the
// compiler emits it now): tint, saturation, contrast, vignette and a sheen
// whose pow(x, 8) is three squarings.
const char* const kDemonstration =
    "ps_3_0\n"
    "dcl_color v0\n"
    "dcl_texcoord v1\n"
    "dcl_texcoord1 v2\n"
    "dcl_2d s0\n"
    "def c0, 0.71999997, 0.55, 1.15, 0.5\n"
    "def c1, 0.299, 0.587, 0.114, 1.1\n"
    "def c2, 0.7407408, 2, 3, 0.6\n"
    "def c3, 1, 0.08, 0, 0\n"
    "texld r0, v1.xyyy, s0\n"
    "mad r1.xyz, v0.xyzz, c0.x, c0.y\n"
    "mul r2.xyz, r0.xyzz, r1.xyzz\n"
    "dp3 r1.x, r2.xyzz, c1.xyzz\n"
    "lrp r3.xyz, c0.z, r2.xyzz, r1.x\n"
    "add r1.xyz, r3.xyzz, -c0.w\n"
    "mad_sat r2.xyz, r1.xyzz, c1.w, c0.w\n"
    "dp2add r1.x, v2.xyyy, v2.xyyy, -c0.y\n"
    "mul_sat r3.x, r1.x, c2.x\n"
    "mad r1.x, r3.x, -c2.y, c2.z\n"
    "mul r4.x, r3.x, r3.x\n"
    "mul r3.x, r4.x, r1.x\n"
    "mad r1.x, -r3.x, c2.w, c3.x\n"
    "dp2add r3.x, v1.xyyy, c3.x, -c3.x\n"
    "add_sat r4.x, c3.x, -r3_abs.x\n"
    "mul r3.x, r4.x, r4.x\n"
    "mul r4.x, r3.x, r3.x\n"
    "mul r3.x, r4.x, r4.x\n"
    "mul r4.x, r3.x, c3.y\n"
    "mad oC0.xyz, r2.xyzz, r1.x, r4.x\n"
    "mul oC0.w, r0.w, v0.w\n";

std::shared_ptr<const Program> Build(const char* text) {
  sm3::AssembleResult a = sm3::Assemble(text);
  if (!a.ok()) {
    std::fprintf(stderr, "%s\n", a.errors[0].ToString().c_str());
    std::abort();
  }
  CreateResult r = CreateProgram(a.tokens, ShaderType::kPixel);
  if (!r.program) {
    std::fprintf(stderr, "%s\n", r.error.c_str());
    std::abort();
  }
  return r.program;
}

struct Texture {
  std::vector<uint32_t> texels = std::vector<uint32_t>(256 * 256);
  TextureLevel level;
  TextureView view;
  Texture() {
    for (int y = 0; y < 256; ++y)
      for (int x = 0; x < 256; ++x) texels[y * 256 + x] = 0xFF000000u | (x << 16) | (y << 8) | ((x ^ y) & 0xFF);
    level.texels = reinterpret_cast<const std::byte*>(texels.data());
    level.width = level.height = 256;
    level.row_pitch = 256 * 4;
    view.format = TextureFormat::kA8R8G8B8;
    view.levels = &level;
    view.level_count = 1;
  }
};

void RunFrame(benchmark::State& state, const char* text, Filter filter) {
  auto program = Build(text);
  Texture texture;
  SamplerBinding sampler;
  sampler.texture = &texture.view;
  sampler.state.min_filter = sampler.state.mag_filter = filter;
  Bindings bindings;
  bindings.samplers = &sampler;
  bindings.sampler_count = 1;
  auto ctx = std::make_unique<ExecutorContext>();
  const int uv = program->FindInput(kUsageTexcoord, 0)->slot;
  const int color = program->FindInput(kUsageColor, 0)->slot;
  const InputDecl* centered_decl = program->FindInput(kUsageTexcoord, 1);
  const int centered = centered_decl != nullptr ? centered_decl->slot : -1;
  const float du = 1.0f / kWidth, dv = 1.0f / kHeight;
  constexpr int kQuadsPerBatch = kLanes / 4;
  // Each lane's place inside its 16x2 strip, worked out once: the inputs are
  // written per batch as the device's interpolation would, but cheaply, so
  // that the figures are the executor's.
  float lane_x[kLanes], lane_y[kLanes];
  for (int lane = 0; lane < kLanes; ++lane) {
    lane_x[lane] = static_cast<float>(2 * (lane / 4) + (lane & 1));
    lane_y[lane] = static_cast<float>((lane >> 1) & 1);
  }
  float checksum = 0;
  for (auto _ : state) {
    // Rows of quads, eight quads (a 16x2 strip) per batch.
    for (int qy = 0; qy < kHeight; qy += 2) {
      for (int qx = 0; qx < kWidth; qx += 2 * kQuadsPerBatch) {
        ExecutorContext::Register& t = ctx->Reg(uv);
        ExecutorContext::Register& c = ctx->Reg(color);
        const float x0 = static_cast<float>(qx) + 0.5f, y0 = static_cast<float>(qy) + 0.5f;
        for (int lane = 0; lane < kLanes; ++lane) {
          t[0][lane] = (x0 + lane_x[lane]) * du;
          t[1][lane] = (y0 + lane_y[lane]) * dv;
          c[0][lane] = 1.0f;
          c[1][lane] = 0.5f;
          c[2][lane] = 0.25f;
          c[3][lane] = 1.0f;
        }
        if (centered >= 0) {
          ExecutorContext::Register& p = ctx->Reg(centered);
          for (int lane = 0; lane < kLanes; ++lane) {
            p[0][lane] = t[0][lane] * 2.0f - 1.0f;
            p[1][lane] = t[1][lane] * 2.0f - 1.0f;
          }
        }
        ctx->Run(*program, bindings, kAllLanes);
      }
      checksum += ctx->Reg(slot::kColorOut)[0][0];
    }
  }
  benchmark::DoNotOptimize(checksum);
  const double quads = static_cast<double>((kWidth + 1) / 2) * ((kHeight + 1) / 2);
  state.counters["pixels_per_second"] =
      benchmark::Counter(quads * 4 * state.iterations(), benchmark::Counter::kIsRate);
  state.counters["frames_per_second"] =
      benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

void BM_SimpleTextureTimesColor(benchmark::State& state) { RunFrame(state, kSimple, Filter::kPoint); }
void BM_SimpleTextureTimesColorLinear(benchmark::State& state) { RunFrame(state, kSimple, Filter::kLinear); }
void BM_HeavyNineTapBlurWithSineWarp(benchmark::State& state) { RunFrame(state, kHeavy, Filter::kPoint); }
void BM_HeavyNineTapBlurWithSineWarpLinear(benchmark::State& state) { RunFrame(state, kHeavy, Filter::kLinear); }
void BM_DemonstrationPixelProgram(benchmark::State& state) { RunFrame(state, kDemonstration, Filter::kPoint); }

BENCHMARK(BM_SimpleTextureTimesColor)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SimpleTextureTimesColorLinear)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HeavyNineTapBlurWithSineWarp)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HeavyNineTapBlurWithSineWarpLinear)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DemonstrationPixelProgram)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
