// The demonstration's frame through the public Direct3D 9 interface: a 640x480 window on the
// headless window system, the reference device, the quad of four vertices drawn as a strip by a
// vs_3_0 program and one of two ps_3_0 programs into the 624x441 back buffer, with and without
// Present, on one worker thread and on several.
//
// Before timing anything the picture is checked against a reference worked out here on the CPU
// (the rectangle the quad covers, its colours, and the same pixels on every thread count); a
// wrong picture ends the program with a description. --skip_check skips that.
//
// Worker counts are set through d3d9::testing::SetWorkerThreads before each device is made:
// 1, 2, 4, 8 and the machine's core count. On one core:
//   taskset -c 5 quillet_bench_device_quad --benchmark_filter='threads:1/'
// "allocs/frame" counts the allocations of the whole process during the timed frames.

#include <benchmark/benchmark.h>
#include <d3d9.h>
#include <d3dx9.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <ctime>
#include <vector>

#include "allocation_count.h"
#include "d3d9/testing.h"
#include "win32/backends/headless.h"

namespace {

constexpr int kWidth = 624, kHeight = 441;
constexpr int kTextureSize = 256;

// The quad covers x in [97.70, 526.30) and y in [18.56, 422.44) of the back buffer.
constexpr int kQuadLeft = 98, kQuadRight = 526, kQuadTop = 19, kQuadBottom = 422;
constexpr double kQuadPixels = double(kQuadRight - kQuadLeft + 1) * (kQuadBottom - kQuadTop + 1);

struct QuadVertex {
  FLOAT x, y, z;
  DWORD color;
  FLOAT tu, tv;
};
static_assert(sizeof(QuadVertex) == 24);

const QuadVertex kQuad[4] = {
    {-1, 1, 0, 0xFFFFFF00, 0, 0},
    {1, 1, 0, 0xFF00FF00, 1, 0},
    {-1, -1, 0, 0xFFFF0000, 0, 1},
    {1, -1, 0, 0xFF0000FF, 1, 1},
};

const D3DVERTEXELEMENT9 kDeclaration[] = {
    {0, 0, D3DDECLTYPE_FLOAT3, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_POSITION, 0},
    {0, 12, D3DDECLTYPE_D3DCOLOR, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_COLOR, 0},
    {0, 16, D3DDECLTYPE_FLOAT2, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_TEXCOORD, 0},
    D3DDECL_END()};

// The frame's world-view-projection, transposed as the program reads it (one row per register).
const float kMatrix[16] = {
    2.060608f, 0, 0, 0,  //
    0, 2.747477f, 0, 0,  //
    0, 0, 1.001001f, 2.902903f,  //
    0, 0, 1, 3,
};

const char kVertexProgram[] =
    "vs_3_0\n"
    "dcl_position v0\n"
    "dcl_color v1\n"
    "dcl_texcoord v2\n"
    "dcl_position o0\n"
    "dcl_color o1\n"
    "dcl_texcoord o2.xy\n"
    "dp4 o0.x, c0, v0\n"
    "dp4 o0.y, c1, v0\n"
    "dp4 o0.z, c2, v0\n"
    "dp4 o0.w, c3, v0\n"
    "mov o1, v1\n"
    "mov o2.xy, v2\n";

const char kSimplePixels[] =
    "ps_3_0\n"
    "dcl_color v0\n"
    "dcl_texcoord v1.xy\n"
    "dcl_2d s0\n"
    "texld r0, v1, s0\n"
    "mul oC0, r0, v0\n";

// Nine taps one texel apart around (u + 0.02 sin(12 v), v), averaged, times the colour.
constexpr float kWarpFrequency = 12.0f, kWarpAmount = 0.02f;
const char kHeavyPixels[] =
    "ps_3_0\n"
    "def c0, 0.00390625, 0, -0.00390625, 0.11111111\n"
    "def c1, 12.0, 0.02, 0, 0\n"
    "dcl_color v0\n"
    "dcl_texcoord v1.xy\n"
    "dcl_2d s0\n"
    "mul r0.x, v1.y, c1.x\n"
    "sincos r1.y, r0.x\n"
    "mad r2.x, r1.y, c1.y, v1.x\n"
    "mov r2.y, v1.y\n"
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
    "mul oC0, r3, v0\n";

enum class Shading { kSimple, kHeavy };

// No channel is dark, so every covered pixel differs from the black clear colour.
std::uint32_t Texel(int x, int y) {
  const std::uint32_t r = 64 + x * 191 / 255, g = 64 + y * 191 / 255,
                      b = 64 + ((x * 7) ^ (y * 3)) % 192;
  return 0xFF000000u | r << 16 | g << 8 | b;
}

template <typename T>
void Release(T*& object) {
  if (object) object->Release();
  object = nullptr;
}

HWND DemoWindow() {
  static HWND hwnd = [] {
    win32::headless::Install();
    WNDCLASSEXA wc{};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = DefWindowProcA;
    wc.hInstance = GetModuleHandleA(nullptr);
    wc.lpszClassName = "quillet_bench_device_quad";
    RegisterClassExA(&wc);
    return CreateWindowExA(0, wc.lpszClassName, "bench", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0,
                           640, 480, nullptr, nullptr, wc.hInstance, nullptr);
  }();
  return hwnd;
}

std::string Hex(HRESULT hr) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%08X", static_cast<unsigned>(hr));
  return text;
}

// One device with the demonstration's objects, made with a chosen number of worker threads.
class Demo {
 public:
  Demo(int threads, Shading shading) {
    d3d9::testing::SetWorkerThreads(threads);
    Make(shading);
    d3d9::testing::SetWorkerThreads(0);
  }
  ~Demo() {
    Release(pixel_program_);
    Release(vertex_program_);
    Release(texture_);
    Release(declaration_);
    Release(vertices_);
    Release(device_);
    Release(d3d_);
  }
  Demo(const Demo&) = delete;
  Demo& operator=(const Demo&) = delete;

  const std::string& error() const { return error_; }
  IDirect3DDevice9* device() const { return device_; }

  // One frame as the demonstration draws it; the first failing call's name, or empty. Without
  // the clear, the quad's depth equals what the last frame left and still passes LESSEQUAL.
  std::string Frame(bool present, bool clear = true) {
    IDirect3DDevice9* d = device_;
    if (clear && FAILED(d->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER,
                                 D3DCOLOR_XRGB(0, 0, 0), 1.0f, 0)))
      return "Clear";
    if (FAILED(d->BeginScene())) return "BeginScene";
    if (FAILED(d->SetVertexShader(vertex_program_))) return "SetVertexShader";
    if (FAILED(d->SetVertexShaderConstantF(0, kMatrix, 4))) return "SetVertexShaderConstantF";
    if (FAILED(d->SetPixelShader(pixel_program_))) return "SetPixelShader";
    if (FAILED(d->SetTexture(0, texture_))) return "SetTexture";
    if (FAILED(d->SetVertexDeclaration(declaration_))) return "SetVertexDeclaration";
    if (FAILED(d->SetStreamSource(0, vertices_, 0, sizeof(QuadVertex)))) return "SetStreamSource";
    if (FAILED(d->DrawPrimitive(D3DPT_TRIANGLESTRIP, 0, 2))) return "DrawPrimitive";
    if (FAILED(d->EndScene())) return "EndScene";
    if (present && FAILED(d->Present(nullptr, nullptr, nullptr, nullptr))) return "Present";
    return {};
  }

  // The frame's bookends alone, for comparison.
  std::string ClearOnly(bool present) {
    IDirect3DDevice9* d = device_;
    if (FAILED(d->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, D3DCOLOR_XRGB(0, 0, 0),
                        1.0f, 0)))
      return "Clear";
    if (FAILED(d->BeginScene()) || FAILED(d->EndScene())) return "Begin/EndScene";
    if (present && FAILED(d->Present(nullptr, nullptr, nullptr, nullptr))) return "Present";
    return {};
  }

 private:
  bool Check(HRESULT hr, const char* what) {
    if (SUCCEEDED(hr)) return true;
    error_ = std::string(what) + " failed: " + Hex(hr);
    return false;
  }

  bool Assemble(const char* text, ID3DXBuffer** code) {
    ID3DXBuffer* errors = nullptr;
    const HRESULT hr = D3DXAssembleShader(text, static_cast<UINT>(std::strlen(text)), nullptr,
                                          nullptr, 0, code, &errors);
    if (FAILED(hr)) {
      error_ = "D3DXAssembleShader failed: " + Hex(hr);
      if (errors) error_ += std::string(": ") + static_cast<const char*>(errors->GetBufferPointer());
    }
    Release(errors);
    return SUCCEEDED(hr);
  }

  void Make(Shading shading) {
    d3d_ = Direct3DCreate9(D3D_SDK_VERSION);
    if (!d3d_) {
      error_ = "Direct3DCreate9 failed";
      return;
    }
    D3DDISPLAYMODE mode{};
    d3d_->GetAdapterDisplayMode(D3DADAPTER_DEFAULT, &mode);
    D3DPRESENT_PARAMETERS pp{};
    pp.Windowed = TRUE;
    pp.SwapEffect = D3DSWAPEFFECT_DISCARD;
    pp.BackBufferFormat = mode.Format;
    pp.EnableAutoDepthStencil = TRUE;
    pp.AutoDepthStencilFormat = D3DFMT_D16;
    pp.PresentationInterval = D3DPRESENT_INTERVAL_IMMEDIATE;
    if (!Check(d3d_->CreateDevice(D3DADAPTER_DEFAULT, D3DDEVTYPE_REF, DemoWindow(),
                                  D3DCREATE_SOFTWARE_VERTEXPROCESSING, &pp, &device_),
               "CreateDevice"))
      return;
    IDirect3DDevice9* d = device_;

    if (!Check(d->CreateVertexBuffer(sizeof kQuad, D3DUSAGE_WRITEONLY, 0, D3DPOOL_DEFAULT,
                                     &vertices_, nullptr),
               "CreateVertexBuffer"))
      return;
    void* data = nullptr;
    if (!Check(vertices_->Lock(0, sizeof kQuad, &data, 0), "IDirect3DVertexBuffer9::Lock")) return;
    std::memcpy(data, kQuad, sizeof kQuad);
    vertices_->Unlock();

    if (!Check(d->CreateVertexDeclaration(kDeclaration, &declaration_), "CreateVertexDeclaration"))
      return;

    if (!Check(d->CreateTexture(kTextureSize, kTextureSize, 1, 0, D3DFMT_A8R8G8B8,
                                D3DPOOL_MANAGED, &texture_, nullptr),
               "CreateTexture"))
      return;
    D3DLOCKED_RECT locked{};
    if (!Check(texture_->LockRect(0, &locked, nullptr, 0), "IDirect3DTexture9::LockRect")) return;
    for (int y = 0; y < kTextureSize; ++y) {
      auto* row = reinterpret_cast<std::uint32_t*>(static_cast<char*>(locked.pBits) +
                                                   static_cast<ptrdiff_t>(y) * locked.Pitch);
      for (int x = 0; x < kTextureSize; ++x) row[x] = Texel(x, y);
    }
    texture_->UnlockRect(0);

    ID3DXBuffer* code = nullptr;
    if (!Assemble(kVertexProgram, &code)) return;
    const HRESULT vs = d->CreateVertexShader(static_cast<const DWORD*>(code->GetBufferPointer()),
                                             &vertex_program_);
    Release(code);
    if (!Check(vs, "CreateVertexShader")) return;
    if (!Assemble(shading == Shading::kSimple ? kSimplePixels : kHeavyPixels, &code)) return;
    const HRESULT ps = d->CreatePixelShader(static_cast<const DWORD*>(code->GetBufferPointer()),
                                            &pixel_program_);
    Release(code);
    if (!Check(ps, "CreatePixelShader")) return;

    if (!Check(d->SetRenderState(D3DRS_LIGHTING, FALSE), "SetRenderState(LIGHTING)")) return;
    if (!Check(d->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE), "SetRenderState(CULLMODE)"))
      return;
  }

  std::string error_;
  IDirect3D9* d3d_ = nullptr;
  IDirect3DDevice9* device_ = nullptr;
  IDirect3DVertexBuffer9* vertices_ = nullptr;
  IDirect3DVertexDeclaration9* declaration_ = nullptr;
  IDirect3DTexture9* texture_ = nullptr;
  IDirect3DVertexShader9* vertex_program_ = nullptr;
  IDirect3DPixelShader9* pixel_program_ = nullptr;
};

// ---- The reference picture ----

struct Rgb {
  double r, g, b;
};

Rgb TexelAt(double u, double v) {
  // Point sampling with wrap: the texel whose square holds the coordinate.
  const int x = static_cast<int>(std::floor(u * kTextureSize)) & (kTextureSize - 1);
  const int y = static_cast<int>(std::floor(v * kTextureSize)) & (kTextureSize - 1);
  const std::uint32_t t = Texel(x, y);
  return {(t >> 16 & 0xFF) / 255.0, (t >> 8 & 0xFF) / 255.0, (t & 0xFF) / 255.0};
}

Rgb Shade(Shading shading, double u, double v, Rgb color) {
  Rgb t{};
  if (shading == Shading::kSimple) {
    t = TexelAt(u, v);
  } else {
    const double cu = u + std::sin(v * kWarpFrequency) * kWarpAmount, d = 1.0 / kTextureSize;
    for (int j = -1; j <= 1; ++j) {
      for (int i = -1; i <= 1; ++i) {
        const Rgb s = TexelAt(cu + i * d, v + j * d);
        t.r += s.r / 9, t.g += s.g / 9, t.b += s.b / 9;
      }
    }
  }
  return {t.r * color.r, t.g * color.g, t.b * color.b};
}

// The pixel at (px, py) worked out from the quad: model coordinates from the pixel centre, the
// colour from the strip's triangle holding it, (u, v) moved by (du, dv).
std::uint32_t Reference(Shading shading, int px, int py, double du, double dv) {
  const double ndc_x = px * 2.0 / kWidth - 1, ndc_y = 1 - py * 2.0 / kHeight;
  const double x = ndc_x * 3 / 2.060608, y = ndc_y * 3 / 2.747477;
  // The strip's first triangle is top-left, top-right, bottom-left; the second the rest.
  const Rgb yellow{1, 1, 0}, green{0, 1, 0}, red{1, 0, 0}, blue{0, 0, 1};
  Rgb c{};
  if (y >= x) {
    const double a = (y - x) / 2, b = (1 + x) / 2, d = 1 - a - b;  // TL, TR, BL
    c = {a * yellow.r + b * green.r + d * red.r, a * yellow.g + b * green.g + d * red.g, 0};
  } else {
    const double a = (x - y) / 2, b = (1 - x) / 2, d = 1 - a - b;  // BR, BL, TR
    c = {b * red.r, d * green.g, a * blue.b};
  }
  const Rgb s = Shade(shading, (x + 1) / 2 + du, (1 - y) / 2 + dv, c);
  auto byte = [](double v) {
    return static_cast<std::uint32_t>(std::lround(std::clamp(v, 0.0, 1.0) * 255));
  };
  return 0xFF000000u | byte(s.r) << 16 | byte(s.g) << 8 | byte(s.b);
}

int ChannelDiff(std::uint32_t a, std::uint32_t b) {
  int worst = 0;
  for (int shift = 0; shift < 24; shift += 8) {
    worst = std::max(worst, std::abs(static_cast<int>(a >> shift & 0xFF) -
                                     static_cast<int>(b >> shift & 0xFF)));
  }
  return worst;
}

// Empty when the picture is the one expected; else what is wrong with it.
std::string CheckPicture(const d3d9::testing::Pixels& p, Shading shading) {
  char text[512];
  if (p.width != kWidth || p.height != kHeight) {
    std::snprintf(text, sizeof text, "back buffer is %dx%d, expected %dx%d", p.width, p.height,
                  kWidth, kHeight);
    return text;
  }
  std::string problems;
  int left = kWidth, right = -1, top = kHeight, bottom = -1, covered = 0, holes = 0;
  for (int y = 0; y < kHeight; ++y) {
    for (int x = 0; x < kWidth; ++x) {
      if ((p.At(x, y) & 0xFFFFFF) == 0) {
        if (x >= kQuadLeft && x <= kQuadRight && y >= kQuadTop && y <= kQuadBottom) ++holes;
        continue;
      }
      ++covered;
      left = std::min(left, x), right = std::max(right, x);
      top = std::min(top, y), bottom = std::max(bottom, y);
    }
  }
  if (left != kQuadLeft || right != kQuadRight || top != kQuadTop || bottom != kQuadBottom ||
      holes != 0 || covered != kQuadPixels) {
    std::snprintf(text, sizeof text,
                  "quad covers x %d..%d, y %d..%d (%d pixels, %d black inside); expected x "
                  "%d..%d, y %d..%d (%.0f pixels). ",
                  left, right, top, bottom, covered, holes, kQuadLeft, kQuadRight, kQuadTop,
                  kQuadBottom, kQuadPixels);
    problems += text;
  }

  // Colours inside the quad's border. A pixel passes when it matches the reference at its
  // coordinate nudged by a little in any direction (so that a coordinate a hair from a texel's
  // edge may land on either side).
  constexpr int kTolerance = 2;
  constexpr double kNudge = 2e-4;
  int compared = 0, wrong = 0, worst = 0, first_x = -1, first_y = -1;
  std::uint32_t first_got = 0, first_want = 0;
  for (int y = kQuadTop + 1; y < kQuadBottom; ++y) {
    for (int x = kQuadLeft + 1; x < kQuadRight; ++x) {
      ++compared;
      const std::uint32_t got = p.At(x, y), want = Reference(shading, x, y, 0, 0);
      int diff = ChannelDiff(got, want);
      for (int n = 0; n < 9 && diff > kTolerance; ++n) {
        const double du = (n % 3 - 1) * kNudge, dv = (n / 3 - 1) * kNudge;
        diff = std::min(diff, ChannelDiff(got, Reference(shading, x, y, du, dv)));
      }
      worst = std::max(worst, diff);
      if (diff > kTolerance) {
        if (std::getenv("QUILLET_BENCH_VERBOSE"))
          std::fprintf(stderr, "  (%d, %d): 0x%06X, expected 0x%06X\n", x, y, got & 0xFFFFFF,
                       want & 0xFFFFFF);
        if (wrong++ == 0) first_x = x, first_y = y, first_got = got, first_want = want;
      }
    }
  }
  if (wrong > 0) {
    std::snprintf(text, sizeof text,
                  "%d of %d inner pixels off by more than %d (worst %d); first at (%d, %d): "
                  "0x%06X, expected 0x%06X. ",
                  wrong, compared, kTolerance, worst, first_x, first_y, first_got & 0xFFFFFF,
                  first_want & 0xFFFFFF);
    problems += text;
  }
  const int cx = kWidth / 2, cy = kHeight / 2;
  std::snprintf(text, sizeof text, "centre (%d, %d) 0x%06X, reference 0x%06X", cx, cy,
                p.At(cx, cy) & 0xFFFFFF, Reference(shading, cx, cy, 0, 0) & 0xFFFFFF);
  if (!problems.empty()) problems += text;
  return problems;
}

int AllCores() { return std::max(1, static_cast<int>(std::thread::hardware_concurrency())); }

// Draws one frame of each shading on one thread and on all cores, checks the pictures and that
// they are the same; prints what it found. False when something is wrong.
bool CheckPictures() {
  bool ok = true;
  for (Shading shading : {Shading::kSimple, Shading::kHeavy}) {
    const char* name = shading == Shading::kSimple ? "simple" : "heavy";
    std::optional<d3d9::testing::Pixels> first;
    for (int threads : {1, AllCores()}) {
      Demo demo(threads, shading);
      std::string error = demo.error();
      if (error.empty()) {
        const std::string failed = demo.Frame(false);
        if (!failed.empty()) error = failed + " failed";
      }
      if (!error.empty()) {
        std::fprintf(stderr, "picture check, %s, %d threads: %s\n", name, threads, error.c_str());
        ok = false;
        continue;
      }
      d3d9::testing::Pixels p = d3d9::testing::ReadBackBuffer(demo.device());
      const std::string problems = CheckPicture(p, shading);
      if (!problems.empty()) {
        std::fprintf(stderr, "picture check, %s, %d threads: %s\n", name, threads,
                     problems.c_str());
        ok = false;
      }
      if (!first) {
        first = std::move(p);
      } else if (first->pixels != p.pixels) {
        int differ = 0;
        for (size_t i = 0; i < p.pixels.size() && i < first->pixels.size(); ++i)
          differ += p.pixels[i] != first->pixels[i];
        std::fprintf(stderr, "picture check, %s: %d pixels differ between 1 and %d threads\n",
                     name, differ, threads);
        ok = false;
      }
    }
    if (ok) std::fprintf(stderr, "picture check, %s: right on 1 and %d threads\n", name, AllCores());
  }
  return ok;
}

// ---- The benchmarks ----

enum class Work { kFrame, kClearOnly, kDrawOnly };

double ProcessCpuSeconds() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

void RunFrames(benchmark::State& state, Shading shading, Work work, int threads, bool present) {
  Demo demo(threads, shading);
  if (!demo.error().empty()) {
    state.SkipWithError(demo.error().c_str());
    return;
  }
  // One frame first, so that what is made once per device is not counted.
  if (work == Work::kClearOnly) {
    demo.ClearOnly(present);
  } else {
    demo.Frame(present);
  }
  const long allocations_before = bench_support::AllocationCount();
  const double cpu_before = ProcessCpuSeconds();
  for (auto _ : state) {
    const std::string failed = work == Work::kClearOnly ? demo.ClearOnly(present)
                                                        : demo.Frame(present, work == Work::kFrame);
    if (!failed.empty()) {
      state.SkipWithError((failed + " failed").c_str());
      break;
    }
  }
  const double frames =
      static_cast<double>(std::max<benchmark::IterationCount>(1, state.iterations()));
  // Over all threads: with more workers, growth here is work added, not waiting.
  state.counters["cpu_us/frame"] = (ProcessCpuSeconds() - cpu_before) * 1e6 / frames;
  state.counters["allocs/frame"] = benchmark::Counter(
      static_cast<double>(bench_support::AllocationCount() - allocations_before) / frames);
  state.counters["fps"] =
      benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
  if (work != Work::kClearOnly) {
    state.counters["pixels/s"] = benchmark::Counter(kQuadPixels * state.iterations(),
                                                    benchmark::Counter::kIsRate);
  }
}

std::vector<int> ThreadCounts() {
  std::set<int> counts{1, 2, 4, 8, AllCores()};
  return {counts.begin(), counts.end()};
}

void Register() {
  for (int threads : ThreadCounts()) {
    for (bool present : {false, true}) {
      const std::string suffix =
          std::string(present ? "+Present" : "") + "/threads:" + std::to_string(threads);
      for (Shading shading : {Shading::kSimple, Shading::kHeavy}) {
        const std::string name = shading == Shading::kSimple ? "Simple" : "Heavy";
        benchmark::RegisterBenchmark((name + suffix).c_str(),
                                     [=](benchmark::State& s) {
                                       RunFrames(s, shading, Work::kFrame, threads, present);
                                     })
            ->UseRealTime()
            ->Unit(benchmark::kMicrosecond);
      }
      if (!present) {
        // The draw alone, into buffers that no other thread has just written.
        benchmark::RegisterBenchmark(("SimpleDrawOnly" + suffix).c_str(),
                                     [=](benchmark::State& s) {
                                       RunFrames(s, Shading::kSimple, Work::kDrawOnly, threads,
                                                 false);
                                     })
            ->UseRealTime()
            ->Unit(benchmark::kMicrosecond);
      }
      benchmark::RegisterBenchmark(("ClearOnly" + suffix).c_str(),
                                   [=](benchmark::State& s) {
                                     RunFrames(s, Shading::kSimple, Work::kClearOnly, threads,
                                               present);
                                   })
          ->UseRealTime()
          ->Unit(benchmark::kMicrosecond);
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  bool check = true;
  int kept = 1;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--skip_check") == 0) {
      check = false;
    } else {
      argv[kept++] = argv[i];
    }
  }
  argc = kept;
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  if (check && !CheckPictures()) return 1;
  Register();
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
