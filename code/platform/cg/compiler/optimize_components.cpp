// Components nobody reads, and the literal registers that the remaining reads need.
#include <vector>

#include "cg/compiler/ir_builder.h"
#include "cg/compiler/optimize_impl.h"

namespace cg::compiler {

using namespace ir;

namespace {

// Operations whose written components can be chosen freely: every component its own result,
// or one result in all of them.
bool Trimmable(IrOp op) {
  switch (op) {
    case IrOp::kMov: case IrOp::kAdd: case IrOp::kMul: case IrOp::kMad: case IrOp::kMin:
    case IrOp::kMax: case IrOp::kSlt: case IrOp::kSge: case IrOp::kCmp: case IrOp::kLrp:
    case IrOp::kFrc: case IrOp::kDsx: case IrOp::kDsy:
    case IrOp::kDp3: case IrOp::kDp4: case IrOp::kDp2Add: case IrOp::kRcp: case IrOp::kRsq:
    case IrOp::kExp: case IrOp::kLog: case IrOp::kPow:
      return true;
    default: return false;
  }
}

}  // namespace

void TrimDeadComponents(IrProgram& p, Uses& u) {
  // Backwards: every reader of a value that is not carried comes after its writers, so each
  // writer sees the reads that are left once the readers have been trimmed.
  std::vector<uint8_t>& read = u.flags;
  read.assign(p.values.size(), 0);
  bool dropped = false;
  for (size_t n = p.code.size(); n-- > 0;) {
    Inst& inst = p.code[n];
    if (IsArithmetic(inst.op) && inst.dst != kNoValue && Trimmable(inst.op) && !p.values[inst.dst].carried) {
      inst.mask &= read[inst.dst];
      if (inst.mask == 0) {
        dropped = true;
        continue;
      }
    }
    for (int s = 0; s < inst.src_count; ++s) {
      const Operand& o = inst.src[s];
      if (o.address != kNoValue) read[o.address] |= static_cast<uint8_t>(1 << o.address_comp);
      if (o.kind != OperandKind::kValue) continue;
      const uint8_t positions = SourceReadMask(inst.op, s, inst.mask);
      for (int pos = 0; pos < 4; ++pos)
        if (positions & (1 << pos)) read[o.index] |= static_cast<uint8_t>(1 << o.Component(pos));
    }
  }
  if (!dropped) return;
  std::erase_if(p.code, [](const Inst& inst) { return IsArithmetic(inst.op) && inst.dst != kNoValue && inst.mask == 0; });
}

void PackLiterals(IrProgram& p) {
  std::vector<std::array<float, 4>> old;
  old.swap(p.literals);
  p.literal_used.clear();
  for (Inst& inst : p.code) {
    for (int s = 0; s < inst.src_count; ++s) {
      Operand& o = inst.src[s];
      if (o.kind != OperandKind::kLiteral || o.index >= old.size()) continue;
      float values[4];
      for (int pos = 0; pos < 4; ++pos) values[pos] = old[o.index][o.Component(pos)];
      Modifier modifier = o.modifier;
      // -k is read as k through the negation where the instruction takes source modifiers,
      // so that k and -k share a component.
      bool negative = true;
      for (float v : values) negative &= v < 0.0f;
      const bool modifiable = (IsArithmetic(inst.op) && !IsTexture(inst.op)) || inst.op == IrOp::kOutput;
      if (negative && modifiable) {
        for (float& v : values) v = -v;
        if (modifier == Modifier::kNone) modifier = Modifier::kNeg;
        else if (modifier == Modifier::kNeg) modifier = Modifier::kNone;
      }
      o = LiteralOperand(p, values, 4);
      o.modifier = modifier;
    }
  }
}

}  // namespace cg::compiler
