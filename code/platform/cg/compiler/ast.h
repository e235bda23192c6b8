// The syntax tree of a Cg program, typed in place by the checker.
//
// Contract: every node lives in the Arena of its Program and is trivially destructible; nodes
// refer to each other by plain pointers and to names by string_views into the program's source
// (or into the arena), so the tree stays valid exactly as long as the Program and its
// SourceManager. The parser fills the syntax fields; the checker fills `type`, `lvalue` and
// the resolution fields, and inserts kConvert nodes wherever a value changes type, so that after
// a clean check every operator's operands already have the types the operator works on.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <span>
#include <string_view>
#include <type_traits>
#include <vector>

#include "cg/compiler/source.h"
#include "cg/compiler/types.h"

namespace cg::compiler {

// Bump allocator for nodes that need no destructor.
class Arena {
 public:
  Arena() = default;
  Arena(const Arena&) = delete;
  Arena& operator=(const Arena&) = delete;

  template <class T, class... Args>
  T* New(Args&&... args) {
    static_assert(std::is_trivially_destructible_v<T>);
    return new (Allocate(sizeof(T), alignof(T))) T{std::forward<Args>(args)...};
  }
  // Copies items[from..] into the arena.
  template <class T>
  std::span<T> Copy(const std::vector<T>& items, size_t from = 0) {
    static_assert(std::is_trivially_copyable_v<T>);
    size_t n = items.size() - from;
    if (n == 0) return {};
    T* out = static_cast<T*>(Allocate(sizeof(T) * n, alignof(T)));
    std::memcpy(out, items.data() + from, sizeof(T) * n);
    return {out, n};
  }
  std::string_view CopyString(std::string_view text);
  size_t BytesUsed() const { return used_; }

 private:
  // `align` is an alignof, so a power of two.
  void* Allocate(size_t size, size_t align) {
    const size_t pad = static_cast<size_t>(0 - reinterpret_cast<uintptr_t>(next_)) & (align - 1);
    if (next_ == nullptr || pad + size > left_) return AllocateInNewChunk(size, align);
    void* out = next_ + pad;
    next_ += pad + size;
    left_ -= pad + size;
    used_ += pad + size;
    return out;
  }
  void* AllocateInNewChunk(size_t size, size_t align);
  std::vector<std::unique_ptr<std::byte[]>> chunks_;
  std::byte* next_ = nullptr;
  size_t left_ = 0;
  size_t used_ = 0;
};

struct Expr;
struct Stmt;
struct VarDecl;
struct FunctionDecl;
struct Overload;

enum class Op : uint8_t {
  kNone,
  // binary
  kAdd, kSub, kMul, kDiv, kMod,
  kLess, kGreater, kLessEqual, kGreaterEqual, kEqual, kNotEqual,
  kLogicalAnd, kLogicalOr,
  kBitAnd, kBitOr, kBitXor, kShiftLeft, kShiftRight,
  // unary
  kNegate, kPlus, kNot, kBitNot, kPreIncrement, kPreDecrement, kPostIncrement, kPostDecrement,
};
// "+", "<=", "++" ...
std::string_view OpSpelling(Op op);
inline bool IsBitwise(Op op) {
  return op == Op::kBitAnd || op == Op::kBitOr || op == Op::kBitXor || op == Op::kShiftLeft ||
         op == Op::kShiftRight || op == Op::kBitNot;
}
inline bool IsComparison(Op op) {
  return op == Op::kLess || op == Op::kGreater || op == Op::kLessEqual ||
         op == Op::kGreaterEqual || op == Op::kEqual || op == Op::kNotEqual;
}

// What each kind means once checked (operand types as the checker leaves them):
enum class ExprKind : uint8_t {
  kIntLiteral,    // int_value (type int)
  kFloatLiteral,  // float_value; type float, or half/fixed for the h/x suffixes
  kBoolLiteral,   // bool_value
  kName,          // name -> var
  kUnary,         // op a. - + ~: a has the result type. !: a is boolN like the result.
                  // ++ --: a is an l-value of the result type (not bool)
  kBinary,        // a op b. Arithmetic and bitwise: a, b and the result share one type.
                  // Comparisons: a and b share a type; the result is bool of its shape.
                  // && ||: a, b and the result are one bool type; both sides are evaluated
                  // (Cg gives them no short-circuit), component by component on vectors.
  kAssign,        // a = b, or a op= b when op != kNone; b already has a's type; a l-value
  kConditional,   // a ? b : c: b, c and the result share a type; a is bool (one choice) or
                  // boolN with the result's size (chosen per component; all three evaluated)
  kComma,         // a, b: the value and type of b
  kCall,          // name(args) -> `function` (user: each arg has its parameter's type; a
                  // missing trailing arg takes the parameter's `init`, already converted)
                  // or `builtin` (each arg has exactly the overload's parameter type).
                  // Out and inout args are l-values of exactly the parameter type.
  kConstruct,     // target(args). Numeric: one scalar arg broadcast to every component,
                  // or args whose components, in order, fill the target row by row (each
                  // arg has the target's scalar kind). Struct: one arg per member, each of
                  // the member's type (or one arg of the struct type itself)
  kCast,          // (target)a. Same type: nothing. Numeric from a scalar-like a: broadcast.
                  // Same component count: the components in row-major order. Fewer: the
                  // leading components (vectors) or the top-left block (matrices). Struct
                  // from a scalar-like a: every numeric leaf gets it, converted. Sampler:
                  // the same sampler
  kMember,        // a.name -> member_index into a's struct
  kSwizzle,       // a.xyz / a._m01_m10: components[0..component_count); one component gives
                  // a scalar. A repeated component never appears in an assigned swizzle
  kIndex,         // a[b], b an int: array element, vector component, matrix row. A
                  // constant index is known to be in range
  kInitList,      // { args }: arrays and structs one arg per element or member (each of
                  // that type, lists nested); numeric types as kConstruct
  kConvert,       // a converted to `type`: scalar kind changes (componentwise), scalar-like
                  // to vector/matrix (broadcast), float1 <-> float, a vector to a smaller
                  // vector or scalar (leading components), a 1x1 matrix to a scalar, the
                  // generic sampler to a specific one
};

struct Expr {
  ExprKind kind = ExprKind::kIntLiteral;
  Op op = Op::kNone;
  SourceLocation loc;
  const Type* type = nullptr;  // after checking; never null in a checked tree
  bool lvalue = false;         // can be assigned (after checking)
  bool constant = false;       // compile-time constant (literals, static const, folded)
  Expr* a = nullptr;
  Expr* b = nullptr;
  Expr* c = nullptr;
  std::span<Expr*> args;
  std::string_view name;
  int64_t int_value = 0;
  double float_value = 0;
  bool bool_value = false;
  const Type* target = nullptr;  // kConstruct, kCast: the type written
  // Resolution (checker).
  VarDecl* var = nullptr;                // kName
  FunctionDecl* function = nullptr;      // kCall of a user function (its definition)
  const Overload* builtin = nullptr;     // kCall of a standard-library function
  int member_index = -1;                 // kMember
  // kSwizzle: each component's index; for a vector 0-3, for a matrix row * 4 + column.
  uint8_t components[4] = {0, 0, 0, 0};
  uint8_t component_count = 0;
  bool parenthesized = false;  // written in parentheses (no cast ambiguity, for the dump)
  uint32_t height = 1;         // 1 + the tallest child's height (bounded by the parser)
};

enum class StmtKind : uint8_t {
  kEmpty, kExpr, kDecl, kBlock, kIf, kFor, kWhile, kDoWhile, kBreak, kContinue, kReturn, kDiscard,
};

struct Stmt {
  StmtKind kind = StmtKind::kEmpty;
  SourceLocation loc;
  Expr* expr = nullptr;       // kExpr; kReturn's value; condition of if/while/do/for (may be null for for)
  Stmt* init = nullptr;       // kFor (kDecl or kExpr or null)
  Expr* step = nullptr;       // kFor
  Stmt* body = nullptr;       // if's then, loops' body
  Stmt* else_body = nullptr;  // kIf
  std::span<Stmt*> stmts;     // kBlock
  std::span<VarDecl*> decls;  // kDecl
};

// Qualifier bits as written.
enum Qualifier : uint32_t {
  kQualConst = 1u << 0,
  kQualStatic = 1u << 1,
  kQualUniform = 1u << 2,
  kQualExtern = 1u << 3,
  kQualVarying = 1u << 4,
  kQualInline = 1u << 5,
  kQualIn = 1u << 6,
  kQualOut = 1u << 7,
  kQualInOut = 1u << 8,
  kQualShared = 1u << 9,
};

enum class VarKind : uint8_t { kGlobal, kLocal, kParam, kMember };

struct VarDecl {
  VarKind var_kind = VarKind::kLocal;
  std::string_view name;
  SourceLocation loc;
  const Type* base_type = nullptr;  // as written, before array dimensions
  std::span<Expr*> dims;            // array dimensions, outermost first; null = unsized
  const Type* type = nullptr;       // the full type (the checker completes arrays)
  uint32_t qualifiers = 0;
  std::string_view semantic;        // "POSITION", "TEXCOORD0"; empty when none
  SourceLocation semantic_loc;
  std::string_view register_name;   // "c0" of register(c0); empty when none
  std::string_view annotations;     // text between < and >, kept aside
  Expr* init = nullptr;
  int index = 0;                    // parameter or member position
  FunctionDecl* function = nullptr; // parameters and locals: the function they belong to
  bool constant = false;            // a compile-time constant (static const with constant value)
  bool used = false;                // read or written anywhere (checker)

  bool IsOut() const { return (qualifiers & (kQualOut | kQualInOut)) != 0; }
  bool IsIn() const { return (qualifiers & kQualOut) == 0 || (qualifiers & (kQualInOut | kQualIn)) != 0; }
  bool IsConst() const { return (qualifiers & kQualConst) != 0; }
  bool IsUniform() const { return (qualifiers & kQualUniform) != 0; }
  bool IsStatic() const { return (qualifiers & kQualStatic) != 0; }
};

struct StructDecl {
  std::string_view name;
  SourceLocation loc;
  std::span<VarDecl*> members;
  const Type* type = nullptr;
  bool complete = false;
  // The member of that name, or null.
  const VarDecl* Member(std::string_view member_name) const;
};

struct FunctionDecl {
  std::string_view name;
  SourceLocation loc;
  const Type* return_type = nullptr;
  std::string_view semantic;  // on the return value
  SourceLocation semantic_loc;
  std::span<VarDecl*> params;
  Stmt* body = nullptr;                 // null for a prototype
  FunctionDecl* definition = nullptr;   // the definition a prototype stands for (itself if defined)
  uint32_t qualifiers = 0;              // kQualInline, kQualStatic
  std::string_view annotations;
  // Checker.
  bool reachable = false;   // called from the entry point, directly or not
  bool had_errors = false;  // its body had errors
};

enum class DeclKind : uint8_t { kVariables, kFunction, kStruct, kTypedef };

// One top-level declaration, in source order.
struct TopLevelDecl {
  DeclKind kind = DeclKind::kVariables;
  std::span<VarDecl*> variables;  // kVariables (one declaration may declare several)
  FunctionDecl* function = nullptr;
  StructDecl* structure = nullptr;
  SourceLocation loc;
};

// The parsed program.
struct TranslationUnit {
  std::vector<TopLevelDecl> decls;
  std::vector<VarDecl*> globals;         // every global variable, in order
  std::vector<FunctionDecl*> functions;  // every function declaration, in order
  std::vector<StructDecl*> structs;
};

// Calls f on each direct child expression of e (in evaluation order).
template <class F>
void ForEachChild(Expr* e, F&& f) {
  if (e->a) f(e->a);
  if (e->b) f(e->b);
  if (e->c) f(e->c);
  for (Expr* arg : e->args) f(arg);
}

}  // namespace cg::compiler
