// Inside lowering: the walker that turns the checked tree into IR. Not a public header.
#pragma once

#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "cg/compiler/compiler.h"
#include "cg/compiler/ir_builder.h"
#include "cg/compiler/ir_slots.h"
#include "cg/compiler/lower.h"
#include "cg/compiler/stdlib.h"

namespace cg::compiler {

using ir::Slot;
using ir::Vec;
using ir::IrOp;
// Every value a program handles, flattened: scalars one slot, vectors their components,
// matrices rows times columns (row by row), arrays and structs their elements in order.
using Value = ir::SlotList;

int SlotCount(const Type* type);

// The value of every variable (and hidden flag) by its key: an open-addressed table over
// entries kept in fixed chunks, so references stay valid while entries are added (one chunk
// holds every variable of most programs). Erased keys keep their entry (frames reuse the same
// addresses), hidden from find until set again.
class EnvMap {
 public:
  struct Entry {
    const void* first = nullptr;
    Value second;
    bool live = false;
  };

  EnvMap() : table_(64, -1) {}
  EnvMap(const EnvMap& o) : table_(o.table_), size_(o.size_) {
    for (size_t i = 0; i < size_; ++i) At(i) = o.At(i);
  }
  EnvMap& operator=(EnvMap&& o) noexcept = default;
  EnvMap(EnvMap&&) noexcept = default;
  EnvMap& operator=(const EnvMap&) = delete;

  Entry* end() { return nullptr; }
  Entry* find(const void* key) {
    Entry* e = Lookup(key);
    return e && e->live ? e : nullptr;
  }
  Value& operator[](const void* key) {
    Entry* e = Lookup(key);
    if (e == nullptr) e = Insert(key);
    e->live = true;
    return e->second;
  }
  void erase(const void* key) {
    if (Entry* e = Lookup(key)) {
      e->live = false;
      e->second = Value();
    }
  }

 private:
  static constexpr size_t kChunk = 16;

  static size_t Hash(const void* key) {
    uint64_t h = reinterpret_cast<uintptr_t>(key);
    h ^= h >> 33;
    h *= 0xFF51AFD7ED558CCDull;
    return static_cast<size_t>(h ^ (h >> 33));
  }
  // Entry i, in the chunk that holds it (the chunk made when it is first reached).
  Entry& At(size_t i) {
    if (i / kChunk == chunks_.size()) chunks_.push_back(std::make_unique<Entry[]>(kChunk));
    return chunks_[i / kChunk][i % kChunk];
  }
  const Entry& At(size_t i) const { return chunks_[i / kChunk][i % kChunk]; }
  Entry* Lookup(const void* key) {
    const size_t mask = table_.size() - 1;
    for (size_t at = Hash(key) & mask;; at = (at + 1) & mask) {
      const int32_t i = table_[at];
      if (i < 0) return nullptr;
      Entry& e = chunks_[static_cast<size_t>(i) / kChunk][static_cast<size_t>(i) % kChunk];
      if (e.first == key) return &e;
    }
  }
  Entry* Insert(const void* key) {
    if ((size_ + 1) * 2 > table_.size()) {
      table_.assign(table_.size() * 2, -1);
      for (size_t i = 0; i < size_; ++i) Place(At(i).first, static_cast<int32_t>(i));
    }
    Entry& e = At(size_);
    e.first = key;
    Place(key, static_cast<int32_t>(size_++));
    return &e;
  }
  void Place(const void* key, int32_t index) {
    const size_t mask = table_.size() - 1;
    size_t at = Hash(key) & mask;
    while (table_[at] >= 0) at = (at + 1) & mask;
    table_[at] = index;
  }

  std::vector<std::unique_ptr<Entry[]>> chunks_;
  std::vector<int32_t> table_;
  size_t size_ = 0;
};

// Where an assignment goes: slots of one variable, each alternative under its own guard
// (several alternatives when an array is indexed by a value known only at run time).
struct LValue {
  const void* root = nullptr;
  struct Alternative {
    ir::InlineVector<uint32_t, 8> slots;
    Slot guard = Slot::Lit(1);
  };
  std::vector<Alternative> alternatives;
  const Type* type = nullptr;
};

class Lowerer {
 public:
  Lowerer(const CheckResult& checked, const LowerOptions& options, ir::IrProgram& out,
          DiagnosticSink& sink);
  bool Run();

 private:
  struct LoopState {
    int broken_key = 0;  // addresses of these fields key the flags in env_
    int continued_key = 0;
    bool stepping = false;  // the step of a for whose counters live in the loop: break ignored
  };
  struct FrameState {
    const FunctionDecl* function = nullptr;
    int returned_key = 0;
    int retval_key = 0;
    size_t cond_base = 0;
    std::vector<LoopState*> loops;
  };

  // Expressions (lower_expr.cpp).
  Value Expr_(const Expr* e);
  Value ExprOf(const Expr* e);
  // The values of an integer or truth expression: their arithmetic stays as written.
  void MarkExact(const Value& v);
  Value Binary(const Expr* e);
  Value Unary(const Expr* e);
  Value Assign(const Expr* e);
  Value Conditional(const Expr* e);
  Value Index(const Expr* e);
  Value Convert(const Value& v, const Type* from, const Type* to);
  Value CallUser(const Expr* e);
  LValue LowerLValue(const Expr* e);
  Value ReadLValue(const LValue& lv);
  void Store(const LValue& lv, const Value& v);
  Value& Env(const void* key, const Type* type);

  // Statements (lower_stmt.cpp).
  void Stmt_(const Stmt* s);
  void Declare(const VarDecl* var);
  void If(const Stmt* s);
  void Loop(const Stmt* s);
  bool TryUnroll(const Stmt* s, LoopState& loop);
  void RealLoop(const Stmt* s, LoopState& loop);
  void Return(const Stmt* s);
  void CollectAssigned(const Stmt* s, std::vector<const void*>& out, bool& has_return,
                       std::vector<const FunctionDecl*>& seen);
  void CollectAssigned(const Expr* e, std::vector<const void*>& out, bool& has_return,
                       std::vector<const FunctionDecl*>& seen);


  // Variables a loop or branch changes, kept in carried values written at its end.
  struct Carried {
    const void* key;
    std::vector<uint32_t> slots;   // positions in the variable's value
    std::vector<uint32_t> values;  // one carried value per four positions
  };
  std::vector<Carried> Carry(const std::vector<const void*>& keys);
  void WriteBack(std::vector<Carried>& carried);
  bool RealBranch(const Stmt* s);

  // Intrinsics (lower_intrinsic.cpp).
  Value Intrinsic_(const Expr* e);
  Value Texture(const Expr* e, const std::vector<Value>& args);
  Value Mul(const Expr* e, const Value& a, const Value& b);

 public:
  // Component-wise helpers over values of any length (split into groups of four); sources
  // of one slot are broadcast. Public for the intrinsic files' free helpers. Each call emits
  // its instructions as it runs, so where two operands of one call would each emit, name them
  // first, in order: C++ leaves the order of a call's arguments open, and the listing must not
  // depend on the compiler that built this one.
  Value Map(IrOp op, std::initializer_list<const Value*> sources, size_t n, bool sat = false);
  Value Scalar(IrOp op, const Value& a, const Value* b = nullptr);  // rcp, rsq, exp, log, pow
  Value Add(const Value& a, const Value& b) { return Map(IrOp::kAdd, {&a, &b}, Len(a, b)); }
  Value Sub(const Value& a, const Value& b);
  Value MulC(const Value& a, const Value& b) { return Map(IrOp::kMul, {&a, &b}, Len(a, b)); }
  Value Mad(const Value& a, const Value& b, const Value& c) {
    return Map(IrOp::kMad, {&a, &b, &c}, std::max(Len(a, b), c.size()));
  }
  Value Min(const Value& a, const Value& b) { return Map(IrOp::kMin, {&a, &b}, Len(a, b)); }
  Value Max(const Value& a, const Value& b) { return Map(IrOp::kMax, {&a, &b}, Len(a, b)); }
  Value Frc(const Value& a) { return Map(IrOp::kFrc, {&a}, a.size()); }
  Value Sat(const Value& a) { return Map(IrOp::kMov, {&a}, a.size(), true); }
  Value Neg(const Value& a);
  Value Abs(const Value& a) { return Max(a, Neg(a)); }
  Value Floor(const Value& a) { return Sub(a, Frc(a)); }
  Value Trunc(const Value& a);
  // c >= 0 ? a : b, component-wise.
  Value SelectGe(const Value& c, const Value& a, const Value& b);
  // cond (0 or 1) ? a : b, for values of any type.
  Value Select(const Value& cond, const Value& a, const Value& b);
  // 1 or 0; pixel programs have no slt/sge, so they compare through cmp.
  Value Less(const Value& a, const Value& b);
  Value GreaterEq(const Value& a, const Value& b);
  Value Equal(const Value& a, const Value& b);
  Value NotEqual(const Value& a, const Value& b);
  Value Not(const Value& a);
  Value ToBool(const Value& a);
  Value Dot(const Value& a, const Value& b);
  Value Rcp(const Value& a) { return Scalar(IrOp::kRcp, a); }
  Value Sqrt(const Value& a);
  Value Div(const Value& a, const Value& b);
  Value Lit(float v, size_t n = 1) { return Value(n, Slot::Lit(v)); }
  static size_t Len(const Value& a, const Value& b) { return std::max(a.size(), b.size()); }

  Slot Active();
  void Error(SourceLocation loc, std::string message);

 private:
  const CheckResult& checked_;
  const EntryAnalysis& entry_;
  LowerOptions options_;
  DiagnosticSink& sink_;
  ir::Builder b_;
  EnvMap env_;
  std::vector<Slot> conds_;
  std::vector<FrameState*> frames_;
  size_t budget_hit_ = 0;
  uint32_t work_ = 0;
  int branch_depth_ = 0;
  std::vector<const Stmt*> kept_loops_;  // loops that would not unroll: not tried again
  bool failed_ = false;
  int depth_ = 0;
};

}  // namespace cg::compiler
