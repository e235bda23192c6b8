#include "d3d9/surface.h"

#include <algorithm>
#include <cstring>

#include "d3d9/formats.h"
#include "d3d9/pipeline/fill.h"
#include "d3d9/sampled_texture.h"

namespace d3d9 {

bool ValidLockRect(const RECT* rect, UINT width, UINT height) {
  if (!rect) return true;
  return rect->left >= 0 && rect->top >= 0 && rect->left < rect->right &&
         rect->top < rect->bottom && static_cast<UINT>(rect->right) <= width &&
         static_cast<UINT>(rect->bottom) <= height;
}

Surface::Surface(Device* device, const SurfaceInfo& info, SampledTexture* container,
                 bool counted)
    : Resource<IDirect3DSurface9>(device, ObjectKind::kSurface, counted && !container),
      info_(info),
      container_(container) {
  image_.format = info.format;
  image_.width = info.width;
  image_.height = info.height;
  image_.pitch = BytesPerPixel(info.format) * info.width;
  image_.bytes.assign(static_cast<std::size_t>(image_.pitch) * info.height, 0);
}

Surface::~Surface() = default;

HRESULT Surface::QueryInterface(REFIID riid, void** ppv) {
  return QueryAmong(riid, ppv, IID_IDirect3DResource9, IID_IDirect3DSurface9);
}

ULONG Surface::AddRef() {
  if (container_) return container_->base()->AddRef();
  return Resource<IDirect3DSurface9>::AddRef();
}

ULONG Surface::Release() {
  if (container_) return container_->base()->Release();
  return Resource<IDirect3DSurface9>::Release();
}

void Surface::BindRef() {
  if (container_) {
    container_->BindRef();
  } else {
    Resource<IDirect3DSurface9>::BindRef();
  }
}

void Surface::UnbindRef() {
  if (container_) {
    container_->UnbindRef();
  } else {
    Resource<IDirect3DSurface9>::UnbindRef();
  }
}

HRESULT Surface::GetContainer(REFIID riid, void** ppContainer) {
  if (!ppContainer) return D3DERR_INVALIDCALL;
  if (container_) return container_->base()->QueryInterface(riid, ppContainer);
  // A standalone surface's container is its device.
  return DeviceInterface(device_)->QueryInterface(riid, ppContainer);
}

HRESULT Surface::GetDesc(D3DSURFACE_DESC* pDesc) {
  if (!pDesc) return D3DERR_INVALIDCALL;
  pDesc->Format = info_.format;
  pDesc->Type = D3DRTYPE_SURFACE;
  pDesc->Usage = info_.usage;
  pDesc->Pool = info_.pool;
  pDesc->MultiSampleType = D3DMULTISAMPLE_NONE;
  pDesc->MultiSampleQuality = 0;
  pDesc->Width = info_.width;
  pDesc->Height = info_.height;
  return D3D_OK;
}

HRESULT Surface::LockRect(D3DLOCKED_RECT* pLockedRect, CONST RECT* pRect, DWORD Flags) {
  (void)Flags;
  if (!pLockedRect || !info_.lockable || locked_) return D3DERR_INVALIDCALL;
  if (!ValidLockRect(pRect, image_.width, image_.height)) return D3DERR_INVALIDCALL;
  ApplyPendingFill();
  std::uint8_t* bits = image_.bytes.data();
  if (pRect) {
    bits = image_.Row(static_cast<UINT>(pRect->top)) +
           static_cast<std::size_t>(pRect->left) * BytesPerPixel(image_.format);
  }
  pLockedRect->Pitch = static_cast<INT>(image_.pitch);
  pLockedRect->pBits = bits;
  locked_ = true;
  return D3D_OK;
}

HRESULT Surface::UnlockRect() {
  if (!locked_) return D3DERR_INVALIDCALL;
  locked_ = false;
  return D3D_OK;
}

void Surface::SetPendingFill(const std::uint8_t* pixel) {
  std::memcpy(fill_pixel_, pixel, std::min<std::size_t>(sizeof fill_pixel_, BytesPerPixel(image_.format)));
  fill_pending_ = true;
}

bool Surface::TakePendingFill(pipeline::SurfaceFill& fill) {
  if (!fill_pending_) return false;
  fill_pending_ = false;
  fill = FillOf(image_, fill_pixel_);
  return true;
}

void Surface::ApplyPendingFill() const {
  if (!fill_pending_) return;
  fill_pending_ = false;
  const pipeline::SurfaceFill fill = FillOf(image_, fill_pixel_);
  pipeline::FillBox(fill, 0, 0, fill.width, fill.height);
}

HRESULT Surface::GetDC(HDC* phdc) {
  (void)phdc;
  return D3DERR_INVALIDCALL;
}

HRESULT Surface::ReleaseDC(HDC hdc) {
  (void)hdc;
  return D3DERR_INVALIDCALL;
}

pipeline::SurfaceFill FillOf(Image& image, const std::uint8_t* pixel) {
  pipeline::SurfaceFill fill;
  fill.data = image.bytes.data();
  fill.pitch = image.pitch;
  fill.width = static_cast<int>(image.width);
  fill.height = static_cast<int>(image.height);
  fill.bytes_per_pixel = static_cast<int>(BytesPerPixel(image.format));
  std::memcpy(fill.pixel, pixel, sizeof fill.pixel);
  return fill;
}

}  // namespace d3d9
