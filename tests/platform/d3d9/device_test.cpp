// The runtime object and the device: creation, capabilities, defaults, reference counts.
#include <d3dx9.h>

#include <bit>
#include <string>
#include <vector>

#include "d3d9/device.h"
#include "device_fixture.h"

namespace d3d9_test {
namespace {

using d3d9::testing::GetLiveCounts;
using d3d9::testing::RefCount;

TEST(Direct3DCreate9Test, OnlyVersion32Succeeds) {
  EXPECT_EQ(Direct3DCreate9(31), nullptr);
  EXPECT_EQ(Direct3DCreate9(0), nullptr);
  IDirect3D9* d3d = Direct3DCreate9(32);
  ASSERT_NE(d3d, nullptr);
  EXPECT_EQ(GetLiveCounts().direct3d, 1);
  EXPECT_EQ(d3d->Release(), 0u);
  EXPECT_EQ(GetLiveCounts().direct3d, 0);
}

TEST(Direct3D9Test, AdapterAndCaps) {
  win32::headless::Install();
  win32::headless::ResetProcess();
  win32::headless::SetDisplaySize(1280, 1024);
  IDirect3D9* d3d = Direct3DCreate9(D3D_SDK_VERSION);
  EXPECT_EQ(d3d->GetAdapterCount(), 1u);
  D3DDISPLAYMODE mode{};
  ASSERT_EQ(d3d->GetAdapterDisplayMode(D3DADAPTER_DEFAULT, &mode), D3D_OK);
  EXPECT_EQ(mode.Width, 1280u);
  EXPECT_EQ(mode.Height, 1024u);
  EXPECT_EQ(mode.Format, D3DFMT_X8R8G8B8);
  EXPECT_EQ(d3d->GetAdapterDisplayMode(1, &mode), D3DERR_INVALIDCALL);

  D3DCAPS9 caps{};
  EXPECT_EQ(d3d->GetDeviceCaps(D3DADAPTER_DEFAULT, D3DDEVTYPE_HAL, &caps), D3DERR_NOTAVAILABLE);
  ASSERT_EQ(d3d->GetDeviceCaps(D3DADAPTER_DEFAULT, D3DDEVTYPE_REF, &caps), D3D_OK);
  EXPECT_EQ(caps.DeviceType, D3DDEVTYPE_REF);
  EXPECT_EQ(caps.VertexShaderVersion, D3DVS_VERSION(3, 0));
  EXPECT_EQ(caps.PixelShaderVersion, D3DPS_VERSION(3, 0));
  EXPECT_EQ(caps.MaxVertexShader30InstructionSlots, 32768u);
  EXPECT_EQ(caps.MaxPixelShader30InstructionSlots, 32768u);
  EXPECT_EQ(caps.MaxVertexShaderConst, 256u);
  EXPECT_EQ(caps.MaxSimultaneousTextures, 8u);
  EXPECT_TRUE(caps.TextureFilterCaps & D3DPTFILTERCAPS_MINFLINEAR);
  EXPECT_TRUE(caps.TextureAddressCaps & D3DPTADDRESSCAPS_BORDER);
  EXPECT_TRUE(caps.PrimitiveMiscCaps & D3DPMISCCAPS_CULLNONE);

  EXPECT_EQ(d3d->CheckDeviceType(0, D3DDEVTYPE_REF, D3DFMT_X8R8G8B8, D3DFMT_A8R8G8B8, TRUE),
            D3D_OK);
  EXPECT_EQ(d3d->CheckDeviceType(0, D3DDEVTYPE_HAL, D3DFMT_X8R8G8B8, D3DFMT_X8R8G8B8, TRUE),
            D3DERR_NOTAVAILABLE);
  EXPECT_EQ(d3d->CheckDeviceType(0, D3DDEVTYPE_REF, D3DFMT_X8R8G8B8, D3DFMT_R5G6B5, TRUE),
            D3DERR_NOTAVAILABLE);
  EXPECT_EQ(d3d->CheckDeviceFormat(0, D3DDEVTYPE_REF, D3DFMT_X8R8G8B8, 0, D3DRTYPE_TEXTURE,
                                   D3DFMT_A8R8G8B8),
            D3D_OK);
  EXPECT_EQ(d3d->CheckDeviceFormat(0, D3DDEVTYPE_REF, D3DFMT_X8R8G8B8, D3DUSAGE_RENDERTARGET,
                                   D3DRTYPE_TEXTURE, D3DFMT_A32B32G32R32F),
            D3D_OK);
  EXPECT_EQ(d3d->CheckDeviceFormat(0, D3DDEVTYPE_REF, D3DFMT_X8R8G8B8, D3DUSAGE_DEPTHSTENCIL,
                                   D3DRTYPE_SURFACE, D3DFMT_D16),
            D3D_OK);
  EXPECT_EQ(d3d->CheckDeviceFormat(0, D3DDEVTYPE_REF, D3DFMT_X8R8G8B8, 0, D3DRTYPE_TEXTURE,
                                   D3DFMT_DXT1),
            D3DERR_NOTAVAILABLE);
  d3d->Release();
  win32::headless::ResetProcess();
}

TEST_F(DeviceTest, BackBufferTakesTheClientAreaAndParametersAreWrittenBack) {
  EXPECT_EQ(pp_.BackBufferWidth, 624u);
  EXPECT_EQ(pp_.BackBufferHeight, 441u);
  EXPECT_EQ(pp_.BackBufferCount, 1u);
  IDirect3DSurface9* back = nullptr;
  ASSERT_EQ(device_->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &back), D3D_OK);
  D3DSURFACE_DESC desc{};
  ASSERT_EQ(back->GetDesc(&desc), D3D_OK);
  EXPECT_EQ(desc.Width, 624u);
  EXPECT_EQ(desc.Height, 441u);
  EXPECT_EQ(desc.Format, D3DFMT_X8R8G8B8);
  EXPECT_EQ(desc.Usage, static_cast<DWORD>(D3DUSAGE_RENDERTARGET));
  back->Release();

  IDirect3DSurface9* depth = nullptr;
  ASSERT_EQ(device_->GetDepthStencilSurface(&depth), D3D_OK);
  ASSERT_EQ(depth->GetDesc(&desc), D3D_OK);
  EXPECT_EQ(desc.Format, D3DFMT_D16);
  EXPECT_EQ(desc.Width, 624u);
  EXPECT_EQ(desc.Height, 441u);
  depth->Release();

  D3DVIEWPORT9 vp{};
  ASSERT_EQ(device_->GetViewport(&vp), D3D_OK);
  EXPECT_EQ(vp.X, 0u);
  EXPECT_EQ(vp.Y, 0u);
  EXPECT_EQ(vp.Width, 624u);
  EXPECT_EQ(vp.Height, 441u);
  EXPECT_EQ(vp.MinZ, 0.0f);
  EXPECT_EQ(vp.MaxZ, 1.0f);

  // The size holds when the window is resized later.
  win32::headless::Resize(hwnd_, 300, 200);
  PumpMessages();
  EXPECT_EQ(d3d9::testing::ReadBackBuffer(device_).width, 624);
}

TEST_F(DeviceTest, DefaultStates) {
  struct Case {
    D3DRENDERSTATETYPE state;
    DWORD value;
  };
  const Case cases[] = {
      {D3DRS_ZENABLE, D3DZB_TRUE},          {D3DRS_FILLMODE, D3DFILL_SOLID},
      {D3DRS_SHADEMODE, D3DSHADE_GOURAUD},  {D3DRS_ZWRITEENABLE, TRUE},
      {D3DRS_ALPHATESTENABLE, FALSE},       {D3DRS_SRCBLEND, D3DBLEND_ONE},
      {D3DRS_DESTBLEND, D3DBLEND_ZERO},     {D3DRS_CULLMODE, D3DCULL_CCW},
      {D3DRS_ZFUNC, D3DCMP_LESSEQUAL},      {D3DRS_ALPHAFUNC, D3DCMP_ALWAYS},
      {D3DRS_ALPHABLENDENABLE, FALSE},      {D3DRS_LIGHTING, TRUE},
      {D3DRS_CLIPPING, TRUE},               {D3DRS_STENCILMASK, 0xFFFFFFFF},
      {D3DRS_COLORWRITEENABLE, 0xF},        {D3DRS_BLENDOP, D3DBLENDOP_ADD},
      {D3DRS_FOGEND, std::bit_cast<DWORD>(1.0f)},
      {D3DRS_POINTSIZE_MAX, std::bit_cast<DWORD>(64.0f)},
      {D3DRS_TEXTUREFACTOR, 0xFFFFFFFF},    {D3DRS_SCISSORTESTENABLE, FALSE},
  };
  for (const Case& c : cases) {
    DWORD value = 0xDEADBEEF;
    ASSERT_EQ(device_->GetRenderState(c.state, &value), D3D_OK);
    EXPECT_EQ(value, c.value) << "render state " << c.state;
  }

  for (DWORD sampler : {0u, 15u, static_cast<DWORD>(D3DVERTEXTEXTURESAMPLER0),
                        static_cast<DWORD>(D3DVERTEXTEXTURESAMPLER3)}) {
    DWORD value = 0;
    device_->GetSamplerState(sampler, D3DSAMP_MINFILTER, &value);
    EXPECT_EQ(value, static_cast<DWORD>(D3DTEXF_POINT));
    device_->GetSamplerState(sampler, D3DSAMP_MAGFILTER, &value);
    EXPECT_EQ(value, static_cast<DWORD>(D3DTEXF_POINT));
    device_->GetSamplerState(sampler, D3DSAMP_MIPFILTER, &value);
    EXPECT_EQ(value, static_cast<DWORD>(D3DTEXF_NONE));
    device_->GetSamplerState(sampler, D3DSAMP_ADDRESSU, &value);
    EXPECT_EQ(value, static_cast<DWORD>(D3DTADDRESS_WRAP));
    device_->GetSamplerState(sampler, D3DSAMP_ADDRESSV, &value);
    EXPECT_EQ(value, static_cast<DWORD>(D3DTADDRESS_WRAP));
  }
  DWORD value = 0;
  EXPECT_EQ(device_->GetSamplerState(16, D3DSAMP_MINFILTER, &value), D3DERR_INVALIDCALL);

  DWORD op = 0;
  device_->GetTextureStageState(0, D3DTSS_COLOROP, &op);
  EXPECT_EQ(op, static_cast<DWORD>(D3DTOP_MODULATE));
  device_->GetTextureStageState(0, D3DTSS_ALPHAOP, &op);
  EXPECT_EQ(op, static_cast<DWORD>(D3DTOP_SELECTARG1));
  device_->GetTextureStageState(0, D3DTSS_COLORARG1, &op);
  EXPECT_EQ(op, static_cast<DWORD>(D3DTA_TEXTURE));
  device_->GetTextureStageState(0, D3DTSS_COLORARG2, &op);
  EXPECT_EQ(op, static_cast<DWORD>(D3DTA_CURRENT));
  device_->GetTextureStageState(1, D3DTSS_COLOROP, &op);
  EXPECT_EQ(op, static_cast<DWORD>(D3DTOP_DISABLE));
  device_->GetTextureStageState(3, D3DTSS_TEXCOORDINDEX, &op);
  EXPECT_EQ(op, 3u);

  for (D3DTRANSFORMSTATETYPE t : {D3DTS_WORLD, D3DTS_VIEW, D3DTS_PROJECTION, D3DTS_TEXTURE7}) {
    D3DMATRIX m{};
    ASSERT_EQ(device_->GetTransform(t, &m), D3D_OK);
    for (int i = 0; i < 4; ++i) {
      for (int j = 0; j < 4; ++j) EXPECT_EQ(m.m[i][j], i == j ? 1.0f : 0.0f);
    }
  }
}

TEST_F(DeviceTest, StatesHoldUntilChanged) {
  ASSERT_EQ(device_->SetRenderState(D3DRS_LIGHTING, FALSE), D3D_OK);
  ASSERT_EQ(device_->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE), D3D_OK);
  DWORD value = 0;
  device_->GetRenderState(D3DRS_LIGHTING, &value);
  EXPECT_EQ(value, static_cast<DWORD>(FALSE));
  device_->GetRenderState(D3DRS_CULLMODE, &value);
  EXPECT_EQ(value, static_cast<DWORD>(D3DCULL_NONE));
  EXPECT_EQ(device_->GetRenderState(D3DRS_ZENABLE, nullptr), D3DERR_INVALIDCALL);
  EXPECT_EQ(device_->SetRenderState(static_cast<D3DRENDERSTATETYPE>(4096), 1),
            D3DERR_INVALIDCALL);

  D3DMATRIX proj{};
  for (int i = 0; i < 16; ++i) proj.m[i / 4][i % 4] = static_cast<float>(i);
  ASSERT_EQ(device_->SetTransform(D3DTS_PROJECTION, &proj), D3D_OK);
  D3DMATRIX back{};
  ASSERT_EQ(device_->GetTransform(D3DTS_PROJECTION, &back), D3D_OK);
  EXPECT_EQ(back._34, 11.0f);
  EXPECT_EQ(back._41, 12.0f);
  EXPECT_EQ(device_->SetTransform(static_cast<D3DTRANSFORMSTATETYPE>(1), &proj),
            D3DERR_INVALIDCALL);
  EXPECT_EQ(device_->SetTransform(D3DTS_VIEW, nullptr), D3DERR_INVALIDCALL);
}

TEST_F(DeviceTest, SceneMisuseIsRefused) {
  EXPECT_EQ(device_->EndScene(), D3DERR_INVALIDCALL);
  EXPECT_EQ(device_->BeginScene(), D3D_OK);
  EXPECT_EQ(device_->BeginScene(), D3DERR_INVALIDCALL);
  EXPECT_EQ(device_->EndScene(), D3D_OK);
  EXPECT_EQ(device_->EndScene(), D3DERR_INVALIDCALL);
}

TEST_F(DeviceTest, ResourcesHoldTheirDevice) {
  const ULONG device_refs = RefCount(device_);
  EXPECT_EQ(device_refs, 1u);
  EXPECT_EQ(RefCount(d3d_), 2u);  // the device holds its runtime object

  IDirect3DVertexBuffer9* vb = nullptr;
  ASSERT_EQ(device_->CreateVertexBuffer(96, D3DUSAGE_WRITEONLY, 0x142, D3DPOOL_DEFAULT, &vb,
                                        nullptr),
            D3D_OK);
  EXPECT_EQ(RefCount(device_), 2u);
  IDirect3DDevice9* owner = nullptr;
  ASSERT_EQ(vb->GetDevice(&owner), D3D_OK);
  EXPECT_EQ(owner, device_);
  EXPECT_EQ(RefCount(device_), 3u);
  owner->Release();

  // The device's own surfaces do not keep it alive; taking one does.
  IDirect3DSurface9* back = nullptr;
  device_->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &back);
  EXPECT_EQ(RefCount(device_), 3u);
  EXPECT_EQ(back->Release(), 0u);
  EXPECT_EQ(RefCount(device_), 2u);

  EXPECT_EQ(GetLiveCounts().vertex_buffers, baseline_.vertex_buffers + 1);
  EXPECT_EQ(vb->Release(), 0u);
  EXPECT_EQ(GetLiveCounts().vertex_buffers, baseline_.vertex_buffers);
  EXPECT_EQ(RefCount(device_), 1u);
}

TEST_F(DeviceTest, BoundObjectsLiveUntilUnbound) {
  IDirect3DVertexBuffer9* vb = nullptr;
  ASSERT_EQ(device_->CreateVertexBuffer(96, 0, 0, D3DPOOL_DEFAULT, &vb, nullptr), D3D_OK);
  IDirect3DTexture9* texture = nullptr;
  ASSERT_EQ(device_->CreateTexture(8, 8, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &texture,
                                   nullptr),
            D3D_OK);
  ASSERT_EQ(device_->SetStreamSource(0, vb, 0, 24), D3D_OK);
  ASSERT_EQ(device_->SetTexture(0, texture), D3D_OK);
  EXPECT_EQ(vb->Release(), 0u);
  EXPECT_EQ(texture->Release(), 0u);
  EXPECT_EQ(GetLiveCounts().vertex_buffers, baseline_.vertex_buffers + 1);
  EXPECT_EQ(GetLiveCounts().textures, baseline_.textures + 1);
  // A bound object does not hold the device: it alone can be released to 0.
  EXPECT_EQ(RefCount(device_), 1u);

  IDirect3DBaseTexture9* bound = nullptr;
  ASSERT_EQ(device_->GetTexture(0, &bound), D3D_OK);
  EXPECT_EQ(bound->GetType(), D3DRTYPE_TEXTURE);
  EXPECT_EQ(bound->Release(), 0u);

  // Live, but no longer held by the application.
  EXPECT_EQ(d3d9::testing::GetHeldCounts().vertex_buffers, 0);
  EXPECT_EQ(d3d9::testing::GetHeldCounts().textures, 0);
  EXPECT_EQ(d3d9::testing::GetHeldCounts().devices, 1);

  ASSERT_EQ(device_->SetStreamSource(0, nullptr, 0, 0), D3D_OK);
  EXPECT_EQ(GetLiveCounts().vertex_buffers, baseline_.vertex_buffers);
  // The texture goes with the device (checked by the fixture).
}

TEST_F(DeviceTest, ReleasingEverythingLeavesNothing) {
  IDirect3DTexture9* texture = nullptr;
  ASSERT_EQ(device_->CreateTexture(16, 16, 0, 0, D3DFMT_X8R8G8B8, D3DPOOL_MANAGED, &texture,
                                   nullptr),
            D3D_OK);
  IDirect3DSurface9* level = nullptr;
  ASSERT_EQ(texture->GetSurfaceLevel(2, &level), D3D_OK);
  EXPECT_EQ(RefCount(texture), 2u);  // a level counts on its texture
  EXPECT_EQ(texture->Release(), 1u);
  IDirect3DTexture9* container = nullptr;
  ASSERT_EQ(level->GetContainer(IID_IDirect3DTexture9, reinterpret_cast<void**>(&container)),
            D3D_OK);
  EXPECT_EQ(container, texture);
  container->Release();
  EXPECT_EQ(level->Release(), 0u);
  EXPECT_EQ(GetLiveCounts().textures, baseline_.textures);
}

std::vector<DWORD> AssembleOrEmpty(const std::string& source) {
  ID3DXBuffer* code = nullptr;
  if (D3DXAssembleShader(source.c_str(), static_cast<UINT>(source.size()), nullptr, nullptr, 0,
                         &code, nullptr) != D3D_OK) {
    return {};
  }
  const auto* p = static_cast<const DWORD*>(code->GetBufferPointer());
  std::vector<DWORD> tokens(p, p + code->GetBufferSize() / sizeof(DWORD));
  code->Release();
  return tokens;
}

// A pixel program writing one constant colour, its bytecode differing with `red` alone.
std::vector<DWORD> ConstantPixelProgram(float red) {
  return AssembleOrEmpty("ps_3_0\ndef c0, " + std::to_string(red) +
                         ", 0, 0, 1\nmov oC0, c0\n");
}

const d3d9::shader::Program* DecodedOf(IDirect3DPixelShader9* shader) {
  return &static_cast<d3d9::PixelShader*>(shader)->program();
}

TEST_F(DeviceTest, ShadersOfEqualBytecodeShareOneDecodedProgram) {
  const std::vector<DWORD> a = ConstantPixelProgram(0.25f);
  const std::vector<DWORD> a_again = a;  // equal bytes at another address
  const std::vector<DWORD> b = ConstantPixelProgram(0.5f);
  ASSERT_FALSE(a.empty());
  ASSERT_EQ(a.size(), b.size());
  ASSERT_NE(a, b);

  IDirect3DPixelShader9* first = nullptr;
  IDirect3DPixelShader9* second = nullptr;
  IDirect3DPixelShader9* other = nullptr;
  ASSERT_EQ(device_->CreatePixelShader(a.data(), &first), D3D_OK);
  // Released before the next is made, as a frame does: the program outlives its shader.
  const d3d9::shader::Program* decoded = DecodedOf(first);
  EXPECT_EQ(first->Release(), 0u);
  ASSERT_EQ(device_->CreatePixelShader(a_again.data(), &second), D3D_OK);
  EXPECT_EQ(DecodedOf(second), decoded);
  ASSERT_EQ(device_->CreatePixelShader(b.data(), &other), D3D_OK);
  EXPECT_NE(DecodedOf(other), decoded);

  // The shared bytes are still each shader's own, as given.
  std::vector<DWORD> function(a.size());
  UINT size = static_cast<UINT>(function.size() * sizeof(DWORD));
  ASSERT_EQ(other->GetFunction(function.data(), &size), D3D_OK);
  EXPECT_EQ(function, b);

  // Equal bytes of the other kind are still refused; refused bytecode is not kept.
  IDirect3DVertexShader9* wrong_kind = nullptr;
  EXPECT_EQ(device_->CreateVertexShader(a.data(), &wrong_kind), D3DERR_INVALIDCALL);
  EXPECT_EQ(wrong_kind, nullptr);
  std::vector<DWORD> broken = a;
  broken[1] = 0xDEADBEEFu;  // an opcode that does not exist
  IDirect3DPixelShader9* refused = nullptr;
  const std::size_t kept = static_cast<d3d9::Device*>(device_)->program_cache().size();
  EXPECT_EQ(device_->CreatePixelShader(broken.data(), &refused), D3DERR_INVALIDCALL);
  EXPECT_EQ(device_->CreatePixelShader(broken.data(), &refused), D3DERR_INVALIDCALL);
  EXPECT_EQ(static_cast<d3d9::Device*>(device_)->program_cache().size(), kept);

  second->Release();
  other->Release();
  EXPECT_EQ(GetLiveCounts().pixel_shaders, baseline_.pixel_shaders);
}

TEST_F(DeviceTest, ProgramCacheStaysSmallOverManyPrograms) {
  const d3d9::ProgramCache& cache = static_cast<d3d9::Device*>(device_)->program_cache();
  const d3d9::testing::LiveCounts before = GetLiveCounts();
  std::vector<std::vector<DWORD>> programs;
  for (int i = 0; i < 3 * static_cast<int>(d3d9::ProgramCache::kCapacity); ++i) {
    programs.push_back(ConstantPixelProgram(static_cast<float>(i) / 64.0f));
    ASSERT_FALSE(programs.back().empty());
  }
  // Frames that make and end a shader each, over more programs than are kept, then one
  // program again and again: nothing is left alive and the cache does not grow.
  const d3d9::shader::Program* last = nullptr;
  for (int frame = 0; frame < 200; ++frame) {
    const std::vector<DWORD>& tokens =
        programs[frame < 100 ? frame % programs.size() : programs.size() - 1];
    IDirect3DPixelShader9* shader = nullptr;
    ASSERT_EQ(device_->CreatePixelShader(tokens.data(), &shader), D3D_OK);
    if (frame > 100) {
      EXPECT_EQ(DecodedOf(shader), last);
    }
    last = DecodedOf(shader);
    ASSERT_EQ(device_->SetPixelShader(shader), D3D_OK);
    ASSERT_EQ(device_->SetPixelShader(nullptr), D3D_OK);
    EXPECT_EQ(shader->Release(), 0u);
    EXPECT_EQ(GetLiveCounts(), before);
    EXPECT_LE(cache.size(), d3d9::ProgramCache::kCapacity);
  }
}

TEST_F(DeviceTest, QueryInterface) {
  void* out = nullptr;
  EXPECT_EQ(device_->QueryInterface(IID_IDirect3DDevice9, &out), S_OK);
  EXPECT_EQ(out, device_);
  device_->Release();
  EXPECT_EQ(device_->QueryInterface(IID_IDirect3D9, &out), E_NOINTERFACE);
  EXPECT_EQ(out, nullptr);
  IDirect3DVertexBuffer9* vb = nullptr;
  device_->CreateVertexBuffer(16, 0, 0, D3DPOOL_DEFAULT, &vb, nullptr);
  EXPECT_EQ(vb->QueryInterface(IID_IDirect3DResource9, &out), S_OK);
  static_cast<IUnknown*>(out)->Release();
  EXPECT_EQ(vb->QueryInterface(IID_IDirect3DTexture9, &out), E_NOINTERFACE);
  vb->Release();
}

class CreateDeviceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    win32::headless::Install();
    win32::headless::ResetProcess();
    hwnd_ = MakeWindow();
    d3d_ = Direct3DCreate9(D3D_SDK_VERSION);
  }
  void TearDown() override {
    EXPECT_EQ(d3d_->Release(), 0u);
    EXPECT_EQ(GetLiveCounts().Total(), 0);
    win32::headless::ResetProcess();
  }
  HRESULT Create(D3DDEVTYPE type, HWND hwnd, DWORD flags, D3DPRESENT_PARAMETERS pp) {
    IDirect3DDevice9* device = reinterpret_cast<IDirect3DDevice9*>(1);
    HRESULT hr = d3d_->CreateDevice(D3DADAPTER_DEFAULT, type, hwnd, flags, &pp, &device);
    if (hr == D3D_OK) {
      device->Release();
    } else {
      EXPECT_EQ(device, nullptr);
    }
    return hr;
  }
  HWND hwnd_ = nullptr;
  IDirect3D9* d3d_ = nullptr;
};

TEST_F(CreateDeviceTest, ArgumentsAreChecked) {
  const DWORD sw = D3DCREATE_SOFTWARE_VERTEXPROCESSING;
  const D3DPRESENT_PARAMETERS good = DemoParameters();
  EXPECT_EQ(Create(D3DDEVTYPE_REF, hwnd_, sw, good), D3D_OK);
  EXPECT_EQ(Create(D3DDEVTYPE_HAL, hwnd_, sw, good), D3DERR_NOTAVAILABLE);
  EXPECT_EQ(Create(static_cast<D3DDEVTYPE>(9), hwnd_, sw, good), D3DERR_INVALIDCALL);
  EXPECT_EQ(Create(D3DDEVTYPE_REF, nullptr, sw, good), D3DERR_INVALIDCALL);
  EXPECT_EQ(Create(D3DDEVTYPE_REF, reinterpret_cast<HWND>(0x1234), sw, good),
            D3DERR_INVALIDCALL);
  EXPECT_EQ(Create(D3DDEVTYPE_REF, hwnd_, 0, good), D3DERR_INVALIDCALL);
  EXPECT_EQ(Create(D3DDEVTYPE_REF, hwnd_, sw | D3DCREATE_HARDWARE_VERTEXPROCESSING, good),
            D3DERR_INVALIDCALL);

  D3DPRESENT_PARAMETERS pp = good;
  pp.BackBufferFormat = D3DFMT_UNKNOWN;  // windowed: the display's format
  EXPECT_EQ(Create(D3DDEVTYPE_REF, hwnd_, sw, pp), D3D_OK);
  pp = good;
  pp.BackBufferFormat = D3DFMT_R5G6B5;
  EXPECT_EQ(Create(D3DDEVTYPE_REF, hwnd_, sw, pp), D3DERR_INVALIDCALL);
  pp = good;
  pp.AutoDepthStencilFormat = D3DFMT_A8R8G8B8;
  EXPECT_EQ(Create(D3DDEVTYPE_REF, hwnd_, sw, pp), D3DERR_INVALIDCALL);
  pp = good;
  pp.SwapEffect = static_cast<D3DSWAPEFFECT>(0);
  EXPECT_EQ(Create(D3DDEVTYPE_REF, hwnd_, sw, pp), D3DERR_INVALIDCALL);
  pp = good;
  pp.BackBufferCount = 4;
  EXPECT_EQ(Create(D3DDEVTYPE_REF, hwnd_, sw, pp), D3DERR_INVALIDCALL);

  IDirect3DDevice9* device = nullptr;
  EXPECT_EQ(d3d_->CreateDevice(0, D3DDEVTYPE_REF, hwnd_, sw, nullptr, &device),
            D3DERR_INVALIDCALL);
  pp = good;
  EXPECT_EQ(d3d_->CreateDevice(0, D3DDEVTYPE_REF, hwnd_, sw, &pp, nullptr), D3DERR_INVALIDCALL);
  EXPECT_EQ(d3d_->CreateDevice(1, D3DDEVTYPE_REF, hwnd_, sw, &pp, &device), D3DERR_INVALIDCALL);
}

TEST_F(CreateDeviceTest, ExplicitSizeAndNoDepthBuffer) {
  D3DPRESENT_PARAMETERS pp = DemoParameters();
  pp.BackBufferWidth = 64;
  pp.BackBufferHeight = 32;
  pp.EnableAutoDepthStencil = FALSE;
  IDirect3DDevice9* device = nullptr;
  ASSERT_EQ(d3d_->CreateDevice(0, D3DDEVTYPE_REF, hwnd_, D3DCREATE_HARDWARE_VERTEXPROCESSING,
                               &pp, &device),
            D3D_OK);
  EXPECT_EQ(d3d9::testing::ReadBackBuffer(device).width, 64);
  EXPECT_EQ(d3d9::testing::ReadBackBuffer(device).height, 32);
  DWORD z = 1;
  device->GetRenderState(D3DRS_ZENABLE, &z);
  EXPECT_EQ(z, static_cast<DWORD>(D3DZB_FALSE));
  IDirect3DSurface9* depth = reinterpret_cast<IDirect3DSurface9*>(1);
  EXPECT_EQ(device->GetDepthStencilSurface(&depth), D3DERR_NOTFOUND);
  EXPECT_EQ(depth, nullptr);
  EXPECT_EQ(device->Clear(0, nullptr, D3DCLEAR_ZBUFFER, 0, 1.0f, 0), D3DERR_INVALIDCALL);
  EXPECT_EQ(device->Release(), 0u);
}

}  // namespace
}  // namespace d3d9_test
