// Any bytes as shader bytecode, handed to the device as an application would: the first byte
// picks a pixel or a vertex program and a few of the draw's states, the rest are the tokens.
// The device must refuse what is invalid with D3DERR_INVALIDCALL and nothing else; what it
// accepts is drawn into an 8x8 target, with a fixed program of the other kind, a texture on
// the first samplers and constants for loops and branches, and every call must come back.
#include <d3d9.h>
#include <d3dx9.h>
#include <windows.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "d3d9/testing.h"
#include "win32/backends/headless.h"

namespace {

void Check(bool condition) {
  if (!condition) __builtin_trap();
}

LRESULT CALLBACK WindowProc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
  return DefWindowProcA(hwnd, msg, wparam, lparam);
}

std::vector<DWORD> Assemble(const char* text) {
  ID3DXBuffer* code = nullptr;
  Check(D3DXAssembleShader(text, static_cast<UINT>(std::strlen(text)), nullptr, nullptr, 0, &code,
                           nullptr) == D3D_OK);
  const auto* words = static_cast<const DWORD*>(code->GetBufferPointer());
  std::vector<DWORD> result(words, words + code->GetBufferSize() / 4);
  code->Release();
  return result;
}

// Every input a program may read, from every vertex: positions inside the target, and other
// values that are not all alike.
struct Vertex {
  float position[4];
  float texcoord[4];
  float color[4];
  float normal[4];
};

const D3DVERTEXELEMENT9 kElements[] = {
    {0, 0, D3DDECLTYPE_FLOAT4, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_POSITION, 0},
    {0, 16, D3DDECLTYPE_FLOAT4, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_TEXCOORD, 0},
    {0, 32, D3DDECLTYPE_FLOAT4, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_COLOR, 0},
    {0, 48, D3DDECLTYPE_FLOAT4, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_NORMAL, 0},
    D3DDECL_END()};

const Vertex kQuad[6] = {
    {{-1, -1, 0.5f, 1}, {0, 1, 0, 1}, {1, 0, 0, 1}, {0, 0, 1, 0}},
    {{-1, 1, 0.5f, 1}, {0, 0, 0.5f, 1}, {0, 1, 0, 0.5f}, {0, 1, 0, 0}},
    {{1, -1, 0.25f, 2}, {2, 2, 1, 1}, {0, 0, 1, 0}, {1, 0, 0, 0}},
    {{1, -1, 0.25f, 2}, {2, 2, 1, 1}, {0, 0, 1, 0}, {1, 0, 0, 0}},
    {{-1, 1, 0.5f, 1}, {0, 0, 0.5f, 1}, {0, 1, 0, 0.5f}, {0, 1, 0, 0}},
    {{1, 1, 0.75f, 1}, {-3, 0.5f, 1e20f, -1}, {1, 1, 1, 1}, {0.5f, 0.5f, 0.5f, 0}},
};

// What every input shares: a device with one worker, its target, the stream, the texture and
// the two fixed programs.
struct Scene {
  IDirect3DDevice9* device = nullptr;
  IDirect3DVertexShader9* fixed_vs = nullptr;
  IDirect3DPixelShader9* fixed_ps = nullptr;

  Scene() {
    win32::headless::Install();
    d3d9::testing::SetWorkerThreads(1);
    WNDCLASSEXA wc{};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = WindowProc;
    wc.hInstance = GetModuleHandleA(nullptr);
    wc.lpszClassName = "fuzz";
    RegisterClassExA(&wc);
    HWND hwnd = CreateWindowExA(0, "fuzz", "fuzz", WS_OVERLAPPEDWINDOW, 0, 0, 64, 64, nullptr,
                                nullptr, wc.hInstance, nullptr);
    IDirect3D9* d3d = Direct3DCreate9(D3D_SDK_VERSION);
    D3DPRESENT_PARAMETERS pp{};
    pp.Windowed = TRUE;
    pp.SwapEffect = D3DSWAPEFFECT_DISCARD;
    pp.BackBufferFormat = D3DFMT_X8R8G8B8;
    pp.EnableAutoDepthStencil = TRUE;
    pp.AutoDepthStencilFormat = D3DFMT_D16;
    Check(d3d->CreateDevice(D3DADAPTER_DEFAULT, D3DDEVTYPE_REF, hwnd,
                            D3DCREATE_SOFTWARE_VERTEXPROCESSING, &pp, &device) == D3D_OK);
    d3d->Release();

    IDirect3DSurface9* target = nullptr;
    Check(device->CreateRenderTarget(8, 8, D3DFMT_A8R8G8B8, D3DMULTISAMPLE_NONE, 0, FALSE, &target,
                                     nullptr) == D3D_OK);
    device->SetRenderTarget(0, target);
    target->Release();
    device->SetDepthStencilSurface(nullptr);
    D3DVIEWPORT9 viewport = {0, 0, 8, 8, 0, 1};
    device->SetViewport(&viewport);

    IDirect3DVertexDeclaration9* declaration = nullptr;
    Check(device->CreateVertexDeclaration(kElements, &declaration) == D3D_OK);
    device->SetVertexDeclaration(declaration);
    declaration->Release();
    IDirect3DVertexBuffer9* buffer = nullptr;
    Check(device->CreateVertexBuffer(sizeof kQuad, 0, 0, D3DPOOL_MANAGED, &buffer, nullptr) ==
          D3D_OK);
    void* bytes = nullptr;
    buffer->Lock(0, 0, &bytes, 0);
    std::memcpy(bytes, kQuad, sizeof kQuad);
    buffer->Unlock();
    device->SetStreamSource(0, buffer, 0, sizeof(Vertex));
    buffer->Release();

    // A 4x4 texture with three levels, on the first pixel samplers and the first vertex one.
    IDirect3DTexture9* texture = nullptr;
    Check(device->CreateTexture(4, 4, 3, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &texture, nullptr) ==
          D3D_OK);
    for (UINT level = 0; level < 3; ++level) {
      D3DLOCKED_RECT rect;
      texture->LockRect(level, &rect, nullptr, 0);
      const UINT size = 4u >> level;
      for (UINT y = 0; y < size; ++y)
        for (UINT x = 0; x < size; ++x)
          static_cast<uint32_t*>(rect.pBits)[y * rect.Pitch / 4 + x] =
              0x80000000u | (x * 0x40u << 16) | (y * 0x40u << 8) | (level * 0x60u);
      texture->UnlockRect(level);
    }
    for (DWORD s = 0; s < 4; ++s) device->SetTexture(s, texture);
    device->SetTexture(D3DVERTEXTEXTURESAMPLER0, texture);
    texture->Release();
    // And a 5x3 one with two levels on s1 (point, wrap): sizes that are not powers of two
    // take the samplers' general addressing.
    Check(device->CreateTexture(5, 3, 2, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &texture, nullptr) ==
          D3D_OK);
    for (UINT level = 0; level < 2; ++level) {
      D3DLOCKED_RECT rect;
      texture->LockRect(level, &rect, nullptr, 0);
      const UINT width = level ? 2 : 5, height = level ? 1 : 3;
      for (UINT y = 0; y < height; ++y)
        for (UINT x = 0; x < width; ++x)
          static_cast<uint32_t*>(rect.pBits)[y * rect.Pitch / 4 + x] =
              0xFF000000u | (x * 0x33u << 16) | (y * 0x55u << 8) | (level * 0x80u);
      texture->UnlockRect(level);
    }
    device->SetTexture(1, texture);
    texture->Release();

    // Loop counters that run (i0: 3 times; i1: 255 times from 0 by 1; i2: none), branches
    // both ways, and float constants of every kind of value.
    const int ints[12] = {3, 0, 1, 0, 255, 0, 1, 0, 0, 0, 1, 0};
    const BOOL bools[4] = {TRUE, FALSE, TRUE, FALSE};
    const float floats[16] = {0.5f, -1, 2, 0, 1e30f, -0.0f, 3.25f, 1, 0.25f, 0.75f, -2, 8,
                              0, 0, 0, 0};
    device->SetPixelShaderConstantI(0, ints, 3);
    device->SetVertexShaderConstantI(0, ints, 3);
    device->SetPixelShaderConstantB(0, bools, 4);
    device->SetVertexShaderConstantB(0, bools, 4);
    device->SetPixelShaderConstantF(0, floats, 4);
    device->SetVertexShaderConstantF(0, floats, 4);

    const std::vector<DWORD> vs = Assemble(
        "vs_3_0\n"
        "dcl_position v0\ndcl_texcoord v1\ndcl_color v2\n"
        "dcl_position o0\ndcl_texcoord o1\ndcl_color o2\ndcl_texcoord1 o3\n"
        "mov o0, v0\nmov o1, v1\nmov o2, v2\nmov o3, v1.wzyx\n");
    const std::vector<DWORD> ps = Assemble(
        "ps_3_0\n"
        "dcl_texcoord v0\ndcl_color v1\ndcl_texcoord1 v2\n"
        "add r0, v0, v1\nadd oC0, r0, v2\n");
    Check(device->CreateVertexShader(vs.data(), &fixed_vs) == D3D_OK);
    Check(device->CreatePixelShader(ps.data(), &fixed_ps) == D3D_OK);
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static Scene scene;
  if (size < 1) return 0;
  const uint8_t choice = data[0];
  ++data;
  --size;
  // The device reads a program up to its end token, as the platform does; the fuzzer's copy
  // always has one after the input's words, so no read goes past it.
  std::vector<DWORD> tokens(size / 4 + 1);
  std::memcpy(tokens.data(), data, size / 4 * 4);
  tokens.back() = 0x0000FFFF;

  IDirect3DDevice9* device = scene.device;
  const bool vertex = choice & 1;
  IDirect3DVertexShader9* vs = nullptr;
  IDirect3DPixelShader9* ps = nullptr;
  const HRESULT made = vertex ? device->CreateVertexShader(tokens.data(), &vs)
                              : device->CreatePixelShader(tokens.data(), &ps);
  Check(made == D3D_OK || made == D3DERR_INVALIDCALL);
  Check((made == D3D_OK) == (vertex ? vs != nullptr : ps != nullptr));
  if (made != D3D_OK) return 0;

  static const D3DTEXTUREFILTERTYPE kFilters[4] = {D3DTEXF_POINT, D3DTEXF_LINEAR, D3DTEXF_POINT,
                                                   D3DTEXF_LINEAR};
  static const D3DTEXTUREADDRESS kAddress[4] = {D3DTADDRESS_WRAP, D3DTADDRESS_MIRROR,
                                                D3DTADDRESS_CLAMP, D3DTADDRESS_BORDER};
  device->SetSamplerState(0, D3DSAMP_MINFILTER, kFilters[(choice >> 1) & 3]);
  device->SetSamplerState(0, D3DSAMP_MAGFILTER, kFilters[(choice >> 1) & 3]);
  device->SetSamplerState(0, D3DSAMP_MIPFILTER, (choice & 8) ? D3DTEXF_LINEAR : D3DTEXF_NONE);
  device->SetSamplerState(0, D3DSAMP_ADDRESSU, kAddress[(choice >> 4) & 3]);
  device->SetSamplerState(0, D3DSAMP_ADDRESSV, kAddress[(choice >> 6) & 3]);

  device->SetVertexShader(vertex ? vs : scene.fixed_vs);
  device->SetPixelShader(vertex ? scene.fixed_ps : ps);
  Check(device->BeginScene() == D3D_OK);
  const HRESULT drawn = device->DrawPrimitive(D3DPT_TRIANGLELIST, 0, 2);
  Check(drawn == D3D_OK || drawn == D3DERR_INVALIDCALL);
  Check(device->EndScene() == D3D_OK);
  device->SetVertexShader(nullptr);
  device->SetPixelShader(nullptr);
  if (vs) Check(vs->Release() == 0);
  if (ps) Check(ps->Release() == 0);
  return 0;
}
