#include "d3d9/device.h"

#include <algorithm>
#include <new>

#include "d3d9/direct3d.h"
#include "d3d9/draw_engine.h"
#include "d3d9/formats.h"
#include "d3d9/reference_caps.h"
#include "d3d9/shader_objects.h"

namespace d3d9 {

void AddRefDevice(Device* device) { device->AddRef(); }
void ReleaseDevice(Device* device) { device->Release(); }
IDirect3DDevice9* DeviceInterface(Device* device) { return device; }

namespace {

constexpr DWORD kVertexProcessingFlags = D3DCREATE_SOFTWARE_VERTEXPROCESSING |
                                         D3DCREATE_HARDWARE_VERTEXPROCESSING |
                                         D3DCREATE_MIXED_VERTEXPROCESSING;
constexpr DWORD kKnownBehaviorFlags =
    kVertexProcessingFlags | D3DCREATE_FPU_PRESERVE | D3DCREATE_MULTITHREADED |
    D3DCREATE_PUREDEVICE | D3DCREATE_DISABLE_DRIVER_MANAGEMENT | D3DCREATE_ADAPTERGROUP_DEVICE |
    D3DCREATE_DISABLE_DRIVER_MANAGEMENT_EX | D3DCREATE_NOWINDOWCHANGES;

bool ValidPresentationInterval(UINT interval) {
  // Windowed swap chains wait for one retrace or none.
  return interval == D3DPRESENT_INTERVAL_DEFAULT || interval == D3DPRESENT_INTERVAL_ONE ||
         interval == D3DPRESENT_INTERVAL_IMMEDIATE;
}

}  // namespace

HRESULT Device::Create(Direct3D* direct3d, HWND focus_window, DWORD behavior_flags,
                       D3DPRESENT_PARAMETERS* params, IDirect3DDevice9** out) {
  const DWORD vertex_processing = behavior_flags & kVertexProcessingFlags;
  if (behavior_flags & ~kKnownBehaviorFlags) return D3DERR_INVALIDCALL;
  if (vertex_processing != D3DCREATE_SOFTWARE_VERTEXPROCESSING &&
      vertex_processing != D3DCREATE_HARDWARE_VERTEXPROCESSING &&
      vertex_processing != D3DCREATE_MIXED_VERTEXPROCESSING) {
    return D3DERR_INVALIDCALL;
  }
  if (!params->Windowed) return D3DERR_NOTAVAILABLE;  // this device presents into a window only

  HWND window = params->hDeviceWindow ? params->hDeviceWindow : focus_window;
  if (!window || !IsWindow(window)) return D3DERR_INVALIDCALL;
  if (focus_window && !IsWindow(focus_window)) return D3DERR_INVALIDCALL;

  D3DFORMAT format = params->BackBufferFormat;
  if (format == D3DFMT_UNKNOWN) format = CurrentDisplayMode().Format;
  if (!IsBackBufferFormat(format)) return D3DERR_INVALIDCALL;
  if (params->BackBufferCount > D3DPRESENT_BACK_BUFFERS_MAX) {
    params->BackBufferCount = D3DPRESENT_BACK_BUFFERS_MAX;
    return D3DERR_INVALIDCALL;
  }
  if (params->MultiSampleType != D3DMULTISAMPLE_NONE || params->MultiSampleQuality != 0) {
    return D3DERR_INVALIDCALL;
  }
  const D3DSWAPEFFECT swap = params->SwapEffect;
  if (swap != D3DSWAPEFFECT_DISCARD && swap != D3DSWAPEFFECT_FLIP &&
      swap != D3DSWAPEFFECT_COPY) {
    return D3DERR_INVALIDCALL;
  }
  if (swap == D3DSWAPEFFECT_COPY && params->BackBufferCount > 1) return D3DERR_INVALIDCALL;
  if (params->EnableAutoDepthStencil && !IsDepthFormat(params->AutoDepthStencilFormat)) {
    return D3DERR_INVALIDCALL;
  }
  if (!ValidPresentationInterval(params->PresentationInterval)) return D3DERR_INVALIDCALL;
  if (params->FullScreen_RefreshRateInHz != 0) return D3DERR_INVALIDCALL;

  UINT width = params->BackBufferWidth;
  UINT height = params->BackBufferHeight;
  if (width == 0 || height == 0) {
    RECT client{};
    GetClientRect(window, &client);
    if (width == 0) width = static_cast<UINT>(std::max<LONG>(1, client.right - client.left));
    if (height == 0) height = static_cast<UINT>(std::max<LONG>(1, client.bottom - client.top));
  }
  const D3DCAPS9 caps = ReferenceCaps();
  if (width > caps.MaxTextureWidth || height > caps.MaxTextureHeight) {
    return D3DERR_OUTOFVIDEOMEMORY;
  }

  // The platform writes back what it chose.
  params->BackBufferWidth = width;
  params->BackBufferHeight = height;
  params->BackBufferFormat = format;
  if (params->BackBufferCount == 0) params->BackBufferCount = 1;

  Device* device = nullptr;
  try {
    device = new Device(direct3d, focus_window, behavior_flags, *params);
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
  *out = device;
  return D3D_OK;
}

Device::Device(Direct3D* direct3d, HWND focus_window, DWORD behavior_flags,
               const D3DPRESENT_PARAMETERS& params)
    : direct3d_(direct3d), present_params_(params) {
  creation_.AdapterOrdinal = D3DADAPTER_DEFAULT;
  creation_.DeviceType = D3DDEVTYPE_REF;
  creation_.hFocusWindow = focus_window;
  creation_.BehaviorFlags = behavior_flags;
  device_window_ = params.hDeviceWindow ? params.hDeviceWindow : focus_window;

  SurfaceInfo info;
  info.format = params.BackBufferFormat;
  info.width = params.BackBufferWidth;
  info.height = params.BackBufferHeight;
  info.usage = D3DUSAGE_RENDERTARGET;
  info.pool = D3DPOOL_DEFAULT;
  info.lockable = (params.Flags & D3DPRESENTFLAG_LOCKABLE_BACKBUFFER) != 0;
  back_buffers_ = std::vector<Bound<Surface>>(params.BackBufferCount);
  for (auto& buffer : back_buffers_) {
    buffer.Reset(new Surface(this, info, nullptr, /*counted=*/false));
  }
  if (params.EnableAutoDepthStencil) {
    SurfaceInfo depth = info;
    depth.format = params.AutoDepthStencilFormat;
    depth.usage = D3DUSAGE_DEPTHSTENCIL;
    depth.lockable = IsLockableDepthFormat(depth.format);
    auto_depth_stencil_.Reset(new Surface(this, depth, nullptr, /*counted=*/false));
  }
  engine_ = std::make_unique<DrawEngine>();
  ResetState();
  direct3d_->AddRef();  // last: nothing above may throw once it is taken
}

Device::~Device() {
  // Unbinding may delete objects that nobody else holds; they no longer need the device.
  state_.declaration.Reset(nullptr);
  for (auto& stream : state_.streams) stream.buffer.Reset(nullptr);
  state_.indices.Reset(nullptr);
  state_.vertex_shader.Reset(nullptr);
  state_.pixel_shader.Reset(nullptr);
  for (auto& texture : state_.textures) texture.Reset(nullptr);
  for (auto& target : state_.render_targets) target.Reset(nullptr);
  state_.depth_stencil.Reset(nullptr);
  auto_depth_stencil_.Reset(nullptr);
  back_buffers_.clear();
  engine_.reset();
  direct3d_->Release();
}

void Device::ResetState() {
  SetDefaultRenderStates(state_, auto_depth_stencil_.get() != nullptr);
  SetDefaultSamplerStates(state_);
  SetDefaultTextureStageStates(state_);
  SetDefaultTransforms(state_);
  state_.render_targets[0].Reset(back_buffers_[0].get());
  state_.depth_stencil.Reset(auto_depth_stencil_.get());
  ResetViewport();
}

void Device::ResetViewport() {
  Surface* target = state_.render_targets[0].get();
  state_.viewport = {0, 0, target->width(), target->height(), 0.0f, 1.0f};
  state_.scissor = {0, 0, static_cast<LONG>(target->width()),
                    static_cast<LONG>(target->height())};
}

HRESULT Device::QueryInterface(REFIID riid, void** ppv) {
  if (!ppv) return E_POINTER;
  if (riid == IID_IUnknown || riid == IID_IDirect3DDevice9) {
    AddRef();
    *ppv = static_cast<IDirect3DDevice9*>(this);
    return S_OK;
  }
  *ppv = nullptr;
  return E_NOINTERFACE;
}

ULONG Device::AddRef() { return ++com_count_; }

ULONG Device::Release() {
  if (com_count_ == 0) return 0;
  ULONG left = --com_count_;
  if (left == 0) delete this;
  return left;
}

HRESULT Device::TestCooperativeLevel() { return D3D_OK; }

UINT Device::GetAvailableTextureMem() { return 512u * 1024u * 1024u; }

HRESULT Device::EvictManagedResources() { return D3D_OK; }

HRESULT Device::GetDirect3D(IDirect3D9** ppD3D9) {
  if (!ppD3D9) return D3DERR_INVALIDCALL;
  direct3d_->AddRef();
  *ppD3D9 = direct3d_;
  return D3D_OK;
}

HRESULT Device::GetDeviceCaps(D3DCAPS9* pCaps) {
  if (!pCaps) return D3DERR_INVALIDCALL;
  *pCaps = ReferenceCaps();
  return D3D_OK;
}

HRESULT Device::GetDisplayMode(UINT iSwapChain, D3DDISPLAYMODE* pMode) {
  if (iSwapChain != 0 || !pMode) return D3DERR_INVALIDCALL;
  *pMode = CurrentDisplayMode();
  return D3D_OK;
}

HRESULT Device::GetCreationParameters(D3DDEVICE_CREATION_PARAMETERS* pParameters) {
  if (!pParameters) return D3DERR_INVALIDCALL;
  *pParameters = creation_;
  return D3D_OK;
}

UINT Device::GetNumberOfSwapChains() { return 1; }

HRESULT Device::GetSwapChain(UINT iSwapChain, IDirect3DSwapChain9** pSwapChain) {
  if (!pSwapChain) return D3DERR_INVALIDCALL;
  *pSwapChain = nullptr;
  if (iSwapChain != 0) return D3DERR_INVALIDCALL;
  swap_chain_.AddRef();
  *pSwapChain = &swap_chain_;
  return D3D_OK;
}

HRESULT Device::GetRasterStatus(UINT iSwapChain, D3DRASTER_STATUS* pRasterStatus) {
  if (iSwapChain != 0 || !pRasterStatus) return D3DERR_INVALIDCALL;
  pRasterStatus->InVBlank = FALSE;
  pRasterStatus->ScanLine = 0;
  return D3D_OK;
}

HRESULT Device::SetDialogBoxMode(BOOL bEnableDialogs) {
  (void)bEnableDialogs;
  return D3D_OK;  // windowed: dialogs always show
}

HRESULT Device::ValidateDevice(DWORD* pNumPasses) {
  if (!pNumPasses) return D3DERR_INVALIDCALL;
  *pNumPasses = 1;
  return D3D_OK;
}

}  // namespace d3d9
