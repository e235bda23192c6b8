// A surface: one rectangle of pixels. Stands alone (render targets, depth buffers, plain
// surfaces, the back buffer) or is a level of a texture, whose reference count it then shares.
#pragma once

#include <d3d9.h>

#include <cstddef>
#include <cstdint>
#include <new>
#include <vector>

#include "d3d9/pipeline/fill.h"
#include "d3d9/resource.h"

namespace d3d9 {

class SampledTexture;

// Storage that starts on a cache line. The draw workers write bands of rows side by side; with
// the first row on a line boundary, a band whose rows fill whole lines shares none with the next
// (malloc alone puts a large block 16 bytes past a page).
template <typename T>
struct LineAlignedAllocator {
  static constexpr std::align_val_t kAlignment{64};
  using value_type = T;
  LineAlignedAllocator() = default;
  template <typename U>
  LineAlignedAllocator(const LineAlignedAllocator<U>&) {}
  T* allocate(std::size_t n) { return static_cast<T*>(::operator new(n * sizeof(T), kAlignment)); }
  void deallocate(T* p, std::size_t) { ::operator delete(p, kAlignment); }
  template <typename U>
  bool operator==(const LineAlignedAllocator<U>&) const { return true; }
};

// Pixels as the device stores them: rows of BytesPerPixel(format) * width bytes, no padding.
struct Image {
  D3DFORMAT format = D3DFMT_UNKNOWN;
  UINT width = 0;
  UINT height = 0;
  UINT pitch = 0;
  std::vector<std::uint8_t, LineAlignedAllocator<std::uint8_t>> bytes;

  std::uint8_t* Row(UINT y) { return bytes.data() + static_cast<std::size_t>(y) * pitch; }
  const std::uint8_t* Row(UINT y) const {
    return bytes.data() + static_cast<std::size_t>(y) * pitch;
  }
};

struct SurfaceInfo {
  D3DFORMAT format = D3DFMT_UNKNOWN;
  UINT width = 0;
  UINT height = 0;
  DWORD usage = 0;
  D3DPOOL pool = D3DPOOL_DEFAULT;
  bool lockable = true;
};

class Surface final : public Resource<IDirect3DSurface9> {
 public:
  // Allocates the pixels (zeroed); throws std::bad_alloc when they do not fit. A surface that
  // the device itself owns (the back buffer, the automatic depth buffer) is not `counted`: it
  // holds no reference on the device until the application takes one.
  Surface(Device* device, const SurfaceInfo& info, SampledTexture* container = nullptr,
          bool counted = true);
  ~Surface() override;

  // IUnknown: a texture's level counts on its texture.
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override;
  ULONG STDMETHODCALLTYPE AddRef() override;
  ULONG STDMETHODCALLTYPE Release() override;
  void BindRef() override;
  void UnbindRef() override;

  D3DRESOURCETYPE STDMETHODCALLTYPE GetType() override { return D3DRTYPE_SURFACE; }

  // IDirect3DSurface9
  HRESULT STDMETHODCALLTYPE GetContainer(REFIID riid, void** ppContainer) override;
  HRESULT STDMETHODCALLTYPE GetDesc(D3DSURFACE_DESC* pDesc) override;
  HRESULT STDMETHODCALLTYPE LockRect(D3DLOCKED_RECT* pLockedRect, CONST RECT* pRect,
                                     DWORD Flags) override;
  HRESULT STDMETHODCALLTYPE UnlockRect() override;
  HRESULT STDMETHODCALLTYPE GetDC(HDC* phdc) override;
  HRESULT STDMETHODCALLTYPE ReleaseDC(HDC hdc) override;

  // For the device and its engine: the pixels, with any fill put off (SetPendingFill) done.
  Image& image() {
    ApplyPendingFill();
    return image_;
  }
  const Image& image() const {
    ApplyPendingFill();
    return image_;
  }
  // A clear of the whole surface may wait for the next draw, which fills the rows just before
  // drawing there: until then the value waits here (BytesPerPixel(format()) bytes), and every
  // other reader goes through image(), which fills the whole surface first.
  void SetPendingFill(const std::uint8_t* pixel);
  // The pending fill of the stored pixels, handed over (false when there is none), and the
  // pixels as they are stored; for the engine that hands the fill to the draw.
  bool TakePendingFill(pipeline::SurfaceFill& fill);
  Image& stored_image() { return image_; }
  const SurfaceInfo& info() const { return info_; }
  D3DFORMAT format() const { return image_.format; }
  UINT width() const { return image_.width; }
  UINT height() const { return image_.height; }
  bool locked() const { return locked_; }

 private:
  void ApplyPendingFill() const;

  SurfaceInfo info_;
  mutable Image image_;
  mutable bool fill_pending_ = false;
  std::uint8_t fill_pixel_[16] = {};
  SampledTexture* container_;
  bool locked_ = false;
};

// Checks a lock rectangle against a width and height; null means the whole.
bool ValidLockRect(const RECT* rect, UINT width, UINT height);

// A fill of `image`'s rows with `pixel` (BytesPerPixel of its format bytes, up to 16).
pipeline::SurfaceFill FillOf(Image& image, const std::uint8_t* pixel);

}  // namespace d3d9
