// The types of Cg programs.
//
// Contract: a type is a `const Type*` and two types are the same exactly when the pointers are
// equal. The numeric types (each scalar kind as scalar, vector 1-4 and matrix 1x1-4x4), void,
// the samplers and the error type live in one table built once per process (BuiltinTypes());
// arrays and structs belong to the TypeTable of one program, which interns arrays so that equal
// array types are one pointer too. The error type converts silently to and from everything, so
// one mistake yields one diagnostic.
#pragma once

#include <cstdint>
#include <deque>
#include <map>
#include <unordered_map>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "cg/compiler/name_table.h"

namespace cg::compiler {

struct StructDecl;

enum class TypeKind : uint8_t { kError, kVoid, kScalar, kVector, kMatrix, kArray, kStruct, kSampler };

// Ordered by precision for the floating kinds: fixed < half < float.
enum class ScalarKind : uint8_t { kBool, kInt, kFixed, kHalf, kFloat };
inline constexpr int kScalarKindCount = 5;

enum class SamplerKind : uint8_t { kGeneric, k1D, k2D, k3D, kCube, kRect };
inline constexpr int kSamplerKindCount = 6;

struct Type {
  TypeKind kind = TypeKind::kError;
  ScalarKind scalar = ScalarKind::kFloat;  // scalar, vector and matrix types
  uint8_t rows = 1;                        // matrix rows; 1 otherwise
  uint8_t cols = 1;                        // vector size or matrix columns; 1 for a scalar
  SamplerKind sampler = SamplerKind::kGeneric;
  int array_size = 0;                   // arrays: element count; 0 = unsized (not yet known)
  const Type* element = nullptr;        // arrays
  const StructDecl* struct_decl = nullptr;  // structs
  std::string_view name;                // structs: the struct's name

  bool IsError() const { return kind == TypeKind::kError; }
  bool IsVoid() const { return kind == TypeKind::kVoid; }
  bool IsScalar() const { return kind == TypeKind::kScalar; }
  bool IsVector() const { return kind == TypeKind::kVector; }
  bool IsMatrix() const { return kind == TypeKind::kMatrix; }
  bool IsArray() const { return kind == TypeKind::kArray; }
  bool IsStruct() const { return kind == TypeKind::kStruct; }
  bool IsSampler() const { return kind == TypeKind::kSampler; }
  // Scalar, vector or matrix.
  bool IsNumeric() const {
    return kind == TypeKind::kScalar || kind == TypeKind::kVector || kind == TypeKind::kMatrix;
  }
  bool IsBoolBased() const { return IsNumeric() && scalar == ScalarKind::kBool; }
  bool IsIntBased() const { return IsNumeric() && scalar == ScalarKind::kInt; }
  bool IsFloatBased() const { return IsNumeric() && scalar >= ScalarKind::kFixed; }
  // Number of scalar components of a numeric type (rows * cols).
  int ComponentCount() const { return rows * cols; }
  // Scalar or vector of one component (float, float1).
  bool IsScalarLike() const {
    return kind == TypeKind::kScalar || (kind == TypeKind::kVector && cols == 1);
  }
  // Contains a sampler anywhere (struct member, array element).
  bool ContainsSampler() const;
};

// The process-wide table of the types that need no declaration.
class BuiltinTypes {
 public:
  static const BuiltinTypes& Get();

  const Type* Error() const { return &error_; }
  const Type* Void() const { return &void_; }
  const Type* Scalar(ScalarKind s) const { return &scalars_[static_cast<int>(s)]; }
  // size 1-4; Vector(s, 1) is the one-component vector (float1), distinct from the scalar.
  const Type* Vector(ScalarKind s, int size) const;
  const Type* Matrix(ScalarKind s, int rows, int cols) const;
  const Type* Sampler(SamplerKind k) const { return &samplers_[static_cast<int>(k)]; }
  const Type* Float() const { return Scalar(ScalarKind::kFloat); }
  const Type* Int() const { return Scalar(ScalarKind::kInt); }
  const Type* Bool() const { return Scalar(ScalarKind::kBool); }

  // Scalar, vector or matrix of kind `s` with the shape of `shape` (a numeric type).
  const Type* WithScalar(const Type* shape, ScalarKind s) const;
  // A vector or scalar: n == 0 gives the scalar.
  const Type* ScalarOrVector(ScalarKind s, int n) const {
    return n == 0 ? Scalar(s) : Vector(s, n);
  }

  // The type a name denotes ("float4x4", "half2", "sampler2D", "double" as float), or null.
  const Type* Lookup(std::string_view name) const {
    const Type* const* type = lookup_.Find(name);
    return type ? *type : nullptr;
  }
  // Every name Lookup knows (for suggestions).
  std::vector<std::string_view> Names() const;

 private:
  BuiltinTypes();
  Type error_;
  Type void_;
  Type scalars_[kScalarKindCount];
  Type vectors_[kScalarKindCount][4];
  Type matrices_[kScalarKindCount][4][4];
  Type samplers_[kSamplerKindCount];
  std::deque<std::string> names_;  // storage for by_name_'s keys
  std::unordered_map<std::string_view, const Type*> by_name_;  // in the order Names gives
  NameTable<const Type*> lookup_;  // the same names, for Lookup
};

// The types one program declares: its arrays and structs.
class TypeTable {
 public:
  const Type* Array(const Type* element, int size);
  const Type* Struct(const StructDecl* decl, std::string_view name);

 private:
  std::deque<Type> types_;
  std::map<std::pair<const Type*, int>, const Type*> arrays_;
};

// As the user writes it: "float4", "float4x4", "sampler2D", "Light[4]", "S".
std::string TypeName(const Type* type);
std::string_view ScalarName(ScalarKind s);

// The scalar kind both operands of an arithmetic operator convert to (float wins over half,
// half over fixed, any floating kind over int, int over bool).
ScalarKind CommonScalar(ScalarKind a, ScalarKind b);

// Number of floats the type occupies when laid out as uniform data by rows (a float4x4 is 16,
// a float3 is 3, an array the sum of its elements, a struct the sum of its members).
int ScalarCount(const Type* type);

}  // namespace cg::compiler
