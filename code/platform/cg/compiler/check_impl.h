// The checker's state, shared by its files: check.cpp (declarations, functions, reachability),
// check_stmt.cpp, check_expr.cpp, check_call.cpp (calls, constructors, casts, overloads) and
// check_convert.cpp (implicit conversions and their costs).
#pragma once

#include <array>
#include <cstddef>
#include <memory_resource>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "cg/compiler/check.h"
#include "cg/compiler/stdlib.h"

namespace cg::compiler {

// What an implicit conversion from one type to another costs; kImpossible when there is none.
inline constexpr int kImpossible = -1;
int ConversionCost(const Type* from, const Type* to);
// Drops components (float4 -> float3, float4x4 -> float3x3, float2 -> float).
bool IsNarrowing(const Type* from, const Type* to);

class Checker {
 public:
  Checker(Program& program, const CheckOptions& options, DiagnosticSink& sink);
  void Run();

  // check_expr.cpp
  const Type* CheckExpr(Expr*& slot);
  // Checks `slot` and converts it to `to`; `what` names the context for messages
  // ("assign", "initialise", "return", "pass").
  void CheckAndConvert(Expr*& slot, const Type* to, std::string_view what);
  void CheckInitializer(Expr*& slot, VarDecl* var);
  std::optional<int64_t> EvaluateInt(const Expr* e, int depth = 0);

 private:
  // Diagnostics, held until reachability is known.
  void Error(SourceLocation loc, std::string message, std::vector<Note> notes = {});
  void Warning(SourceLocation loc, std::string message, std::vector<Note> notes = {});
  void Flush();

  // Scopes.
  void PushScope();
  void PopScope();
  void Declare(VarDecl* var);
  VarDecl* Lookup(std::string_view name) const;
  void SuggestVariable(std::string_view name, std::string* message) const;

  // check.cpp
  void CompleteType(VarDecl* var);
  void CheckStruct(StructDecl* decl);
  void CheckGlobals(std::span<VarDecl*> vars);
  void DeclareFunction(FunctionDecl* fn);
  void CheckFunction(FunctionDecl* fn);
  bool SameSignature(const FunctionDecl* a, const FunctionDecl* b) const;
  void MarkReachable();
  void CheckCallGraph();

  // check_stmt.cpp
  void CheckStmt(Stmt* s);
  void CheckLocalDecl(VarDecl* var);
  void CheckCondition(Expr*& slot, std::string_view what);
  bool AlwaysReturns(const Stmt* s) const;

  // check_expr.cpp
  const Type* CheckUnary(Expr* e);
  const Type* CheckBinary(Expr* e);
  const Type* CheckAssign(Expr* e);
  const Type* CheckConditional(Expr* e);
  const Type* CheckName(Expr* e);
  const Type* CheckMember(Expr* e);
  const Type* CheckSwizzle(Expr* e, const Type* base);
  const Type* CheckIndex(Expr* e);
  // The common type of two numeric operands of an operator, or null after an error.
  const Type* Combine(const Type* a, const Type* b, Expr* e, bool warn_truncation);
  void Convert(Expr*& slot, const Type* to);
  // Reports and returns false when `target` cannot be assigned; `what` describes the use.
  bool CheckAssignable(const Expr* target, std::string_view what);
  void RefuseBitwise(const Expr* e);
  void CheckInitList(Expr* list, const Type* type);

  // check_call.cpp
  const Type* CheckCall(Expr* e);
  const Type* CheckConstruct(Expr* e);
  const Type* CheckCast(Expr* e);
  void CheckProfileIntrinsic(const Expr* e, const Overload& overload);

  const Type* Err() const { return builtins_.Error(); }

  Program& program_;
  // The tables below live as long as the checker, so one arena holds them all: a compile makes
  // many small entries, and freeing each on its own cost more than checking it.
  std::array<std::byte, 8192> table_storage_;
  std::pmr::monotonic_buffer_resource tables_{table_storage_.data(), table_storage_.size()};
  CheckOptions options_;
  DiagnosticSink& sink_;
  const BuiltinTypes& builtins_;
  const StandardLibrary& stdlib_;

  struct Pending {
    Diagnostic diagnostic;
    FunctionDecl* function;  // the function whose body it is in, or null
  };
  std::vector<Pending> pending_;

  struct Binding {
    VarDecl* var;
    int depth;
  };
  std::pmr::unordered_map<std::string_view, Binding> bindings_{&tables_};
  struct Undo {
    std::string_view name;
    std::optional<Binding> previous;
  };
  std::pmr::vector<Undo> undo_{&tables_};
  std::pmr::vector<size_t> scope_marks_{&tables_};
  int depth_ = 0;

  std::pmr::unordered_map<std::string_view, std::pmr::vector<FunctionDecl*>> functions_{&tables_};
  struct CallSite {
    FunctionDecl* callee;  // the representative declaration; its `definition` has the body
    SourceLocation loc;
  };
  std::pmr::unordered_map<const FunctionDecl*, std::pmr::vector<CallSite>> calls_{&tables_};
  std::pmr::unordered_set<const StructDecl*> checked_structs_{&tables_};
  // Standard-library calls resolved so far, by overload family and argument types: a program
  // makes the same calls over and over.
  struct CallKey {
    const Overload* family;
    size_t count;
    const Type* args[5];
    bool operator==(const CallKey& o) const {
      if (family != o.family || count != o.count) return false;
      for (size_t i = 0; i < count; ++i)
        if (args[i] != o.args[i]) return false;
      return true;
    }
  };
  struct CallKeyHash {
    size_t operator()(const CallKey& k) const {
      size_t h = std::hash<const void*>()(k.family) ^ k.count;
      for (size_t i = 0; i < k.count; ++i) h = h * 1000003u ^ std::hash<const void*>()(k.args[i]);
      return h;
    }
  };
  std::pmr::unordered_map<CallKey, const Overload*, CallKeyHash> resolved_calls_{&tables_};
  std::pmr::unordered_set<const StructDecl*> structs_in_progress_{&tables_};
  FunctionDecl* current_function_ = nullptr;
  int loop_depth_ = 0;
  int expr_depth_ = 0;
};

}  // namespace cg::compiler
