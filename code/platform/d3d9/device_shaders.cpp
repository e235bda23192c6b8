// Programs, their constants, and the textures their samplers read.
#include <algorithm>
#include <cstring>
#include <new>

#include "d3d9/device.h"
#include "d3d9/shader/validator.h"
#include "d3d9/shader_objects.h"

namespace d3d9 {
namespace {

// Copies `count` registers of `width` values into or out of a constant file of `size`.
template <typename Value, std::size_t kWidth, std::size_t kSize>
HRESULT SetConstants(std::array<std::array<Value, kWidth>, kSize>& file, UINT start,
                     const void* data, UINT count) {
  if (std::uint64_t{start} + count > kSize || (!data && count > 0)) return D3DERR_INVALIDCALL;
  if (count) std::memcpy(&file[start], data, std::size_t{count} * kWidth * sizeof(Value));
  return D3D_OK;
}

template <typename Value, std::size_t kWidth, std::size_t kSize>
HRESULT GetConstants(const std::array<std::array<Value, kWidth>, kSize>& file, UINT start,
                     void* data, UINT count) {
  if (std::uint64_t{start} + count > kSize || (!data && count > 0)) return D3DERR_INVALIDCALL;
  if (count) std::memcpy(data, &file[start], std::size_t{count} * kWidth * sizeof(Value));
  return D3D_OK;
}

template <std::size_t kSize>
HRESULT SetBools(std::array<std::int32_t, kSize>& file, UINT start, const BOOL* data,
                 UINT count) {
  if (std::uint64_t{start} + count > kSize || (!data && count > 0)) return D3DERR_INVALIDCALL;
  for (UINT i = 0; i < count; ++i) file[start + i] = data[i] ? TRUE : FALSE;
  return D3D_OK;
}

template <std::size_t kSize>
HRESULT GetBools(const std::array<std::int32_t, kSize>& file, UINT start, BOOL* data,
                 UINT count) {
  if (std::uint64_t{start} + count > kSize || (!data && count > 0)) return D3DERR_INVALIDCALL;
  for (UINT i = 0; i < count; ++i) data[i] = file[start + i];
  return D3D_OK;
}

// The bytecode is validated completely and decoded here, once for each distinct bytecode of
// the recent ones (ProgramCache).
template <class Shader, class Interface>
HRESULT CreateShader(Device* device, const DWORD* function, shader::ShaderType type,
                     Interface** out) {
  if (!function) return D3DERR_INVALIDCALL;
  // A bare pointer: all that is known is that the caller's buffer ends with an end token. The
  // tokens are read one by one up to the first word with the end token's value, and the
  // program's own framing must end there; a corrupt length cannot carry the reading past it.
  // (A program holding that value as data before its end is refused.)
  constexpr std::size_t kMaxTokens = std::size_t{1} << 20;
  std::size_t limit = 0;
  while (limit < kMaxTokens && function[limit] != 0x0000FFFFu) ++limit;
  if (limit == kMaxTokens) return D3DERR_INVALIDCALL;
  const std::size_t length = shader::MeasureProgram(function, limit + 1);
  if (length == 0) return D3DERR_INVALIDCALL;
  const std::span<const DWORD> tokens(function, length);
  try {
    ProgramCache& cache = device->program_cache();
    if (const ProgramCache::Entry* kept = cache.Find(type, tokens)) {
      *out = new Shader(device, kept->tokens, kept->program);
      return D3D_OK;
    }
    shader::CreateResult created = shader::CreateProgram(tokens, type);
    if (!created.program) return D3DERR_INVALIDCALL;
    auto copy = std::make_shared<const std::vector<DWORD>>(tokens.begin(), tokens.end());
    if (length <= ProgramCache::kMaxTokens) cache.Add(type, copy, created.program);
    *out = new Shader(device, std::move(copy), std::move(created.program));
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
  return D3D_OK;
}

}  // namespace

const ProgramCache::Entry* ProgramCache::Find(shader::ShaderType type,
                                              std::span<const DWORD> tokens) {
  for (Entry& entry : entries_) {
    if (entry.type == type && entry.tokens->size() == tokens.size() &&
        std::memcmp(entry.tokens->data(), tokens.data(), tokens.size_bytes()) == 0) {
      entry.last_use = ++clock_;
      return &entry;
    }
  }
  return nullptr;
}

void ProgramCache::Add(shader::ShaderType type, std::shared_ptr<const std::vector<DWORD>> tokens,
                       std::shared_ptr<const shader::Program> program) {
  Entry entry{type, std::move(tokens), std::move(program), ++clock_};
  if (entries_.size() < kCapacity) {
    entries_.push_back(std::move(entry));
    return;
  }
  auto oldest = std::min_element(
      entries_.begin(), entries_.end(),
      [](const Entry& a, const Entry& b) { return a.last_use < b.last_use; });
  *oldest = std::move(entry);
}

HRESULT Device::CreateVertexShader(CONST DWORD* pFunction, IDirect3DVertexShader9** ppShader) {
  if (!ppShader) return D3DERR_INVALIDCALL;
  *ppShader = nullptr;
  return CreateShader<VertexShader>(this, pFunction, shader::ShaderType::kVertex, ppShader);
}

HRESULT Device::CreatePixelShader(CONST DWORD* pFunction, IDirect3DPixelShader9** ppShader) {
  if (!ppShader) return D3DERR_INVALIDCALL;
  *ppShader = nullptr;
  return CreateShader<PixelShader>(this, pFunction, shader::ShaderType::kPixel, ppShader);
}

HRESULT Device::SetVertexShader(IDirect3DVertexShader9* pShader) {
  auto* shader = static_cast<VertexShader*>(pShader);
  if (shader && shader->device() != this) return D3DERR_INVALIDCALL;
  state_.vertex_shader.Reset(shader);
  return D3D_OK;
}

HRESULT Device::GetVertexShader(IDirect3DVertexShader9** ppShader) {
  if (!ppShader) return D3DERR_INVALIDCALL;
  VertexShader* shader = state_.vertex_shader.get();
  if (shader) shader->AddRef();
  *ppShader = shader;
  return D3D_OK;
}

HRESULT Device::SetPixelShader(IDirect3DPixelShader9* pShader) {
  auto* shader = static_cast<PixelShader*>(pShader);
  if (shader && shader->device() != this) return D3DERR_INVALIDCALL;
  state_.pixel_shader.Reset(shader);
  return D3D_OK;
}

HRESULT Device::GetPixelShader(IDirect3DPixelShader9** ppShader) {
  if (!ppShader) return D3DERR_INVALIDCALL;
  PixelShader* shader = state_.pixel_shader.get();
  if (shader) shader->AddRef();
  *ppShader = shader;
  return D3D_OK;
}

HRESULT Device::SetVertexShaderConstantF(UINT StartRegister, CONST float* pConstantData,
                                         UINT Vector4fCount) {
  return SetConstants(state_.vs_constants.f, StartRegister, pConstantData, Vector4fCount);
}
HRESULT Device::GetVertexShaderConstantF(UINT StartRegister, float* pConstantData,
                                         UINT Vector4fCount) {
  return GetConstants(state_.vs_constants.f, StartRegister, pConstantData, Vector4fCount);
}
HRESULT Device::SetVertexShaderConstantI(UINT StartRegister, CONST int* pConstantData,
                                         UINT Vector4iCount) {
  return SetConstants(state_.vs_constants.i, StartRegister, pConstantData, Vector4iCount);
}
HRESULT Device::GetVertexShaderConstantI(UINT StartRegister, int* pConstantData,
                                         UINT Vector4iCount) {
  return GetConstants(state_.vs_constants.i, StartRegister, pConstantData, Vector4iCount);
}
HRESULT Device::SetVertexShaderConstantB(UINT StartRegister, CONST BOOL* pConstantData,
                                         UINT BoolCount) {
  return SetBools(state_.vs_constants.b, StartRegister, pConstantData, BoolCount);
}
HRESULT Device::GetVertexShaderConstantB(UINT StartRegister, BOOL* pConstantData,
                                         UINT BoolCount) {
  return GetBools(state_.vs_constants.b, StartRegister, pConstantData, BoolCount);
}

HRESULT Device::SetPixelShaderConstantF(UINT StartRegister, CONST float* pConstantData,
                                        UINT Vector4fCount) {
  return SetConstants(state_.ps_constants.f, StartRegister, pConstantData, Vector4fCount);
}
HRESULT Device::GetPixelShaderConstantF(UINT StartRegister, float* pConstantData,
                                        UINT Vector4fCount) {
  return GetConstants(state_.ps_constants.f, StartRegister, pConstantData, Vector4fCount);
}
HRESULT Device::SetPixelShaderConstantI(UINT StartRegister, CONST int* pConstantData,
                                        UINT Vector4iCount) {
  return SetConstants(state_.ps_constants.i, StartRegister, pConstantData, Vector4iCount);
}
HRESULT Device::GetPixelShaderConstantI(UINT StartRegister, int* pConstantData,
                                        UINT Vector4iCount) {
  return GetConstants(state_.ps_constants.i, StartRegister, pConstantData, Vector4iCount);
}
HRESULT Device::SetPixelShaderConstantB(UINT StartRegister, CONST BOOL* pConstantData,
                                        UINT BoolCount) {
  return SetBools(state_.ps_constants.b, StartRegister, pConstantData, BoolCount);
}
HRESULT Device::GetPixelShaderConstantB(UINT StartRegister, BOOL* pConstantData,
                                        UINT BoolCount) {
  return GetBools(state_.ps_constants.b, StartRegister, pConstantData, BoolCount);
}

HRESULT Device::SetTexture(DWORD Stage, IDirect3DBaseTexture9* pTexture) {
  const int slot = SamplerSlot(Stage);
  if (slot < 0) return D3DERR_INVALIDCALL;
  SampledTexture* texture = AsSampled(pTexture);
  if (pTexture && (!texture || texture->owner() != this)) return D3DERR_INVALIDCALL;
  state_.textures[slot].Reset(texture);
  return D3D_OK;
}

HRESULT Device::GetTexture(DWORD Stage, IDirect3DBaseTexture9** ppTexture) {
  const int slot = SamplerSlot(Stage);
  if (!ppTexture || slot < 0) return D3DERR_INVALIDCALL;
  SampledTexture* texture = state_.textures[slot].get();
  IDirect3DBaseTexture9* base = texture ? texture->base() : nullptr;
  if (base) base->AddRef();
  *ppTexture = base;
  return D3D_OK;
}

}  // namespace d3d9
