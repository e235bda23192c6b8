#include "d3d9/vertex_declaration.h"

namespace d3d9 {

UINT DeclTypeBytes(BYTE type) {
  switch (type) {
    case D3DDECLTYPE_FLOAT1: return 4;
    case D3DDECLTYPE_FLOAT2: return 8;
    case D3DDECLTYPE_FLOAT3: return 12;
    case D3DDECLTYPE_FLOAT4: return 16;
    case D3DDECLTYPE_D3DCOLOR: return 4;
    case D3DDECLTYPE_UBYTE4: return 4;
    case D3DDECLTYPE_SHORT2: return 4;
    case D3DDECLTYPE_SHORT4: return 8;
    case D3DDECLTYPE_UBYTE4N: return 4;
    case D3DDECLTYPE_SHORT2N: return 4;
    case D3DDECLTYPE_SHORT4N: return 8;
    case D3DDECLTYPE_USHORT2N: return 4;
    case D3DDECLTYPE_USHORT4N: return 8;
    case D3DDECLTYPE_UDEC3: return 4;
    case D3DDECLTYPE_DEC3N: return 4;
    case D3DDECLTYPE_FLOAT16_2: return 4;
    case D3DDECLTYPE_FLOAT16_4: return 8;
    default: return 0;
  }
}

std::optional<std::vector<D3DVERTEXELEMENT9>> CheckVertexElements(
    const D3DVERTEXELEMENT9* list) {
  if (!list) return std::nullopt;
  // Counted first, so that the list is allocated once: a frame declares its layout afresh.
  int count = 0;
  while (count < MAXD3DDECLLENGTH &&
         !(list[count].Stream == 0xFF && list[count].Type == D3DDECLTYPE_UNUSED)) {
    ++count;
  }
  std::vector<D3DVERTEXELEMENT9> elements;
  elements.reserve(static_cast<std::size_t>(count));
  for (int i = 0;; ++i) {
    const D3DVERTEXELEMENT9& e = list[i];
    if (e.Stream == 0xFF && e.Type == D3DDECLTYPE_UNUSED) break;
    // The end marker counts as one of the MAXD3DDECLLENGTH + 1 entries a list may have.
    if (i >= MAXD3DDECLLENGTH) return std::nullopt;
    if (e.Stream >= kMaxStreams || e.Offset % 4 != 0) return std::nullopt;
    if (DeclTypeBytes(e.Type) == 0) return std::nullopt;
    if (e.Method != D3DDECLMETHOD_DEFAULT) return std::nullopt;  // no tessellation here
    if (e.Usage > MAXD3DDECLUSAGE || e.UsageIndex > MAXD3DDECLUSAGEINDEX) return std::nullopt;
    const UINT begin = e.Offset;
    const UINT end = begin + DeclTypeBytes(e.Type);
    for (const D3DVERTEXELEMENT9& other : elements) {
      if (other.Usage == e.Usage && other.UsageIndex == e.UsageIndex) return std::nullopt;
      if (other.Stream == e.Stream) {
        const UINT other_begin = other.Offset;
        const UINT other_end = other_begin + DeclTypeBytes(other.Type);
        if (begin < other_end && other_begin < end) return std::nullopt;
      }
    }
    elements.push_back(e);
  }
  return elements;
}

namespace {

constexpr DWORD kKnownFvfBits = D3DFVF_POSITION_MASK | D3DFVF_NORMAL | D3DFVF_PSIZE |
                                D3DFVF_DIFFUSE | D3DFVF_SPECULAR | D3DFVF_TEXCOUNT_MASK |
                                D3DFVF_LASTBETA_UBYTE4 | D3DFVF_LASTBETA_D3DCOLOR | 0xFFFF0000u;

void Add(std::vector<D3DVERTEXELEMENT9>& out, WORD& offset, BYTE type, BYTE usage, BYTE index) {
  out.push_back({0, offset, type, D3DDECLMETHOD_DEFAULT, usage, index});
  offset = static_cast<WORD>(offset + DeclTypeBytes(type));
}

}  // namespace

std::optional<std::vector<D3DVERTEXELEMENT9>> ElementsFromFvf(DWORD fvf) {
  if (fvf & ~kKnownFvfBits) return std::nullopt;
  const DWORD tex_count = (fvf & D3DFVF_TEXCOUNT_MASK) >> D3DFVF_TEXCOUNT_SHIFT;
  if (tex_count > 8) return std::nullopt;
  const bool last_ubyte4 = fvf & D3DFVF_LASTBETA_UBYTE4;
  const bool last_color = fvf & D3DFVF_LASTBETA_D3DCOLOR;
  if (last_ubyte4 && last_color) return std::nullopt;

  std::vector<D3DVERTEXELEMENT9> out;
  WORD offset = 0;
  const DWORD position = fvf & D3DFVF_POSITION_MASK;
  int blend_values = 0;
  switch (position) {
    case 0: break;
    case D3DFVF_XYZ: Add(out, offset, D3DDECLTYPE_FLOAT3, D3DDECLUSAGE_POSITION, 0); break;
    case D3DFVF_XYZRHW: Add(out, offset, D3DDECLTYPE_FLOAT4, D3DDECLUSAGE_POSITIONT, 0); break;
    case D3DFVF_XYZW: Add(out, offset, D3DDECLTYPE_FLOAT4, D3DDECLUSAGE_POSITION, 0); break;
    case D3DFVF_XYZB1: case D3DFVF_XYZB2: case D3DFVF_XYZB3: case D3DFVF_XYZB4:
    case D3DFVF_XYZB5:
      Add(out, offset, D3DDECLTYPE_FLOAT3, D3DDECLUSAGE_POSITION, 0);
      blend_values = static_cast<int>((position - D3DFVF_XYZ) / 2);
      break;
    default: return std::nullopt;
  }
  if ((last_ubyte4 || last_color) && blend_values == 0) return std::nullopt;
  const int weights = blend_values - ((last_ubyte4 || last_color) ? 1 : 0);
  if (weights > 0) {
    Add(out, offset, static_cast<BYTE>(D3DDECLTYPE_FLOAT1 + weights - 1),
        D3DDECLUSAGE_BLENDWEIGHT, 0);
  }
  if (last_ubyte4) Add(out, offset, D3DDECLTYPE_UBYTE4, D3DDECLUSAGE_BLENDINDICES, 0);
  if (last_color) Add(out, offset, D3DDECLTYPE_D3DCOLOR, D3DDECLUSAGE_BLENDINDICES, 0);
  if (fvf & D3DFVF_NORMAL) Add(out, offset, D3DDECLTYPE_FLOAT3, D3DDECLUSAGE_NORMAL, 0);
  if (fvf & D3DFVF_PSIZE) Add(out, offset, D3DDECLTYPE_FLOAT1, D3DDECLUSAGE_PSIZE, 0);
  if (fvf & D3DFVF_DIFFUSE) Add(out, offset, D3DDECLTYPE_D3DCOLOR, D3DDECLUSAGE_COLOR, 0);
  if (fvf & D3DFVF_SPECULAR) Add(out, offset, D3DDECLTYPE_D3DCOLOR, D3DDECLUSAGE_COLOR, 1);
  for (DWORD i = 0; i < tex_count; ++i) {
    static constexpr BYTE kTypeOfFormat[4] = {D3DDECLTYPE_FLOAT2, D3DDECLTYPE_FLOAT3,
                                              D3DDECLTYPE_FLOAT4, D3DDECLTYPE_FLOAT1};
    const DWORD format = (fvf >> (16 + 2 * i)) & 3;
    Add(out, offset, kTypeOfFormat[format], D3DDECLUSAGE_TEXCOORD, static_cast<BYTE>(i));
  }
  return out;
}

UINT FvfStride(DWORD fvf) {
  auto elements = ElementsFromFvf(fvf);
  if (!elements) return 0;
  UINT stride = 0;
  for (const D3DVERTEXELEMENT9& e : *elements) stride += DeclTypeBytes(e.Type);
  return stride;
}

VertexDeclaration::VertexDeclaration(Device* device, std::vector<D3DVERTEXELEMENT9> elements,
                                     DWORD fvf, bool counted)
    : DeviceChild<IDirect3DVertexDeclaration9>(device, ObjectKind::kVertexDeclaration, counted),
      elements_(std::move(elements)),
      fvf_(fvf) {}

HRESULT VertexDeclaration::QueryInterface(REFIID riid, void** ppv) {
  return QueryAmong(riid, ppv, IID_IDirect3DVertexDeclaration9);
}

HRESULT VertexDeclaration::GetDeclaration(D3DVERTEXELEMENT9* pElement, UINT* pNumElements) {
  if (!pNumElements) return D3DERR_INVALIDCALL;
  const UINT count = static_cast<UINT>(elements_.size()) + 1;  // with the end marker
  if (pElement) {
    for (UINT i = 0; i + 1 < count; ++i) pElement[i] = elements_[i];
    pElement[count - 1] = D3DVERTEXELEMENT9 D3DDECL_END();
  }
  *pNumElements = count;
  return D3D_OK;
}

}  // namespace d3d9
