#include "d3d9/texture.h"

#include <algorithm>

namespace d3d9 {

UINT FullMipChain(UINT width, UINT height) {
  UINT levels = 1;
  for (UINT size = std::max(width, height); size > 1; size >>= 1) ++levels;
  return levels;
}

std::unique_ptr<Surface> MakeLevel(Device* device, SampledTexture* container, UINT width,
                                   UINT height, UINT level, DWORD usage, D3DFORMAT format,
                                   D3DPOOL pool) {
  SurfaceInfo info;
  info.format = format;
  info.width = std::max(1u, width >> level);
  info.height = std::max(1u, height >> level);
  info.usage = usage;
  info.pool = pool;
  info.lockable =
      !((usage & (D3DUSAGE_RENDERTARGET | D3DUSAGE_DEPTHSTENCIL)) && pool == D3DPOOL_DEFAULT);
  return std::make_unique<Surface>(device, info, container);
}

Texture::Texture(Device* device, UINT width, UINT height, UINT levels, DWORD usage,
                 D3DFORMAT format, D3DPOOL pool)
    : Resource<IDirect3DTexture9>(device, ObjectKind::kTexture),
      format_(format),
      usage_(usage),
      pool_(pool) {
  levels_.reserve(levels);
  for (UINT i = 0; i < levels; ++i) {
    levels_.push_back(MakeLevel(device, this, width, height, i, usage, format, pool));
  }
}

Texture::~Texture() = default;

HRESULT Texture::QueryInterface(REFIID riid, void** ppv) {
  return QueryAmong(riid, ppv, IID_IDirect3DResource9, IID_IDirect3DBaseTexture9,
                    IID_IDirect3DTexture9);
}

DWORD Texture::SetLOD(DWORD LODNew) {
  DWORD old = lod_;
  // Only managed textures keep a level of detail.
  if (pool_ == D3DPOOL_MANAGED) lod_ = std::min<DWORD>(LODNew, level_count() - 1);
  return pool_ == D3DPOOL_MANAGED ? old : 0;
}

HRESULT Texture::SetAutoGenFilterType(D3DTEXTUREFILTERTYPE FilterType) {
  if (FilterType == D3DTEXF_NONE) return D3DERR_INVALIDCALL;
  autogen_filter_ = FilterType;
  return D3D_OK;
}

HRESULT Texture::GetLevelDesc(UINT Level, D3DSURFACE_DESC* pDesc) {
  if (Level >= level_count()) return D3DERR_INVALIDCALL;
  return levels_[Level]->GetDesc(pDesc);
}

HRESULT Texture::GetSurfaceLevel(UINT Level, IDirect3DSurface9** ppSurfaceLevel) {
  if (!ppSurfaceLevel || Level >= level_count()) return D3DERR_INVALIDCALL;
  AddRef();
  *ppSurfaceLevel = levels_[Level].get();
  return D3D_OK;
}

HRESULT Texture::LockRect(UINT Level, D3DLOCKED_RECT* pLockedRect, CONST RECT* pRect,
                          DWORD Flags) {
  if (Level >= level_count()) return D3DERR_INVALIDCALL;
  return levels_[Level]->LockRect(pLockedRect, pRect, Flags);
}

HRESULT Texture::UnlockRect(UINT Level) {
  if (Level >= level_count()) return D3DERR_INVALIDCALL;
  return levels_[Level]->UnlockRect();
}

HRESULT Texture::AddDirtyRect(CONST RECT* pDirtyRect) {
  if (pDirtyRect && !ValidLockRect(pDirtyRect, levels_[0]->width(), levels_[0]->height())) {
    return D3DERR_INVALIDCALL;
  }
  return D3D_OK;
}

LevelData LevelOf(const Surface& surface) {
  const Image& image = surface.image();
  return {image.bytes.data(), image.width, image.height, 1, image.pitch, 0};
}

Texture* AsTexture(IDirect3DBaseTexture9* texture) {
  if (!texture || texture->GetType() != D3DRTYPE_TEXTURE) return nullptr;
  return static_cast<Texture*>(static_cast<IDirect3DTexture9*>(texture));
}

}  // namespace d3d9
