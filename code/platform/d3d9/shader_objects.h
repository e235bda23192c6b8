// Vertex and pixel shader objects: the caller's bytecode, kept for GetFunction, and the
// program the engine runs, decoded once when the shader is made; and the device's cache of
// recently decoded programs.
#pragma once

#include <d3d9.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <span>
#include <vector>

#include "d3d9/device_child.h"
#include "d3d9/shader/program.h"

namespace d3d9 {

template <class Interface, ObjectKind kKind>
class ShaderObject : public DeviceChild<Interface> {
 public:
  ShaderObject(Device* device, std::shared_ptr<const std::vector<DWORD>> tokens,
               std::shared_ptr<const shader::Program> program)
      : DeviceChild<Interface>(device, kKind),
        tokens_(std::move(tokens)),
        program_(std::move(program)) {}

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override {
    if constexpr (kKind == ObjectKind::kVertexShader) {
      return this->QueryAmong(riid, ppv, IID_IDirect3DVertexShader9);
    } else {
      return this->QueryAmong(riid, ppv, IID_IDirect3DPixelShader9);
    }
  }

  HRESULT STDMETHODCALLTYPE GetFunction(void* pData, UINT* pSizeOfData) override {
    if (!pSizeOfData) return D3DERR_INVALIDCALL;
    const UINT size = static_cast<UINT>(tokens_->size() * sizeof(DWORD));
    if (!pData) {
      *pSizeOfData = size;
      return D3D_OK;
    }
    if (*pSizeOfData < size) return D3DERR_INVALIDCALL;
    std::memcpy(pData, tokens_->data(), size);
    *pSizeOfData = size;
    return D3D_OK;
  }

  const std::vector<DWORD>& tokens() const { return *tokens_; }
  const shader::Program& program() const { return *program_; }

 protected:
  ~ShaderObject() override = default;

 private:
  std::shared_ptr<const std::vector<DWORD>> tokens_;
  std::shared_ptr<const shader::Program> program_;
};

class VertexShader final
    : public ShaderObject<IDirect3DVertexShader9, ObjectKind::kVertexShader> {
 public:
  using ShaderObject::ShaderObject;
};

class PixelShader final : public ShaderObject<IDirect3DPixelShader9, ObjectKind::kPixelShader> {
 public:
  using ShaderObject::ShaderObject;
};

// Programs decoded from recent bytecode, so that the same tokens handed over again (a program
// compiled afresh for every frame) are neither validated nor decoded a second time. The key is
// the whole bytecode, compared token by token: the result of validating and decoding depends
// on nothing else, and a decoded program is immutable, so shaders made from equal bytes share
// one. A few recent programs are kept, least recently used first to go; the shader objects
// hold their own references, so dropping an entry never ends a program in use.
class ProgramCache {
 public:
  static constexpr std::size_t kCapacity = 8;
  // Larger bytecode is decoded every time rather than kept.
  static constexpr std::size_t kMaxTokens = std::size_t{1} << 16;

  struct Entry {
    shader::ShaderType type{};
    std::shared_ptr<const std::vector<DWORD>> tokens;
    std::shared_ptr<const shader::Program> program;
    std::uint64_t last_use = 0;
  };

  // The entry made from exactly these tokens for this type, or null.
  const Entry* Find(shader::ShaderType type, std::span<const DWORD> tokens);
  // Keeps a program just decoded from `tokens` (not already kept); may drop the oldest entry.
  // Throws std::bad_alloc.
  void Add(shader::ShaderType type, std::shared_ptr<const std::vector<DWORD>> tokens,
           std::shared_ptr<const shader::Program> program);

  std::size_t size() const { return entries_.size(); }

 private:
  std::vector<Entry> entries_;
  std::uint64_t clock_ = 0;
};

}  // namespace d3d9
