// The demonstration's real frame on the headless window system: RenderFrame with the programs
// and the picture in data/, on one worker thread and on all cores; then its parts on their own:
// compiling each program from its file, loading both onto the device, drawing (the clear and
// the quad with the programs bound) and presenting; and the frame's own calls timed part by
// part inside whole frames, where each part finds the caches and the workers as the frame
// leaves them ("<part>_us", means per frame).
//
// Before anything is timed, one frame is drawn and its picture looked at (the quad textured in
// the middle, black around it, the same pixels on one worker thread and on all cores); a wrong
// picture ends the program. "allocs/frame" counts the allocations of the whole process during
// the timed frames.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstddef>
#include <cstdio>

#include <Cg/cg.h>
#include <Cg/cgD3D9.h>
#include <d3d9.h>
#include <d3dx9.h>
#include <windows.h>

#include "allocation_count.h"
#include "frame/frame.h"
#include "frame/transforms.h"
#include "frame_scene.h"
#include "scene/scene.h"
#include "win32/backends/headless.h"

namespace {

const D3DVERTEXELEMENT9 kDeclaration[] = {
    {0, 0, D3DDECLTYPE_FLOAT3, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_POSITION, 0},
    {0, 12, D3DDECLTYPE_D3DCOLOR, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_COLOR, 0},
    {0, 16, D3DDECLTYPE_FLOAT2, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_TEXCOORD, 0},
    D3DDECL_END()};

void Start(benchmark::State& state, int threads) {
  if (!frame_bench::StartScene(threads)) state.SkipWithError("no scene");
}

void SetRate(benchmark::State& state, const char* name) {
  state.counters[name] = benchmark::Counter(static_cast<double>(state.iterations()),
                                            benchmark::Counter::kIsRate);
}

// A context with both programs compiled, for the parts after compiling.
struct Programs {
  CGcontext context = nullptr;
  CGprogram vertex = nullptr;
  CGprogram pixel = nullptr;

  Programs() {
    context = cgCreateContext();
    cgD3D9SetDevice(g_pd3dDevice);
    vertex = cgCreateProgramFromFile(context, CG_SOURCE, "vertex_shader.cg",
                                     cgD3D9GetLatestVertexProfile(), "main_vs", nullptr);
    pixel = cgCreateProgramFromFile(context, CG_SOURCE, "pixel_shader.cg",
                                    cgD3D9GetLatestPixelProfile(), "main_ps", nullptr);
  }
  ~Programs() {
    cgDestroyContext(context);
    cgD3D9SetDevice(nullptr);
  }
  bool Ok() const { return vertex != nullptr && pixel != nullptr; }
};

void BM_Frame(benchmark::State& state) {
  Start(state, static_cast<int>(state.range(0)));
  RenderFrame();  // what is made once per device is not counted
  const long allocations_before = bench_support::AllocationCount();
  for (auto _ : state) RenderFrame();
  SetRate(state, "fps");
  const double frames =
      static_cast<double>(std::max<benchmark::IterationCount>(1, state.iterations()));
  state.counters["allocs/frame"] =
      static_cast<double>(bench_support::AllocationCount() - allocations_before) / frames;
}
BENCHMARK(BM_Frame)->ArgName("threads")->Arg(1)->Arg(0)->UseRealTime()->Unit(benchmark::kMicrosecond);

void Compile(benchmark::State& state, const char* file, bool vertex) {
  Start(state, 1);
  CGcontext context = cgCreateContext();
  cgD3D9SetDevice(g_pd3dDevice);
  const CGprofile profile = vertex ? cgD3D9GetLatestVertexProfile() : cgD3D9GetLatestPixelProfile();
  const char* entry = vertex ? "main_vs" : "main_ps";
  for (auto _ : state) {
    CGprogram program = cgCreateProgramFromFile(context, CG_SOURCE, file, profile, entry, nullptr);
    if (program == nullptr) {
      state.SkipWithError("the program does not compile");
      break;
    }
    cgDestroyProgram(program);
  }
  cgDestroyContext(context);
  cgD3D9SetDevice(nullptr);
}

// From the file to bytecode and reflection: reading, compiling, destroying.
void BM_CompileVertex(benchmark::State& state) { Compile(state, "vertex_shader.cg", true); }
void BM_CompilePixel(benchmark::State& state) { Compile(state, "pixel_shader.cg", false); }
BENCHMARK(BM_CompileVertex)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_CompilePixel)->Unit(benchmark::kMicrosecond);

// Both programs onto the device (validation and translation of the bytecode) and off again.
void BM_Load(benchmark::State& state) {
  Start(state, 1);
  Programs programs;
  if (!programs.Ok()) state.SkipWithError("the programs do not compile");
  for (auto _ : state) {
    cgD3D9LoadProgram(programs.vertex, CG_TRUE, 0);
    cgD3D9LoadProgram(programs.pixel, CG_TRUE, 0);
    cgD3D9UnloadProgram(programs.vertex);
    cgD3D9UnloadProgram(programs.pixel);
  }
}
BENCHMARK(BM_Load)->Unit(benchmark::kMicrosecond);

// The device's share: clear, the quad with both programs bound, as the frame draws it.
void BM_Draw(benchmark::State& state) {
  Start(state, static_cast<int>(state.range(0)));
  Programs programs;
  if (!programs.Ok()) state.SkipWithError("the programs do not compile");
  IDirect3DVertexDeclaration9* declaration = nullptr;
  g_pd3dDevice->CreateVertexDeclaration(kDeclaration, &declaration);
  cgD3D9LoadProgram(programs.vertex, CG_TRUE, 0);
  cgD3D9LoadProgram(programs.pixel, CG_TRUE, 0);
  D3DXMATRIX world_view_proj;
  ComputeFrameTransforms(world_view_proj);
  cgD3D9SetUniformMatrix(cgGetNamedParameter(programs.vertex, "worldViewProj"), &world_view_proj);
  cgD3D9SetTexture(cgGetNamedParameter(programs.pixel, "testTexture"), g_pTexture);
  cgD3D9BindProgram(programs.vertex);
  cgD3D9BindProgram(programs.pixel);
  g_pd3dDevice->SetFVF(0);
  g_pd3dDevice->SetVertexDeclaration(declaration);
  g_pd3dDevice->SetStreamSource(0, g_pVertexBuffer, 0, sizeof(QuadVertex));
  for (auto _ : state) {
    g_pd3dDevice->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, D3DCOLOR_ARGB(0xFF, 0, 0, 0),
                        1.0f, 0);
    g_pd3dDevice->BeginScene();
    g_pd3dDevice->DrawPrimitive(D3DPT_TRIANGLESTRIP, 0, 2);
    g_pd3dDevice->EndScene();
  }
  SetRate(state, "fps");
  g_pd3dDevice->SetVertexDeclaration(nullptr);
  g_pd3dDevice->SetVertexShader(nullptr);
  g_pd3dDevice->SetPixelShader(nullptr);
  g_pd3dDevice->SetTexture(0, nullptr);
  declaration->Release();
}
BENCHMARK(BM_Draw)->ArgName("threads")->Arg(1)->Arg(2)->Arg(4)->Arg(8)->Arg(0)->UseRealTime()->Unit(benchmark::kMicrosecond);

// RenderFrame's calls in its order, with the time of each part.
void BM_FrameParts(benchmark::State& state) {
  Start(state, static_cast<int>(state.range(0)));
  using Clock = std::chrono::steady_clock;
  constexpr const char* kParts[] = {"compile_vs_us", "compile_ps_us", "declare_load_us",
                                    "clear_us",      "set_bind_us",   "draw_us",
                                    "present_us",    "destroy_us"};
  constexpr int kCount = static_cast<int>(std::size(kParts));
  std::array<double, kCount> total{};
  for (auto _ : state) {
    std::array<Clock::time_point, kCount + 1> at;
    int k = 0;
    CGcontext context = cgCreateContext();
    cgD3D9SetDevice(nullptr);
    cgD3D9SetDevice(g_pd3dDevice);
    const CGprofile vertex_profile = cgD3D9GetLatestVertexProfile();
    const CGprofile pixel_profile = cgD3D9GetLatestPixelProfile();
    at[k++] = Clock::now();
    CGprogram vertex = cgCreateProgramFromFile(context, CG_SOURCE, "vertex_shader.cg",
                                               vertex_profile, "main_vs", nullptr);
    at[k++] = Clock::now();
    CGprogram pixel = cgCreateProgramFromFile(context, CG_SOURCE, "pixel_shader.cg",
                                              pixel_profile, "main_ps", nullptr);
    at[k++] = Clock::now();
    benchmark::DoNotOptimize(cgD3D9ValidateVertexDeclaration(vertex, kDeclaration));
    IDirect3DVertexDeclaration9* declaration = nullptr;
    g_pd3dDevice->CreateVertexDeclaration(kDeclaration, &declaration);
    cgD3D9LoadProgram(vertex, CG_TRUE, 0);
    cgD3D9LoadProgram(pixel, CG_TRUE, 0);
    CGparameter matrix = cgGetNamedParameter(vertex, "worldViewProj");
    CGparameter texture = cgGetNamedParameter(pixel, "testTexture");
    benchmark::DoNotOptimize(cgD3D9TypeToSize(cgGetParameterType(matrix)));
    at[k++] = Clock::now();
    g_pd3dDevice->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER,
                        D3DCOLOR_ARGB(0xFF, 0, 0, 0), 1.0f, 0);
    at[k++] = Clock::now();
    g_pd3dDevice->BeginScene();
    D3DXMATRIX world_view_proj;
    ComputeFrameTransforms(world_view_proj);
    cgD3D9SetUniformMatrix(matrix, &world_view_proj);
    cgD3D9SetTexture(texture, g_pTexture);
    cgD3D9BindProgram(vertex);
    cgD3D9BindProgram(pixel);
    g_pd3dDevice->SetFVF(0);
    g_pd3dDevice->SetVertexDeclaration(declaration);
    g_pd3dDevice->SetStreamSource(0, g_pVertexBuffer, 0, sizeof(QuadVertex));
    at[k++] = Clock::now();
    g_pd3dDevice->DrawPrimitive(D3DPT_TRIANGLESTRIP, 0, 2);
    g_pd3dDevice->EndScene();
    at[k++] = Clock::now();
    g_pd3dDevice->Present(nullptr, nullptr, nullptr, nullptr);
    at[k++] = Clock::now();
    cgDestroyProgram(vertex);
    cgDestroyProgram(pixel);
    cgDestroyContext(context);
    cgD3D9SetDevice(nullptr);
    if (declaration != nullptr) declaration->Release();
    at[k++] = Clock::now();
    for (int i = 0; i < kCount; ++i) {
      total[i] += std::chrono::duration<double, std::micro>(at[i + 1] - at[i]).count();
    }
  }
  const double frames =
      static_cast<double>(std::max<benchmark::IterationCount>(1, state.iterations()));
  for (int i = 0; i < kCount; ++i) state.counters[kParts[i]] = total[i] / frames;
  SetRate(state, "fps");
}
BENCHMARK(BM_FrameParts)->ArgName("threads")->Arg(1)->Arg(0)->UseRealTime()->Unit(benchmark::kMicrosecond);

// The back buffer into the window's client area, 624x441 to 624x441.
void BM_Present(benchmark::State& state) {
  Start(state, 1);
  for (auto _ : state) g_pd3dDevice->Present(nullptr, nullptr, nullptr, nullptr);
}
BENCHMARK(BM_Present)->Unit(benchmark::kMicrosecond);

// One frame, and a look at what it presented.
bool CheckPicture() {
  if (!frame_bench::StartScene(1)) return false;
  RenderFrame();
  const win32::headless::Image image = win32::headless::ClientImage(g_hWnd);
  if (image.width != 624 || image.height != 441) {
    std::fprintf(stderr, "client area %dx%d, not 624x441\n", image.width, image.height);
    return false;
  }
  auto rgb = [&](int x, int y) { return image.pixels[static_cast<size_t>(y) * image.width + x] & 0xFFFFFFu; };
  if (rgb(5, 5) != 0 || rgb(618, 435) != 0 || rgb(312, 220) == 0 || rgb(110, 30) == 0 ||
      rgb(515, 410) == 0) {
    std::fprintf(stderr, "the frame is not the textured quad on black\n");
    return false;
  }
  if (!win32::headless::MessageBoxes().empty()) {
    std::fprintf(stderr, "the frame showed a message: %s\n",
                 win32::headless::MessageBoxes().front().text.c_str());
    return false;
  }
  // The same pixels from a device with a worker on every core.
  if (!frame_bench::StartScene(0)) return false;
  RenderFrame();
  if (win32::headless::ClientImage(g_hWnd).pixels != image.pixels) {
    std::fprintf(stderr, "the frame differs between one worker thread and all cores\n");
    return false;
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  if (!CheckPicture()) return 1;
  benchmark::RunSpecifiedBenchmarks();
  frame_bench::StopScene();
  benchmark::Shutdown();
  return 0;
}
