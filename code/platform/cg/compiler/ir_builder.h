// Building IR while lowering: values as lists of component slots, with the cheap
// optimisations done as instructions are made.
//
// Contract: a Slot names one scalar: a literal, or one component of a value, uniform, input or
// sampler, possibly negated. Lowering keeps every expression as slots, so swizzles, member
// selection, constructors, copies and negation cost no instruction. Builder::Op makes one
// instruction from operands given as slots: it folds constants (every source literal), applies
// algebraic identities (x*1, x+0, x*0, lrp/cmp with a known selector), reuses an identical
// earlier instruction (common subexpressions; ClearCse at loop boundaries and on rollback),
// and gathers operands that come from several registers into one value with masked moves
// (write-mask merging). Literal components are packed into shared literal registers.
#pragma once

#include <cstdint>
#include <unordered_map>
#include <vector>

#include "cg/compiler/ir.h"

namespace cg::compiler::ir {

struct Slot {
  OperandKind kind = OperandKind::kLiteral;
  uint8_t comp = 0;
  bool neg = false;
  uint16_t offset = 0;
  uint32_t index = 0;
  float value = 0.0f;  // literals
  uint32_t address = kNoValue;  // kUniform: the value holding the run-time register offset
  uint8_t address_comp = 0;

  static Slot Lit(float v) {
    Slot s;
    s.value = v;
    return s;
  }
  static Slot Of(OperandKind kind, uint32_t index, uint16_t offset, uint8_t comp) {
    Slot s;
    s.kind = kind;
    s.index = index;
    s.offset = offset;
    s.comp = comp;
    return s;
  }
  bool IsLit() const { return kind == OperandKind::kLiteral; }
  // Same register (all but the component).
  bool SameRegister(const Slot& o) const {
    return kind == o.kind && index == o.index && offset == o.offset && neg == o.neg &&
           address == o.address && address_comp == o.address_comp;
  }
  bool IsLit(float v) const { return IsLit() && value == v; }
  Slot Negated() const {
    Slot s = *this;
    if (s.IsLit()) s.value = -s.value;
    else s.neg = !s.neg;
    return s;
  }
  bool SameAs(const Slot& o) const {
    if (kind != o.kind) return false;
    if (IsLit()) return value == o.value;
    return index == o.index && offset == o.offset && comp == o.comp && neg == o.neg &&
           address == o.address && address_comp == o.address_comp;
  }
};

// Up to four slots: one operand or one result.
struct Vec {
  // Left uninitialised: only the first n slots are ever read.
  alignas(Slot) unsigned char storage[sizeof(Slot) * 4];
  uint8_t n = 0;

  Vec() = default;
  explicit Vec(int count) : n(static_cast<uint8_t>(count)) {}
  static Vec Splat(Slot slot, int count) {
    Vec v(count);
    for (int i = 0; i < count; ++i) v[i] = slot;
    return v;
  }
  Slot& operator[](int i) { return reinterpret_cast<Slot*>(storage)[i]; }
  const Slot& operator[](int i) const { return reinterpret_cast<const Slot*>(storage)[i]; }
  bool AllLit() const {
    for (int i = 0; i < n; ++i)
      if (!(*this)[i].IsLit()) return false;
    return true;
  }
  bool AllLit(float v) const {
    for (int i = 0; i < n; ++i)
      if (!(*this)[i].IsLit(v)) return false;
    return true;
  }
};

class Builder {
 public:
  explicit Builder(IrProgram& program) : program_(program) {
    program_.code.reserve(64);
    program_.values.reserve(64);
    program_.literals.reserve(16);
    program_.literal_used.reserve(16);
    cse_.assign(128, 0);
  }

  uint32_t NewValue(int width, bool carried = false);
  // The slots of value `v`, components 0..width-1.
  static Vec ValueSlots(uint32_t v, int width);

  // The operand that reads `v` (1-4 slots; shorter operands replicate their last slot).
  Operand Use(const Vec& v);
  // `v` copied into one fresh value (so that it no longer reads `v`'s registers).
  Vec Gather(const Vec& v);

  // One instruction (or none, when folded or reused). Component-wise operations take
  // sources of `width` slots (a source of one slot is replicated); rcp, rsq, exp, log, pow,
  // dp3 and dp4 give one slot; sincos gives (cos, sin); crs and nrm three; textures four.
  Vec Op(IrOp op, int width, std::initializer_list<Vec> sources, bool saturate = false);
  Vec Op(IrOp op, int width, const Vec* const* sources, int count, bool saturate = false);

  // Instructions with effects.
  void Output(uint32_t output, uint16_t offset, const Vec& value);
  void Texkill(const Vec& value);
  void If(Slot condition);
  void Else() { Raw(IrOp::kElse, {}); }
  void EndIf() { Raw(IrOp::kEndIf, {}); }
  void Rep() { Raw(IrOp::kRep, {}); }
  void EndRep() { Raw(IrOp::kEndRep, {}); }
  void Break(bool when_nonzero, Slot condition);
  // value <- v, for a carried value (the write at the end of a loop body).
  void Assign(uint32_t value, const Vec& v);

  void ClearCse() {
    if (cse_count_) std::fill(cse_.begin(), cse_.end(), 0u);
    cse_count_ = 0;
    gathers_.clear();
  }
  void SetLocation(uint32_t file, uint32_t line, uint32_t column) {
    file_ = file;
    line_ = line;
    column_ = column;
  }
  size_t CodeSize() const { return program_.code.size(); }
  size_t ValueCount() const { return program_.values.size(); }
  struct Mark {
    size_t code_size = 0;
    size_t value_count = 0;
    std::vector<std::array<float, 4>> literals;
    std::vector<uint8_t> literal_used;
  };
  Mark Snapshot() const {
    return Mark{program_.code.size(), program_.values.size(), program_.literals, program_.literal_used};
  }
  // Drops every instruction, value and literal made since the mark.
  void Rollback(Mark mark);

  IrProgram& program() { return program_; }

 private:
  struct Key {
    IrOp op;
    uint8_t mask;
    bool saturate;
    std::array<Operand, 4> src;
    uint8_t count = 4;  // sources in use (the others are left empty); only these are hashed
    friend bool operator==(const Key&, const Key&) = default;
  };
  struct KeyHash {
    size_t operator()(const Key& k) const;
  };

  void Raw(IrOp op, std::initializer_list<Operand> sources, uint32_t dst = kNoValue,
           uint8_t mask = 0xF, bool saturate = false);
  bool Fold(IrOp op, int width, const Vec* sources, int count, Vec* result) const;

  struct GatherKey {
    uint8_t n = 0;
    std::array<Slot, 4> s{};
    bool operator==(const GatherKey& o) const {
      if (n != o.n) return false;
      for (int i = 0; i < n; ++i)
        if (s[i].kind != o.s[i].kind || !s[i].SameAs(o.s[i])) return false;
      return true;
    }
  };
  struct GatherHash {
    size_t operator()(const GatherKey& k) const;
  };

  // The instruction that computed a key, or kNoValue; `cse_` is an open-addressed table of
  // instruction indices plus one.
  uint32_t FindCse(const Key& key, size_t hash) const;
  void InsertCse(size_t hash, uint32_t inst);

  IrProgram& program_;
  std::vector<uint32_t> cse_;
  uint32_t cse_count_ = 0;
  std::unordered_map<GatherKey, uint32_t, GatherHash> gathers_;
  uint32_t file_ = 0, line_ = 0, column_ = 0;
};

// The result width of an operation as Builder::Op makes it.
int ResultWidth(IrOp op, int width);

// An operand reading `values` (1-4, shorter operands replicate the last) from the program's
// literal registers: a register that holds them all, or that can take the missing ones, or a
// new one.
Operand LiteralOperand(IrProgram& program, const float* values, int count);

}  // namespace cg::compiler::ir
