#include "cg/compiler/optimize.h"

#include <vector>

#include "cg/compiler/optimize_impl.h"

namespace cg::compiler {

using namespace ir;

uint8_t ComposeSwizzles(uint8_t outer, uint8_t inner) {
  uint8_t out = 0;
  for (int i = 0; i < 4; ++i) {
    const int c = (outer >> (2 * i)) & 3;
    out |= static_cast<uint8_t>(((inner >> (2 * c)) & 3) << (2 * i));
  }
  return out;
}

Modifier CombineModifiers(Modifier outer, Modifier inner) {
  if (inner == Modifier::kNone) return outer;
  if (outer == Modifier::kNone) return inner;
  if (outer == Modifier::kNeg && inner == Modifier::kNeg) return Modifier::kNone;
  if (outer == Modifier::kNeg && inner == Modifier::kAbs) return Modifier::kAbsNeg;
  if (outer == Modifier::kNeg && inner == Modifier::kAbsNeg) return Modifier::kAbs;
  return outer;  // |..| of something already |..| or -|..|: abs wins
}

void CountUses(const IrProgram& p, Uses& u) {
  u.count.assign(p.values.size(), 0);
  u.defs.assign(p.values.size(), 0);
  u.def.assign(p.values.size(), kNoValue);
  for (uint32_t n = 0; n < p.code.size(); ++n) {
    const Inst& inst = p.code[n];
    for (int s = 0; s < inst.src_count; ++s) {
      if (inst.src[s].kind == OperandKind::kValue) ++u.count[inst.src[s].index];
      if (inst.src[s].address != kNoValue) ++u.count[inst.src[s].address];
    }
    if (IsArithmetic(inst.op) && inst.dst != kNoValue) {
      ++u.defs[inst.dst];
      const uint8_t full = static_cast<uint8_t>((1 << p.values[inst.dst].width) - 1);
      if (inst.mask == full) u.def[inst.dst] = n;
    }
  }
  for (size_t v = 0; v < p.values.size(); ++v)
    if (u.defs[v] != 1 || p.values[v].carried) u.def[v] = kNoValue;
}

namespace {

// Reads of a value that one full move made are reads of the move's source.
void PropagateCopies(IrProgram& p, const Uses& u) {
  for (Inst& inst : p.code) {
    for (int s = 0; s < inst.src_count; ++s) {
      Operand& o = inst.src[s];
      for (int hops = 0; hops < 8 && o.kind == OperandKind::kValue; ++hops) {
        const uint32_t d = u.def[o.index];
        if (d == kNoValue) break;
        const Inst& mov = p.code[d];
        if (mov.op != IrOp::kMov || mov.saturate) break;
        const Operand& from = mov.src[0];
        if (from.kind == OperandKind::kValue && p.values[from.index].carried) break;
        if (from.kind == OperandKind::kSampler) break;
        if (from.address != kNoValue && p.values[from.address].carried) break;
        // -|x| cannot be negated again into a plain modifier chain safely beyond Combine.
        if (o.modifier != Modifier::kNone && from.modifier != Modifier::kNone &&
            !(o.modifier == Modifier::kNeg))
          break;
        Operand next = from;
        next.swizzle = ComposeSwizzles(o.swizzle, from.swizzle);
        next.modifier = CombineModifiers(o.modifier, from.modifier);
        o = next;
      }
    }
  }
}

// v = mul a, b; w = add v, c  ->  w = mad a, b, c (v read nowhere else).
void FuseMad(IrProgram& p, const Uses& u) {
  for (Inst& inst : p.code) {
    if (inst.op != IrOp::kAdd) continue;
    for (int s = 0; s < 2; ++s) {
      const Operand& o = inst.src[s];
      if (o.kind != OperandKind::kValue || u.count[o.index] != 1) continue;
      const uint32_t d = u.def[o.index];
      if (d == kNoValue) continue;
      Inst& mul = p.code[d];
      if (mul.op != IrOp::kMul || mul.saturate) continue;
      if (o.modifier != Modifier::kNone && o.modifier != Modifier::kNeg) continue;
      bool carried = false;
      for (int k = 0; k < 2; ++k)
        carried |= mul.src[k].kind == OperandKind::kValue && p.values[mul.src[k].index].carried;
      if (carried) continue;
      {
        // The fused instruction may read through one address register only.
        uint32_t address = kNoValue;
        uint8_t comp = 0;
        bool clash = false;
        for (const Operand* x : {&mul.src[0], &mul.src[1], &inst.src[1 - s]}) {
          if (x->address == kNoValue) continue;
          if (address != kNoValue && (x->address != address || x->address_comp != comp)) clash = true;
          address = x->address;
          comp = x->address_comp;
        }
        if (clash) continue;
      }
      Operand a = mul.src[0], b = mul.src[1];
      a.swizzle = ComposeSwizzles(o.swizzle, a.swizzle);
      b.swizzle = ComposeSwizzles(o.swizzle, b.swizzle);
      if (o.modifier == Modifier::kNeg) a.modifier = CombineModifiers(Modifier::kNeg, a.modifier);
      const Operand c = inst.src[1 - s];
      inst.op = IrOp::kMad;
      inst.src_count = 3;
      inst.src[0] = a;
      inst.src[1] = b;
      inst.src[2] = c;
      mul.op = IrOp::kMov;  // now unread: dead code removes it
      mul.src_count = 1;
      break;
    }
  }
}

// v = op ...; w = mov_sat v  ->  w = op_sat ... (v read nowhere else).
void FoldSaturate(IrProgram& p, Uses& u) {
  CountUses(p, u);
  for (Inst& inst : p.code) {
    if (inst.op != IrOp::kMov || !inst.saturate) continue;
    const Operand& o = inst.src[0];
    if (o.kind != OperandKind::kValue || o.modifier != Modifier::kNone || u.count[o.index] != 1) continue;
    bool identity = true;
    for (int c = 0; c < 4; ++c)
      if (inst.mask & (1 << c)) identity &= o.Component(c) == c;
    if (!identity) continue;
    const uint32_t d = u.def[o.index];
    if (d == kNoValue) continue;
    Inst& def = p.code[d];
    if (!IsArithmetic(def.op) || def.op == IrOp::kSinCos || def.mask != inst.mask) continue;
    if (p.values[inst.dst].carried) continue;
    def.saturate = true;
    def.dst = inst.dst;
    inst.op = IrOp::kRep;  // marker: removed below
    inst.src_count = 0;
  }
  std::erase_if(p.code, [](const Inst& inst) { return inst.op == IrOp::kRep && inst.dst != kNoValue; });
}

bool Replicates(IrOp op) {
  switch (op) {
    case IrOp::kDp3: case IrOp::kDp4: case IrOp::kDp2Add: case IrOp::kRcp: case IrOp::kRsq: case IrOp::kExp:
    case IrOp::kLog: case IrOp::kPow:
      return true;
    default: return false;
  }
}

bool Componentwise(IrOp op) {
  switch (op) {
    case IrOp::kMov: case IrOp::kAdd: case IrOp::kMul: case IrOp::kMad: case IrOp::kMin:
    case IrOp::kMax: case IrOp::kSlt: case IrOp::kSge: case IrOp::kCmp: case IrOp::kLrp:
    case IrOp::kFrc: case IrOp::kDsx: case IrOp::kDsy:
      return true;
    default: return false;
  }
}

// Makes `def` compute, in the components of `mask`, what a reader of its value through `o`
// sees there: every component holds the result already, or the sources move with their
// components. False when that cannot be done.
bool ComputeThrough(Inst& def, const Operand& o, uint8_t mask, int width) {
  if (Replicates(def.op)) return true;
  if (!Componentwise(def.op)) return false;
  std::array<Operand, 4> src = def.src;
  for (int s = 0; s < def.src_count; ++s) {
    uint8_t sw = src[s].swizzle;
    for (int pos = 0; pos < 4; ++pos) {
      if (!(mask & (1 << pos))) continue;
      const int k = o.Component(pos);
      if (k >= width) return false;
      const uint8_t c = def.src[s].Component(k);
      sw = static_cast<uint8_t>((sw & ~(3 << (2 * pos))) | (c << (2 * pos)));
    }
    src[s].swizzle = sw;
  }
  def.src = src;
  return true;
}

// v = op ...; w.mask = mov v.swizzle  ->  w.mask = op ... (v read nowhere else): the
// instruction writes its components straight into the value that gathers them. An output
// that reads such a value through a swizzle gets the value in its own order instead, so that
// code generation writes it straight into the output register.
void MergeWriteMasks(IrProgram& p, Uses& u) {
  CountUses(p, u);
  for (Inst& mov : p.code) {
    const bool output = mov.op == IrOp::kOutput;
    if (!(mov.op == IrOp::kMov && mov.dst != kNoValue) && !output) continue;
    if (mov.saturate) continue;
    const Operand& o = mov.src[0];
    if (o.kind != OperandKind::kValue || o.modifier != Modifier::kNone || o.address != kNoValue) continue;
    if (u.count[o.index] != 1 || p.values[o.index].carried) continue;
    if (!output && p.values[mov.dst].carried) continue;
    const uint32_t d = u.def[o.index];
    if (d == kNoValue) continue;
    Inst& def = p.code[d];
    const int width = p.values[o.index].width;
    if (output) {
      bool identity = true;
      for (int c = 0; c < 4; ++c)
        if (mov.mask & (1 << c)) identity &= o.Component(c) == c;
      if (identity || !ComputeThrough(def, o, mov.mask, width)) continue;
      // The value is the output's alone now: wide enough for every component it writes.
      if ((mov.mask >> width) != 0) p.values[o.index].width = 4;
      def.mask = mov.mask;
      mov.src[0].swizzle = 0xE4;
      continue;
    }
    if (!ComputeThrough(def, o, mov.mask, width)) continue;
    def.dst = mov.dst;
    def.mask = mov.mask;
    mov.op = IrOp::kRep;  // marker: removed below
    mov.src_count = 0;
  }
  std::erase_if(p.code, [](const Inst& inst) { return inst.op == IrOp::kRep && inst.dst != kNoValue; });
}

// max(x, -x) is |x|: a move with the abs modifier, which copy propagation folds into the reader.
void FindAbs(IrProgram& p) {
  for (Inst& inst : p.code) {
    if (inst.op != IrOp::kMax) continue;
    Operand a = inst.src[0], b = inst.src[1];
    const bool negated = (a.modifier == Modifier::kNone && b.modifier == Modifier::kNeg) ||
                         (a.modifier == Modifier::kNeg && b.modifier == Modifier::kNone);
    a.modifier = b.modifier = Modifier::kNone;
    if (!negated || !(a == b)) continue;
    inst.op = IrOp::kMov;
    inst.src_count = 1;
    inst.src[0] = a;
    inst.src[0].modifier = Modifier::kAbs;
  }
}

void RemoveDeadCode(IrProgram& p, Uses& u) {
  std::vector<uint8_t>& live = u.flags;
  live.resize(p.values.size());
  for (size_t v = 0; v < p.values.size(); ++v) live[v] = p.values[v].carried;
  bool dropped = false;
  for (size_t n = p.code.size(); n-- > 0;) {
    Inst& inst = p.code[n];
    bool needed = !IsArithmetic(inst.op) || (inst.dst != kNoValue && live[inst.dst]);
    if (!needed) {
      inst.mask = 0;  // marker: removed below
      dropped = true;
      continue;
    }
    for (int s = 0; s < inst.src_count; ++s) {
      if (inst.src[s].kind == OperandKind::kValue) live[inst.src[s].index] = 1;
      if (inst.src[s].address != kNoValue) live[inst.src[s].address] = 1;
    }
  }
  if (dropped)
    std::erase_if(p.code, [](const Inst& inst) { return IsArithmetic(inst.op) && inst.mask == 0; });
  // A loop left with nothing in it goes too.
  for (bool changed = true; changed;) {
    changed = false;
    for (size_t n = 0; n + 1 < p.code.size(); ++n) {
      const IrOp a = p.code[n].op, b = p.code[n + 1].op;
      if ((a == IrOp::kRep && b == IrOp::kEndRep) || (a == IrOp::kIf && b == IrOp::kEndIf)) {
        p.code.erase(p.code.begin() + static_cast<std::ptrdiff_t>(n), p.code.begin() + static_cast<std::ptrdiff_t>(n) + 2);
        changed = true;
        break;
      }
    }
  }
}

}  // namespace

void Optimize(IrProgram& program) {
  Uses u;
  FindAbs(program);
  // Passes between one count and the next leave every instruction where it was; what they
  // make dead still reads its sources until dead code goes, so the counts of live reads hold.
  CountUses(program, u);
  FoldReciprocalPairs(program, u);
  PropagateCopies(program, u);
  RemoveDeadCode(program, u);
  CountUses(program, u);
  bool moves = FoldConstantProducts(program, u);
  FuseMad(program, u);
  FormDp2Add(program, u);
  FoldClampToSaturate(program, u);
  RemoveDeadCode(program, u);
  moves |= FoldAffineChains(program, u);
  RemoveDeadCode(program, u);
  if (moves) {
    CountUses(program, u);
    PropagateCopies(program, u);
    RemoveDeadCode(program, u);
  }
  FoldSaturate(program, u);
  MergeWriteMasks(program, u);
  RemoveDeadCode(program, u);
  TrimDeadComponents(program, u);
  PackLiterals(program);
}

}  // namespace cg::compiler
