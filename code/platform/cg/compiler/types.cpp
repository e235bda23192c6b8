#include "cg/compiler/types.h"

#include "cg/compiler/ast.h"

namespace cg::compiler {

namespace {
constexpr std::string_view kScalarNames[kScalarKindCount] = {"bool", "int", "fixed", "half",
                                                             "float"};
constexpr std::string_view kSamplerNames[kSamplerKindCount] = {
    "sampler", "sampler1D", "sampler2D", "sampler3D", "samplerCUBE", "samplerRECT"};
}  // namespace

std::string_view ScalarName(ScalarKind s) { return kScalarNames[static_cast<int>(s)]; }

bool Type::ContainsSampler() const {
  switch (kind) {
    case TypeKind::kSampler: return true;
    case TypeKind::kArray: return element->ContainsSampler();
    case TypeKind::kStruct:
      for (const VarDecl* m : struct_decl->members)
        if (m->type && m->type->ContainsSampler()) return true;
      return false;
    default: return false;
  }
}

const BuiltinTypes& BuiltinTypes::Get() {
  static const BuiltinTypes* table = new BuiltinTypes();
  return *table;
}

BuiltinTypes::BuiltinTypes() {
  auto add = [this](std::string name, const Type* type) {
    const std::string& stored = names_.emplace_back(std::move(name));
    by_name_[stored] = type;
    lookup_.Set(stored, type);
  };
  error_.kind = TypeKind::kError;
  void_.kind = TypeKind::kVoid;
  add("void", &void_);
  for (int s = 0; s < kScalarKindCount; ++s) {
    auto kind = static_cast<ScalarKind>(s);
    std::string base(kScalarNames[s]);
    scalars_[s].kind = TypeKind::kScalar;
    scalars_[s].scalar = kind;
    add(base, &scalars_[s]);
    for (int n = 1; n <= 4; ++n) {
      Type& v = vectors_[s][n - 1];
      v.kind = TypeKind::kVector;
      v.scalar = kind;
      v.cols = static_cast<uint8_t>(n);
      add(base + std::to_string(n), &v);
      for (int c = 1; c <= 4; ++c) {
        Type& m = matrices_[s][n - 1][c - 1];
        m.kind = TypeKind::kMatrix;
        m.scalar = kind;
        m.rows = static_cast<uint8_t>(n);
        m.cols = static_cast<uint8_t>(c);
        add(base + std::to_string(n) + "x" + std::to_string(c), &m);
      }
    }
  }
  for (int k = 0; k < kSamplerKindCount; ++k) {
    samplers_[k].kind = TypeKind::kSampler;
    samplers_[k].sampler = static_cast<SamplerKind>(k);
    add(std::string(kSamplerNames[k]), &samplers_[k]);
  }
  // The profiles have no doubles; Cg reads them as float.
  add("double", Scalar(ScalarKind::kFloat));
  for (int n = 1; n <= 4; ++n) {
    add("double" + std::to_string(n), Vector(ScalarKind::kFloat, n));
    for (int c = 1; c <= 4; ++c)
      add("double" + std::to_string(n) + "x" + std::to_string(c), Matrix(ScalarKind::kFloat, n, c));
  }
}

const Type* BuiltinTypes::Vector(ScalarKind s, int size) const {
  if (size < 1 || size > 4) return Error();
  return &vectors_[static_cast<int>(s)][size - 1];
}

const Type* BuiltinTypes::Matrix(ScalarKind s, int rows, int cols) const {
  if (rows < 1 || rows > 4 || cols < 1 || cols > 4) return Error();
  return &matrices_[static_cast<int>(s)][rows - 1][cols - 1];
}

const Type* BuiltinTypes::WithScalar(const Type* shape, ScalarKind s) const {
  switch (shape->kind) {
    case TypeKind::kScalar: return Scalar(s);
    case TypeKind::kVector: return Vector(s, shape->cols);
    case TypeKind::kMatrix: return Matrix(s, shape->rows, shape->cols);
    default: return shape;
  }
}

std::vector<std::string_view> BuiltinTypes::Names() const {
  std::vector<std::string_view> names;
  for (const auto& [name, type] : by_name_) names.push_back(name);
  return names;
}

const Type* TypeTable::Array(const Type* element, int size) {
  auto key = std::make_pair(element, size);
  auto it = arrays_.find(key);
  if (it != arrays_.end()) return it->second;
  Type& t = types_.emplace_back();
  t.kind = TypeKind::kArray;
  t.element = element;
  t.array_size = size;
  arrays_.emplace(key, &t);
  return &t;
}

const Type* TypeTable::Struct(const StructDecl* decl, std::string_view name) {
  Type& t = types_.emplace_back();
  t.kind = TypeKind::kStruct;
  t.struct_decl = decl;
  t.name = name;
  return &t;
}

std::string TypeName(const Type* type) {
  if (type == nullptr) return "<none>";
  switch (type->kind) {
    case TypeKind::kError: return "<error>";
    case TypeKind::kVoid: return "void";
    case TypeKind::kScalar: return std::string(ScalarName(type->scalar));
    case TypeKind::kVector:
      return std::string(ScalarName(type->scalar)) + std::to_string(type->cols);
    case TypeKind::kMatrix:
      return std::string(ScalarName(type->scalar)) + std::to_string(type->rows) + "x" +
             std::to_string(type->cols);
    case TypeKind::kSampler: return std::string(kSamplerNames[static_cast<int>(type->sampler)]);
    case TypeKind::kStruct: return std::string(type->name);
    case TypeKind::kArray: {
      // float4[2][3]: the outer dimension first, as declared.
      const Type* inner = type;
      std::string dims;
      while (inner->IsArray()) {
        dims += "[" + (inner->array_size ? std::to_string(inner->array_size) : std::string()) + "]";
        inner = inner->element;
      }
      return TypeName(inner) + dims;
    }
  }
  return "<error>";
}

ScalarKind CommonScalar(ScalarKind a, ScalarKind b) { return a > b ? a : b; }

int ScalarCount(const Type* type) {
  switch (type->kind) {
    case TypeKind::kScalar:
    case TypeKind::kVector:
    case TypeKind::kMatrix: return type->ComponentCount();
    case TypeKind::kArray: return type->array_size * ScalarCount(type->element);
    case TypeKind::kStruct: {
      int n = 0;
      for (const VarDecl* m : type->struct_decl->members)
        if (m->type) n += ScalarCount(m->type);
      return n;
    }
    default: return 0;
  }
}

}  // namespace cg::compiler
