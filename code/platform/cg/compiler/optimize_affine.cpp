// Chains of scales and offsets by constants taken as one: Cg reassociates floating point
// (fast math), so (x + k1) * k2 + k3 is x * k2 + (k1 * k2 + k3), to within a rounding of each
// step. Values whose arithmetic must stay exact (integers, truth values) and values that a
// comparison, a fraction or an address reads keep the order the source wrote.
#include <cmath>

#include "cg/compiler/ir_builder.h"
#include "cg/compiler/optimize_impl.h"

namespace cg::compiler {

using namespace ir;

namespace {

// x * scale + offset in each position of an instruction: x is the one source that is not a
// literal, with its own swizzle and modifier.
struct Affine {
  Operand x;
  float scale[4] = {1, 1, 1, 1};
  float offset[4] = {0, 0, 0, 0};
};

bool IsLiteral(const Operand& o) { return o.kind == OperandKind::kLiteral; }

// Offsets whose products and sums stay far from overflow.
bool ModerateOffset(float k) { return std::fabs(k) <= 0x1p64f; }

bool AsAffine(const IrProgram& p, const Inst& inst, Affine* a) {
  int x = -1;
  switch (inst.op) {
    case IrOp::kMul: case IrOp::kAdd:
      if (IsLiteral(inst.src[0]) == IsLiteral(inst.src[1])) return false;
      x = IsLiteral(inst.src[0]) ? 1 : 0;
      break;
    case IrOp::kMad:
      if (!IsLiteral(inst.src[2]) || IsLiteral(inst.src[0]) == IsLiteral(inst.src[1])) return false;
      x = IsLiteral(inst.src[0]) ? 1 : 0;
      break;
    default: return false;
  }
  a->x = inst.src[x];
  if (a->x.kind == OperandKind::kSampler || Carried(p, a->x)) return false;
  const Operand& k = inst.src[1 - x];
  for (int pos = 0; pos < 4; ++pos) {
    a->scale[pos] = inst.op == IrOp::kAdd ? 1.0f : LiteralAt(p, k, pos);
    a->offset[pos] = inst.op == IrOp::kAdd ? LiteralAt(p, k, pos)
                     : inst.op == IrOp::kMad ? LiteralAt(p, inst.src[2], pos)
                                             : 0.0f;
    if (!ModerateFactor(a->scale[pos]) || !ModerateOffset(a->offset[pos])) return false;
  }
  return true;
}

// Positions the instruction does not write take the first written one's constants, so that
// the literals pack as if the instruction wrote only its own.
void FillUnwritten(uint8_t mask, float* values) {
  const int first = FirstComponent(mask);
  for (int pos = 0; pos < 4; ++pos)
    if (!(mask & (1 << pos))) values[pos] = values[first];
}

bool AllEqual(uint8_t mask, const float* values, float v) {
  for (int pos = 0; pos < 4; ++pos)
    if ((mask & (1 << pos)) && !(values[pos] == v)) return false;
  return true;
}

bool Uniform(uint8_t mask, const float* values) { return AllEqual(mask, values, values[FirstComponent(mask)]); }

bool Finite(const float* values) {
  for (int pos = 0; pos < 4; ++pos)
    if (!std::isfinite(values[pos])) return false;
  return true;
}

// `inst` becomes x * scale + offset, as the cheapest instruction that computes it.
bool Emit(IrProgram& p, Inst& inst, const Operand& x, float* scale, float* offset) {
  FillUnwritten(inst.mask, scale);
  FillUnwritten(inst.mask, offset);
  const bool ones = AllEqual(inst.mask, scale, 1.0f);
  const bool zeros = AllEqual(inst.mask, offset, 0.0f);
  inst.src = {};
  inst.src[0] = x;
  if (ones && zeros) {
    inst.op = IrOp::kMov;
    inst.src_count = 1;
    return true;
  }
  if (ones) {
    inst.op = IrOp::kAdd;
    inst.src_count = 2;
    inst.src[1] = LiteralOperand(p, offset, 4);
  } else if (zeros) {
    inst.op = IrOp::kMul;
    inst.src_count = 2;
    inst.src[1] = LiteralOperand(p, scale, 4);
  } else {
    inst.op = IrOp::kMad;
    inst.src_count = 3;
    inst.src[1] = LiteralOperand(p, scale, 4);
    inst.src[2] = LiteralOperand(p, offset, 4);
  }
  return false;
}

class Folder {
 public:
  Folder(IrProgram& p, const Uses& u, std::vector<uint8_t>& ordered) : p_(p), u_(u), ordered_(ordered) {}

  // Marks the values whose order of operations must stay: exact ones, and those read by a
  // comparison, a fraction, a branch or as an address, through the scales and offsets that
  // make them.
  void MarkOrdered() {
    ordered_.assign(p_.values.size(), 0);
    reader_.assign(p_.values.size(), kNoValue);
    for (size_t v = 0; v < p_.values.size(); ++v) ordered_[v] = p_.values[v].exact;
    for (uint32_t n = 0; n < p_.code.size(); ++n) {
      const Inst& inst = p_.code[n];
      for (int s = 0; s < inst.src_count; ++s) {
        const Operand& o = inst.src[s];
        if (o.address != kNoValue) ordered_[o.address] = 1;
        if (o.kind != OperandKind::kValue) continue;
        reader_[o.index] = n;
        switch (inst.op) {
          case IrOp::kSlt: case IrOp::kSge: case IrOp::kFrc: case IrOp::kBreakZero:
          case IrOp::kBreakNonZero: case IrOp::kIf: case IrOp::kTexkill:
            ordered_[o.index] = 1;
            break;
          case IrOp::kCmp:
            if (s == 0) ordered_[o.index] = 1;
            break;
          default: break;
        }
      }
    }
    // And the scales and offsets that lead to those, which a fold would reorder.
    for (size_t n = p_.code.size(); n-- > 0;) {
      const Inst& inst = p_.code[n];
      if (inst.dst == kNoValue || !ordered_[inst.dst]) continue;
      if (inst.op != IrOp::kAdd && inst.op != IrOp::kMul && inst.op != IrOp::kMad && inst.op != IrOp::kLrp &&
          inst.op != IrOp::kMov)
        continue;
      for (int s = 0; s < inst.src_count; ++s)
        if (inst.src[s].kind == OperandKind::kValue) ordered_[inst.src[s].index] = 1;
    }
  }

  // The single-use, unsaturated producer of `o`, where one may be folded into its reader.
  Inst* Producer(const Operand& o) {
    if (o.kind != OperandKind::kValue || o.address != kNoValue) return nullptr;
    if (o.modifier != Modifier::kNone && o.modifier != Modifier::kNeg) return nullptr;
    if (o.index >= u_.count.size() || u_.count[o.index] != 1 || ordered_[o.index]) return nullptr;
    const uint32_t d = u_.def[o.index];
    if (d == kNoValue || p_.code[d].saturate) return nullptr;
    return &p_.code[d];
  }

  // Returns true when an instruction came to a move.
  bool Run() {
    bool moves = false;
    for (Inst& inst : p_.code) {
      if (inst.dst == kNoValue || p_.values[inst.dst].carried || ordered_[inst.dst]) continue;
      // Each fold leaves the producer unread: the chain before it is folded already, but a
      // fold may bring the next producer within reach.
      for (int round = 0; round < 4; ++round) {
        if (FoldIntoAddend(inst, &moves)) continue;
        Affine top;
        if (!AsAffine(p_, inst, &top)) break;
        if (FoldAffine(inst, top, &moves) || FoldOffset(inst, top) || FoldBlend(inst, top, &moves) ||
            FoldProduct(inst, top, &moves))
          continue;
        break;
      }
    }
    return moves;
  }

 private:
  // Whether the one reader of inst's value scales or offsets it further, and so would take
  // inst into itself.
  bool ChainGoesOn(const Inst& inst) const {
    const uint32_t v = inst.dst;
    if (inst.saturate || u_.count[v] != 1 || ordered_[v] || reader_[v] == kNoValue) return false;
    const Inst& next = p_.code[reader_[v]];
    Affine a;
    if (next.dst == kNoValue || p_.values[next.dst].carried || ordered_[next.dst]) return false;
    return AsAffine(p_, next, &a) && a.x.kind == OperandKind::kValue && a.x.index == v &&
           a.x.address == kNoValue && (a.x.modifier == Modifier::kNone || a.x.modifier == Modifier::kNeg);
  }

  // (x * s1 + o1) * s2 + o2 as x * (s1 s2) + (o1 s2 + o2).
  bool FoldAffine(Inst& inst, const Affine& top, bool* moves) {
    const Inst* def = Producer(top.x);
    Affine inner;
    if (!def || !AsAffine(p_, *def, &inner)) return false;
    const double sign = top.x.modifier == Modifier::kNeg ? -1.0 : 1.0;
    float scale[4], offset[4];
    for (int pos = 0; pos < 4; ++pos) {
      const int c = top.x.Component(pos);
      const double s2 = sign * top.scale[pos];
      scale[pos] = static_cast<float>(inner.scale[c] * s2);
      offset[pos] = static_cast<float>(inner.offset[c] * s2 + top.offset[pos]);
    }
    if (!Finite(scale) || !Finite(offset)) return false;
    Operand x = inner.x;
    x.swizzle = ComposeSwizzles(top.x.swizzle, inner.x.swizzle);
    *moves |= Emit(p_, inst, x, scale, offset);
    return true;
  }

  // (x * s + o) * k + z with z = w * s2 + o2 read only there: x * (s k) + z', z' = w * s2 +
  // (o2 + o k); the scaled value's offset goes into the addend's.
  bool FoldIntoAddend(Inst& inst, bool* moves) {
    if (inst.op != IrOp::kMad || IsLiteral(inst.src[0]) == IsLiteral(inst.src[1]) || IsLiteral(inst.src[2]))
      return false;
    const int at = IsLiteral(inst.src[0]) ? 1 : 0;
    const Operand v = inst.src[at];
    const Operand k = inst.src[1 - at];
    const Operand& z = inst.src[2];
    const Inst* scaled = Producer(v);
    Inst* addend = Producer(z);
    Affine inner, outer;
    if (!scaled || !addend || scaled == addend || !AsAffine(p_, *scaled, &inner) || !AsAffine(p_, *addend, &outer))
      return false;
    const double vsign = v.modifier == Modifier::kNeg ? -1.0 : 1.0;
    const double zsign = z.modifier == Modifier::kNeg ? -1.0 : 1.0;
    float scale[4];
    float offset[4];
    bool moved[4] = {};
    for (int c = 0; c < 4; ++c) offset[c] = outer.offset[c];
    for (int pos = 0; pos < 4; ++pos) {
      const double kk = vsign * LiteralAt(p_, k, pos);
      const int c = v.Component(pos);
      scale[pos] = static_cast<float>(inner.scale[c] * kk);
      // What the addend's component gains, before z's own negation.
      const float more = static_cast<float>(outer.offset[z.Component(pos)] + zsign * inner.offset[c] * kk);
      if (!(inst.mask & (1 << pos))) continue;
      if (!ModerateFactor(static_cast<float>(kk))) return false;
      const int cz = z.Component(pos);
      if (moved[cz] && !(offset[cz] == more)) return false;  // one component, two offsets
      offset[cz] = more;
      moved[cz] = true;
    }
    FillUnwritten(inst.mask, scale);
    if (!Finite(scale) || !Finite(offset)) return false;
    for (int pos = 0; pos < 4; ++pos)
      if (!ModerateFactor(scale[pos])) return false;
    float outer_scale[4];
    for (int c = 0; c < 4; ++c) outer_scale[c] = outer.scale[c];
    *moves |= Emit(p_, *addend, outer.x, outer_scale, offset);
    Operand x = inner.x;
    x.swizzle = ComposeSwizzles(v.swizzle, inner.x.swizzle);
    inst.src[0] = x;
    inst.src[1] = LiteralOperand(p_, scale, 4);
    return true;
  }

  // (x * y + k1) + k2 as x * y + (k1 + k2): an offset into the mad before it.
  bool FoldOffset(Inst& inst, const Affine& top) {
    if (!AllEqual(inst.mask, top.scale, 1.0f)) return false;
    const Inst* def = Producer(top.x);
    if (!def || def->op != IrOp::kMad || !IsLiteral(def->src[2])) return false;
    Operand x = def->src[0], y = def->src[1];
    if (IsLiteral(x) || IsLiteral(y) || Carried(p_, x) || Carried(p_, y)) return false;
    const bool negated = top.x.modifier == Modifier::kNeg;
    float offset[4];
    for (int pos = 0; pos < 4; ++pos) {
      const double k1 = LiteralAt(p_, def->src[2], top.x.Component(pos));
      offset[pos] = static_cast<float>((negated ? -k1 : k1) + top.offset[pos]);
    }
    FillUnwritten(inst.mask, offset);
    if (!Finite(offset)) return false;
    x.swizzle = ComposeSwizzles(top.x.swizzle, x.swizzle);
    y.swizzle = ComposeSwizzles(top.x.swizzle, y.swizzle);
    if (negated) x.modifier = CombineModifiers(Modifier::kNeg, x.modifier);
    inst.op = IrOp::kMad;
    inst.src_count = 3;
    inst.src = {};
    inst.src[0] = x;
    inst.src[1] = y;
    inst.src[2] = LiteralOperand(p_, offset, 4);
    return true;
  }

  // lerp(b, a, t) with t known, then scaled and offset: a * (t s) + (b (1 - t) s + o). The
  // blend's instruction computes the bracket, over one component where b is one value; only
  // where that saves work: the bracket is a scalar, or the reader offsets as well as scales.
  bool FoldBlend(Inst& inst, const Affine& top, bool* moves) {
    Inst* def = Producer(top.x);
    if (!def || def->op != IrOp::kLrp || !IsLiteral(def->src[0])) return false;
    if (ChainGoesOn(inst)) return false;  // the blend goes into the chain's last step
    const Operand& a = def->src[1];
    const Operand& b = def->src[2];
    if (IsLiteral(a) || IsLiteral(b) || Carried(p_, a) || Carried(p_, b)) return false;
    const uint8_t mask = inst.mask;
    const double sign = top.x.modifier == Modifier::kNeg ? -1.0 : 1.0;
    float scale_a[4], scale_b[4], offset[4];
    for (int pos = 0; pos < 4; ++pos) {
      const int c = top.x.Component(pos);
      const double t = LiteralAt(p_, def->src[0], c);
      const double s = sign * top.scale[pos];
      scale_a[pos] = static_cast<float>(t * s);
      scale_b[pos] = static_cast<float>((1.0 - t) * s);
      offset[pos] = top.offset[pos];
      if (!std::isfinite(t)) return false;
    }
    FillUnwritten(mask, scale_a);
    FillUnwritten(mask, scale_b);
    FillUnwritten(mask, offset);
    if (!Finite(scale_a) || !Finite(scale_b)) return false;
    for (int pos = 0; pos < 4; ++pos)
      if (!ModerateFactor(scale_a[pos]) || !ModerateFactor(scale_b[pos])) return false;
    // b as the reader sees it, in the reader's positions.
    Operand bb = b;
    bb.swizzle = ComposeSwizzles(top.x.swizzle, b.swizzle);
    Operand aa = a;
    aa.swizzle = ComposeSwizzles(top.x.swizzle, a.swizzle);
    const int first = FirstComponent(mask);
    bool scalar = Uniform(mask, scale_b) && Uniform(mask, offset);
    for (int pos = 0; pos < 4; ++pos)
      if (mask & (1 << pos)) scalar &= bb.Component(pos) == bb.Component(first);
    bool identity = true;
    for (int pos = 0; pos < 4; ++pos)
      if (mask & (1 << pos)) identity &= top.x.Component(pos) == pos && (def->mask & (1 << pos));
    const bool offsets = !AllEqual(mask, offset, 0.0f) && !AllEqual(mask, top.scale, 1.0f);
    if (!scalar && !(identity && offsets)) return false;
    const uint32_t bracket = def->dst;
    Inst& d = *def;
    if (scalar) {
      bb.swizzle = static_cast<uint8_t>(bb.Component(first) * 0x55);
      for (int pos = 0; pos < 4; ++pos) {
        scale_b[pos] = scale_b[first];
        offset[pos] = offset[first];
      }
      d.mask = 1;
      p_.values[bracket].width = 1;
    } else {
      d.mask = mask;
      // The reader's positions are the blend's own here.
      bb = b;
    }
    *moves |= Emit(p_, d, bb, scale_b, offset);
    inst.op = IrOp::kMad;
    inst.src_count = 3;
    inst.src = {};
    inst.src[0] = aa;
    inst.src[1] = LiteralOperand(p_, scale_a, 4);
    inst.src[2].kind = OperandKind::kValue;
    inst.src[2].index = bracket;
    inst.src[2].swizzle = scalar ? 0x00 : 0xE4;
    return true;
  }

  // (x * y) * k + o with one scale k for every component and y = z * s1 + o1 read only
  // there: y takes the scale, and the product the offset: x * (z (s1 k) + o1 k) + o.
  bool FoldProduct(Inst& inst, const Affine& top, bool* moves) {
    const Inst* def = Producer(top.x);
    if (!def || def->op != IrOp::kMul || !Uniform(inst.mask, top.scale)) return false;
    for (int s = 0; s < 2; ++s) {
      const Operand& y = def->src[s];
      const Operand& x = def->src[1 - s];
      if (IsLiteral(x) || x.kind == OperandKind::kSampler || Carried(p_, x)) continue;
      if (x.address != kNoValue) continue;
      Inst* scaled = Producer(y);
      Affine inner;
      if (!scaled || scaled == def || !AsAffine(p_, *scaled, &inner)) continue;
      if (y.kind == x.kind && y.index == x.index) continue;
      double k = top.scale[FirstComponent(inst.mask)];
      if (top.x.modifier == Modifier::kNeg) k = -k;
      if (y.modifier == Modifier::kNeg) k = -k;
      float scale[4], offset[4];
      for (int c = 0; c < 4; ++c) {
        scale[c] = static_cast<float>(inner.scale[c] * k);
        offset[c] = static_cast<float>(inner.offset[c] * k);
      }
      if (!Finite(scale) || !Finite(offset)) continue;
      bool moderate = true;
      for (int c = 0; c < 4; ++c) moderate &= ModerateFactor(scale[c]);
      if (!moderate) continue;
      Operand xx = x, yy = y;
      xx.swizzle = ComposeSwizzles(top.x.swizzle, x.swizzle);
      yy.swizzle = ComposeSwizzles(top.x.swizzle, y.swizzle);
      yy.modifier = Modifier::kNone;
      float o[4];
      for (int pos = 0; pos < 4; ++pos) o[pos] = top.offset[pos];
      FillUnwritten(inst.mask, o);
      *moves |= Emit(p_, *scaled, inner.x, scale, offset);
      const bool zeros = AllEqual(inst.mask, o, 0.0f);
      inst.src = {};
      inst.src[0] = xx;
      inst.src[1] = yy;
      if (zeros) {
        inst.op = IrOp::kMul;
        inst.src_count = 2;
      } else {
        inst.op = IrOp::kMad;
        inst.src_count = 3;
        inst.src[2] = LiteralOperand(p_, o, 4);
      }
      return true;
    }
    return false;
  }

  IrProgram& p_;
  const Uses& u_;
  std::vector<uint8_t>& ordered_;
  std::vector<uint32_t> reader_;  // the last instruction that reads each value
};

}  // namespace

bool FoldAffineChains(IrProgram& p, Uses& u) {
  CountUses(p, u);
  Folder folder(p, u, u.flags);
  folder.MarkOrdered();
  return folder.Run();
}

}  // namespace cg::compiler
