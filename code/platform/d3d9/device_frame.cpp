// The frame: scenes, clearing, presenting, and the surfaces drawn into.
#include <algorithm>
#include <array>
#include <cstring>

#include "d3d9/device.h"
#include "d3d9/draw_engine.h"
#include "d3d9/formats.h"
#include "d3d9/pipeline/fill.h"
#include "d3d9/pipeline/renderer.h"
#include "d3d9/reference_caps.h"
#include "win32/lent_rows.h"

namespace d3d9 {
namespace {

struct Box {
  LONG left, top, right, bottom;
  bool Empty() const { return left >= right || top >= bottom; }
};

Box Intersect(const Box& a, const Box& b) {
  return {std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right),
          std::min(a.bottom, b.bottom)};
}

// Writes one pixel value into every pixel of `clipped` (already inside the image), or merges
// it under a byte mask.
void FillRows(Image& image, const Box& clipped, const std::uint8_t* pixel,
              const std::uint8_t* mask) {
  const UINT bpp = BytesPerPixel(image.format);
  const std::size_t count = static_cast<std::size_t>(clipped.right - clipped.left);
  if (!mask) {
    pipeline::FillBox(FillOf(image, pixel), static_cast<int>(clipped.left), static_cast<int>(clipped.top),
                      static_cast<int>(clipped.right), static_cast<int>(clipped.bottom));
    return;
  }
  for (LONG y = clipped.top; y < clipped.bottom; ++y) {
    std::uint8_t* p = image.Row(static_cast<UINT>(y)) + clipped.left * bpp;
    for (std::size_t x = 0; x < count; ++x, p += bpp) {
      for (UINT b = 0; b < bpp; ++b) {
        p[b] = static_cast<std::uint8_t>((p[b] & ~mask[b]) | (pixel[b] & mask[b]));
      }
    }
  }
}

}  // namespace

HRESULT Device::BeginScene() {
  if (in_scene_) return D3DERR_INVALIDCALL;
  in_scene_ = true;
  return D3D_OK;
}

HRESULT Device::EndScene() {
  if (!in_scene_) return D3DERR_INVALIDCALL;
  in_scene_ = false;
  return D3D_OK;
}

HRESULT Device::Clear(DWORD Count, CONST D3DRECT* pRects, DWORD Flags, D3DCOLOR Color, float Z,
                      DWORD Stencil) {
  constexpr DWORD kKnown = D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL;
  if (Flags == 0 || (Flags & ~kKnown)) return D3DERR_INVALIDCALL;
  if (Count > 0 && !pRects) return D3DERR_INVALIDCALL;
  Surface* depth = state_.depth_stencil.get();
  if ((Flags & (D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL)) && !depth) return D3DERR_INVALIDCALL;
  if ((Flags & D3DCLEAR_STENCIL) && !HasStencil(depth->format())) return D3DERR_INVALIDCALL;
  if ((Flags & D3DCLEAR_ZBUFFER) && !(Z >= 0.0f && Z <= 1.0f)) return D3DERR_INVALIDCALL;

  const D3DVIEWPORT9& vp = state_.viewport;
  Box area{static_cast<LONG>(vp.X), static_cast<LONG>(vp.Y), static_cast<LONG>(vp.X + vp.Width),
           static_cast<LONG>(vp.Y + vp.Height)};
  if (state_.render_states[D3DRS_SCISSORTESTENABLE]) {
    area = Intersect(area, {state_.scissor.left, state_.scissor.top, state_.scissor.right,
                            state_.scissor.bottom});
  }
  // The boxes to clear, each within the viewport: the whole viewport when there is no list.
  // (No list is built: a clear runs every frame and allocates nothing.)
  auto for_each_box = [&](auto&& clear_box) {
    if (Count == 0 || !pRects) {
      clear_box(area);
      return;
    }
    for (DWORD i = 0; i < Count; ++i) {
      clear_box(Intersect(area, {pRects[i].x1, pRects[i].y1, pRects[i].x2, pRects[i].y2}));
    }
  };

  // What each surface gets: one pixel value, or one merged under a byte mask where only part
  // of each pixel is written (depth alone, or stencil alone, in a D24S8 buffer).
  struct Fill {
    Image* image;
    std::uint8_t pixel[16];
    std::uint8_t mask[16];
    bool masked;
  };
  std::array<Fill, kMaxRenderTargets + 1> fills;
  int fill_count = 0;
  // A surface filled whole with one value waits for the next draw, which fills each band just
  // before drawing there (Surface::SetPendingFill).
  auto whole = [&](const Surface& surface) {
    return Count == 0 && area.left <= 0 && area.top <= 0 &&
           area.right >= static_cast<LONG>(surface.width()) &&
           area.bottom >= static_cast<LONG>(surface.height());
  };
  if (Flags & D3DCLEAR_TARGET) {
    for (auto& bound : state_.render_targets) {
      Surface* target = bound.get();
      if (!target) continue;
      Fill& f = fills[fill_count];
      std::memset(f.pixel, 0, sizeof f.pixel);
      EncodeColor(target->format(), Color, f.pixel);
      if (whole(*target)) {
        target->SetPendingFill(f.pixel);
        continue;
      }
      f.image = &target->image();
      f.masked = false;
      ++fill_count;
    }
  }
  if (Flags & (D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL)) {
    const bool write_depth = Flags & D3DCLEAR_ZBUFFER;
    const bool write_stencil = (Flags & D3DCLEAR_STENCIL) != 0;
    Fill& f = fills[fill_count];
    std::memset(f.pixel, 0, sizeof f.pixel);
    std::memset(f.mask, 0, sizeof f.mask);
    EncodeDepthStencil(depth->format(), Z, Stencil, write_depth, write_stencil, f.pixel);
    // The bits this clear writes: those that all-ones values set in a zeroed pixel.
    EncodeDepthStencil(depth->format(), 1.0f, 0xFF, write_depth, write_stencil, f.mask);
    f.masked = HasStencil(depth->format()) && !(write_depth && write_stencil);
    if (!f.masked && whole(*depth)) {
      depth->SetPendingFill(f.pixel);
    } else {
      f.image = &depth->image();
      ++fill_count;
    }
  }
  if (fill_count == 0) return D3D_OK;

  // The rows the boxes span, cleared in bands of the rasterizer's tile rows on the draw
  // workers, so a frame's clear and its draw touch the same rows from the same threads.
  Box bounds{area.left, 0, area.right, 0};
  for_each_box([&](const Box& box) {
    if (box.Empty()) return;
    if (bounds.top == bounds.bottom) {
      bounds.top = box.top;
      bounds.bottom = box.bottom;
    }
    bounds.top = std::min(bounds.top, box.top);
    bounds.bottom = std::max(bounds.bottom, box.bottom);
  });
  if (bounds.top >= bounds.bottom) return D3D_OK;
  auto clear_rows = [&](LONG top, LONG bottom) {
    for_each_box([&](const Box& box) {
      const Box rows = Intersect(box, {box.left, top, box.right, bottom});
      for (int k = 0; k < fill_count; ++k) {
        Image& image = *fills[k].image;
        const Box clipped = Intersect(
            rows, {0, 0, static_cast<LONG>(image.width), static_cast<LONG>(image.height)});
        if (!clipped.Empty()) {
          FillRows(image, clipped, fills[k].pixel, fills[k].masked ? fills[k].mask : nullptr);
        }
      }
    });
  };
  constexpr LONG kBand = pipeline::kTileHeight;
  const int first_band = static_cast<int>(bounds.top / kBand);
  const int end_band = static_cast<int>((bounds.bottom - 1) / kBand) + 1;
  // A small clear is not worth waking the workers for.
  constexpr LONG kSmallClear = 16384;  // pixels
  if ((bounds.bottom - bounds.top) * (bounds.right - bounds.left) < kSmallClear) {
    clear_rows(bounds.top, bounds.bottom);
    return D3D_OK;
  }
  // Band b on the worker that draws and presents band b.
  engine_->Pool().Run(first_band, end_band, [&](int, int band) {
    clear_rows(std::max(bounds.top, band * kBand), std::min(bounds.bottom, (band + 1) * kBand));
  });
  return D3D_OK;
}

HRESULT Device::Present(CONST RECT* pSourceRect, CONST RECT* pDestRect, HWND hDestWindowOverride,
                        CONST RGNDATA* pDirtyRegion) {
  (void)pDirtyRegion;  // a hint only: the whole rectangle is copied
  HWND window = hDestWindowOverride ? hDestWindowOverride : device_window_;
  if (!IsWindow(window)) return D3DERR_INVALIDCALL;
  Surface* buffer = back_buffers_[0].get();
  engine_->ApplyPendingFill(*buffer);
  const Image& image = buffer->image();

  Box source{0, 0, static_cast<LONG>(image.width), static_cast<LONG>(image.height)};
  if (pSourceRect) {
    source = Intersect(source, {pSourceRect->left, pSourceRect->top, pSourceRect->right,
                                pSourceRect->bottom});
    if (source.Empty()) return D3D_OK;
  }
  RECT client{};
  GetClientRect(window, &client);
  Box dest{0, 0, client.right - client.left, client.bottom - client.top};
  if (pDestRect) dest = {pDestRect->left, pDestRect->top, pDestRect->right, pDestRect->bottom};
  // An empty client area (a minimised window) still gets the call; GDI draws nothing.

  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  info.bmiHeader.biWidth = static_cast<LONG>(image.width);
  info.bmiHeader.biHeight = -static_cast<LONG>(image.height);  // top-down
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  info.bmiHeader.biCompression = BI_RGB;

  // GDI may spread a large copy over the draw workers, in the bands of rows that the clear
  // hands out, so that a worker reads rows it wrote.
  const win32::RowRunner runner{
      this, [](void* self, int rows, win32::RowRunner::CopyRows copy, void* context) {
        constexpr int kBand = pipeline::kTileHeight;
        static_cast<Device*>(self)->engine_->Pool().Run(
            (rows + kBand - 1) / kBand, [&](int, int band) {
              copy(context, band * kBand, std::min(rows, (band + 1) * kBand));
            });
      }};
  const bool lend = engine_->Pool().ThreadCount() > 1;

  HDC dc = GetDC(window);
  if (!dc) return D3DERR_INVALIDCALL;
  {
    win32::LendRows lent(lend ? &runner : nullptr);
    StretchDIBits(dc, dest.left, dest.top, dest.right - dest.left, dest.bottom - dest.top,
                  source.left, source.top, source.right - source.left,
                  source.bottom - source.top, image.bytes.data(), &info, DIB_RGB_COLORS, SRCCOPY);
  }
  ReleaseDC(window, dc);
  return D3D_OK;
}

HRESULT Device::GetBackBuffer(UINT iSwapChain, UINT iBackBuffer, D3DBACKBUFFER_TYPE Type,
                              IDirect3DSurface9** ppBackBuffer) {
  if (!ppBackBuffer) return D3DERR_INVALIDCALL;
  *ppBackBuffer = nullptr;
  if (iSwapChain != 0 || iBackBuffer >= back_buffers_.size()) return D3DERR_INVALIDCALL;
  if (Type != D3DBACKBUFFER_TYPE_MONO) return D3DERR_INVALIDCALL;
  Surface* buffer = back_buffers_[iBackBuffer].get();
  buffer->AddRef();
  *ppBackBuffer = buffer;
  return D3D_OK;
}

HRESULT Device::SetRenderTarget(DWORD RenderTargetIndex, IDirect3DSurface9* pRenderTarget) {
  if (RenderTargetIndex >= ReferenceCaps().NumSimultaneousRTs) return D3DERR_INVALIDCALL;
  auto* target = static_cast<Surface*>(pRenderTarget);
  if (!target) {
    if (RenderTargetIndex == 0) return D3DERR_INVALIDCALL;  // target 0 is never empty
    state_.render_targets[RenderTargetIndex].Reset(nullptr);
    return D3D_OK;
  }
  if (!Owns(target) || !(target->info().usage & D3DUSAGE_RENDERTARGET)) {
    return D3DERR_INVALIDCALL;
  }
  state_.render_targets[RenderTargetIndex].Reset(target);
  if (RenderTargetIndex == 0) ResetViewport();
  return D3D_OK;
}

HRESULT Device::GetRenderTarget(DWORD RenderTargetIndex, IDirect3DSurface9** ppRenderTarget) {
  if (!ppRenderTarget) return D3DERR_INVALIDCALL;
  *ppRenderTarget = nullptr;
  if (RenderTargetIndex >= static_cast<DWORD>(kMaxRenderTargets)) return D3DERR_INVALIDCALL;
  Surface* target = state_.render_targets[RenderTargetIndex].get();
  if (!target) return D3DERR_NOTFOUND;
  target->AddRef();
  *ppRenderTarget = target;
  return D3D_OK;
}

HRESULT Device::SetDepthStencilSurface(IDirect3DSurface9* pNewZStencil) {
  auto* surface = static_cast<Surface*>(pNewZStencil);
  if (surface && (!Owns(surface) || !(surface->info().usage & D3DUSAGE_DEPTHSTENCIL))) {
    return D3DERR_INVALIDCALL;
  }
  state_.depth_stencil.Reset(surface);
  return D3D_OK;
}

HRESULT Device::GetDepthStencilSurface(IDirect3DSurface9** ppZStencilSurface) {
  if (!ppZStencilSurface) return D3DERR_INVALIDCALL;
  *ppZStencilSurface = nullptr;
  Surface* surface = state_.depth_stencil.get();
  if (!surface) return D3DERR_NOTFOUND;
  surface->AddRef();
  *ppZStencilSurface = surface;
  return D3D_OK;
}

HRESULT Device::SetViewport(CONST D3DVIEWPORT9* pViewport) {
  if (!pViewport) return D3DERR_INVALIDCALL;
  const Surface* target = state_.render_targets[0].get();
  const D3DVIEWPORT9& vp = *pViewport;
  // Unsigned sums: a huge origin must not wrap around the check.
  const std::uint64_t right = std::uint64_t{vp.X} + vp.Width;
  const std::uint64_t bottom = std::uint64_t{vp.Y} + vp.Height;
  if (vp.Width == 0 || vp.Height == 0 || right > target->width() || bottom > target->height()) {
    return D3DERR_INVALIDCALL;
  }
  if (!(vp.MinZ >= 0.0f && vp.MinZ <= 1.0f && vp.MaxZ >= 0.0f && vp.MaxZ <= 1.0f)) {
    return D3DERR_INVALIDCALL;
  }
  state_.viewport = vp;
  return D3D_OK;
}

HRESULT Device::GetViewport(D3DVIEWPORT9* pViewport) {
  if (!pViewport) return D3DERR_INVALIDCALL;
  *pViewport = state_.viewport;
  return D3D_OK;
}

HRESULT Device::SetScissorRect(CONST RECT* pRect) {
  if (!pRect) return D3DERR_INVALIDCALL;
  state_.scissor = *pRect;
  return D3D_OK;
}

HRESULT Device::GetScissorRect(RECT* pRect) {
  if (!pRect) return D3DERR_INVALIDCALL;
  *pRect = state_.scissor;
  return D3D_OK;
}

}  // namespace d3d9
