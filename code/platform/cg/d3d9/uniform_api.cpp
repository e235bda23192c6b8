// Parameter values: numbers into constant registers, textures and sampler states into sampler
// stages. With shadowing the loaded program holds them until it is bound.
#include <Cg/cgD3D9.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <vector>

#include "cg/d3d9/layer_state.h"
#include "cg/runtime/type_table.h"

namespace cg::d3d9 {

namespace {

using compiler::RegisterSet;

struct Target {
  Program* program = nullptr;
  Parameter* parameter = nullptr;
  LoadedProgram* loaded = nullptr;
  HRESULT error = D3D_OK;
  bool bad_handle = false;  // the core runtime has set the error
};

// The parameter, its program and its loaded state, or the failure to report.
Target Resolve(CGparameter handle) {
  Target t;
  ParameterRef ref = LookupParameter(handle);
  if (!ref.parameter) {
    t.error = CGD3D9ERR_INVALIDPARAM;
    t.bad_handle = true;
    return t;
  }
  t.program = ref.program;
  t.parameter = ref.parameter;
  if (ref.parameter->variability != CG_UNIFORM) {
    t.error = CGD3D9ERR_NOTUNIFORM;
    return t;
  }
  t.loaded = Loaded(*ref.program);
  if (!t.loaded) t.error = CGD3D9ERR_NOTLOADED;
  return t;
}

// The numeric leaves at and below a node, in order.
void CollectLeaves(const Program& program, int index, std::vector<int>& leaves) {
  const Parameter& p = program.parameters[index];
  if (p.type == CG_STRUCT || p.type == CG_ARRAY) {
    for (int c = p.first_child; c >= 0; c = program.parameters[c].next_sibling)
      CollectLeaves(program, c, leaves);
  } else if (ShapeOf(p.type)) {
    leaves.push_back(index);
  }
}

// One leaf from `values`, which holds rows * columns floats row by row.
HRESULT WriteLeaf(LoadedProgram& loaded, const Parameter& leaf, const float* values) {
  std::optional<NumericShape> shape = ShapeOf(leaf.type);
  if (!shape) return CGD3D9ERR_INVALIDPARAM;
  int rows = shape->rows;
  int columns = shape->columns == 0 ? 1 : shape->columns;
  for (int r = 0; r < rows && static_cast<uint32_t>(r) < leaf.register_count; ++r) {
    float reg[4] = {0, 0, 0, 0};
    std::memcpy(reg, values + r * columns, sizeof(float) * static_cast<size_t>(columns));
    HRESULT hr = loaded.WriteRegister(leaf.set, leaf.first_register + static_cast<uint32_t>(r), reg);
    if (FAILED(hr)) return hr;
  }
  return D3D_OK;
}

// Leaves in order, each taking its size in floats from `values`.
HRESULT WriteLeaves(Target& t, const std::vector<int>& leaves, const float* values) {
  for (int index : leaves) {
    const Parameter& leaf = t.program->parameters[index];
    HRESULT hr = WriteLeaf(*t.loaded, leaf, values);
    if (FAILED(hr)) return hr;
    values += cgD3D9TypeToSize(leaf.type);
  }
  return D3D_OK;
}

// The upper-left rows x columns of a 4x4 matrix, row by row (no allocation: the matrix is set
// every frame).
std::array<float, 16> UpperLeft(const D3DMATRIX& m, const NumericShape& shape) {
  std::array<float, 16> out{};
  const int rows = std::min(shape.rows, 4), columns = std::min(shape.columns, 4);
  int i = 0;
  for (int r = 0; r < rows; ++r)
    for (int c = 0; c < columns; ++c) out[i++] = m.m[r][c];
  return out;
}

// The element nodes [offset, offset + count) of an array parameter.
HRESULT Elements(Target& t, DWORD offset, DWORD count, std::vector<int>& elements) {
  const Parameter& array = *t.parameter;
  if (array.type != CG_ARRAY) return CGD3D9ERR_INVALIDPARAM;
  if (static_cast<uint64_t>(offset) + count > static_cast<uint64_t>(array.array_size))
    return CGD3D9ERR_OUTOFRANGE;
  int i = 0;
  for (int c = array.first_child; c >= 0; c = t.program->parameters[c].next_sibling, ++i)
    if (i >= static_cast<int>(offset) && i < static_cast<int>(offset + count)) elements.push_back(c);
  return D3D_OK;
}

HRESULT Finish(HRESULT hr) { return FAILED(hr) ? Fail(hr) : hr; }
HRESULT Finish(const Target& t) { return t.bad_handle ? Refuse(t.error) : Fail(t.error); }

Target ResolveSampler(CGparameter handle) {
  Target t = Resolve(handle);
  if (t.error == D3D_OK && !IsSamplerType(t.parameter->type)) t.error = CGD3D9ERR_NOTSAMPLER;
  return t;
}

}  // namespace

}  // namespace cg::d3d9

using cg::d3d9::Finish;
using cg::d3d9::Target;

extern "C" {

HRESULT cgD3D9SetUniform(CGparameter param, const void* floats) {
  Target t = cg::d3d9::Resolve(param);
  if (t.error != D3D_OK) return Finish(t);
  if (!floats) return Finish(CGD3D9ERR_NULLVALUE);
  if (cg::IsSamplerType(t.parameter->type)) return Finish(CGD3D9ERR_NOTUNIFORM);
  std::vector<int> leaves;
  cg::d3d9::CollectLeaves(*t.program, static_cast<int>(t.parameter - t.program->parameters.data()),
                          leaves);
  if (leaves.empty()) return Finish(CGD3D9ERR_INVALIDPARAM);
  return Finish(cg::d3d9::WriteLeaves(t, leaves, static_cast<const float*>(floats)));
}

HRESULT cgD3D9SetUniformArray(CGparameter param, DWORD offset, DWORD numItems,
                              const void* values) {
  Target t = cg::d3d9::Resolve(param);
  if (t.error != D3D_OK) return Finish(t);
  if (!values) return Finish(CGD3D9ERR_NULLVALUE);
  std::vector<int> elements;
  HRESULT hr = cg::d3d9::Elements(t, offset, numItems, elements);
  if (FAILED(hr)) return Finish(hr);
  std::vector<int> leaves;
  for (int e : elements) cg::d3d9::CollectLeaves(*t.program, e, leaves);
  return Finish(cg::d3d9::WriteLeaves(t, leaves, static_cast<const float*>(values)));
}

HRESULT cgD3D9SetUniformMatrix(CGparameter param, const D3DMATRIX* matrix) {
  Target t = cg::d3d9::Resolve(param);
  if (t.error != D3D_OK) return Finish(t);
  if (!matrix) return Finish(CGD3D9ERR_NULLVALUE);
  std::optional<cg::NumericShape> shape = cg::ShapeOf(t.parameter->type);
  if (!shape || !shape->matrix) return Finish(CGD3D9ERR_NOTMATRIX);
  const std::array<float, 16> values = cg::d3d9::UpperLeft(*matrix, *shape);
  return Finish(cg::d3d9::WriteLeaf(*t.loaded, *t.parameter, values.data()));
}

HRESULT cgD3D9SetUniformMatrixArray(CGparameter param, DWORD offset, DWORD numItems,
                                    const D3DMATRIX* matrices) {
  Target t = cg::d3d9::Resolve(param);
  if (t.error != D3D_OK) return Finish(t);
  if (!matrices) return Finish(CGD3D9ERR_NULLVALUE);
  std::vector<int> elements;
  HRESULT hr = cg::d3d9::Elements(t, offset, numItems, elements);
  if (FAILED(hr)) return Finish(hr);
  for (size_t i = 0; i < elements.size(); ++i) {
    const cg::Parameter& element = t.program->parameters[elements[i]];
    std::optional<cg::NumericShape> shape = cg::ShapeOf(element.type);
    if (!shape || !shape->matrix) return Finish(CGD3D9ERR_NOTMATRIX);
    const std::array<float, 16> values = cg::d3d9::UpperLeft(matrices[i], *shape);
    hr = cg::d3d9::WriteLeaf(*t.loaded, element, values.data());
    if (FAILED(hr)) return Finish(hr);
  }
  return D3D_OK;
}

HRESULT cgD3D9SetTexture(CGparameter param, IDirect3DBaseTexture9* texture) {
  Target t = cg::d3d9::ResolveSampler(param);
  if (t.error != D3D_OK) return Finish(t);
  if (!t.parameter->referenced) return D3D_OK;  // no stage to give it to
  return Finish(t.loaded->WriteTexture(t.parameter->first_register, texture));
}

HRESULT cgD3D9SetSamplerState(CGparameter param, D3DSAMPLERSTATETYPE type, DWORD value) {
  Target t = cg::d3d9::ResolveSampler(param);
  if (t.error != D3D_OK) return Finish(t);
  if (type < D3DSAMP_ADDRESSU || type > D3DSAMP_DMAPOFFSET)
    return Finish(CGD3D9ERR_INVALIDSAMPLERSTATE);
  if (!t.parameter->referenced) return D3D_OK;
  return Finish(t.loaded->WriteSamplerState(t.parameter->first_register, type, value));
}

HRESULT cgD3D9SetTextureWrapMode(CGparameter param, DWORD value) {
  Target t = cg::d3d9::ResolveSampler(param);
  if (t.error != D3D_OK) return Finish(t);
  if (!t.parameter->referenced) return D3D_OK;
  return Finish(t.loaded->WriteWrap(t.parameter->first_register, value));
}

}  // extern "C"
