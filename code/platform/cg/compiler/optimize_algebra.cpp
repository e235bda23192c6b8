// Rewrites that need a known constant or a known producer: each keeps the result within the
// rounding of the instructions it replaces, and keeps zeros, infinities and NaN as they were.
#include <cmath>

#include "cg/compiler/ir_builder.h"
#include "cg/compiler/optimize_impl.h"

namespace cg::compiler {

using namespace ir;

namespace {

// Clearing the lowest set bit leaves zero only if it was the sole one: 0b0100 & 0b0011 is 0, while
// 0b0110 & 0b0101 is 0b0100. An empty mask is refused separately, since it would pass that test.
bool SingleComponent(uint8_t mask) { return mask != 0 && (mask & (mask - 1)) == 0; }

// A swizzle holds two bits per position, so multiplying by 0x55 copies the component into all
// four: 2 gives 0xAA.
uint8_t Replicate(int component) { return static_cast<uint8_t>(component * 0x55); }

}  // namespace

// The operand must be a literal, since its index goes into the literal table unchecked. The
// swizzle picks the component first, then the modifier applies to the number read.
float LiteralAt(const IrProgram& p, const Operand& o, int position) {
  float v = p.literals[o.index][o.Component(position)];
  switch (o.modifier) {
    case Modifier::kNeg: return -v;
    case Modifier::kAbs: return std::fabs(v);
    case Modifier::kAbsNeg: return -std::fabs(v);
    default: return v;
  }
}

// Folding moves a read from the producer down to its reader. A value that a loop carries may be
// written again in between, so the folds here refuse such operands, whether read directly or as an
// address.
bool Carried(const IrProgram& p, const Operand& o) {
  return (o.kind == OperandKind::kValue && p.values[o.index].carried) ||
         (o.address != kNoValue && p.values[o.address].carried);
}

// Factors in this range multiply once without changing which inputs overflow or underflow,
// short of inputs within a factor of 2^20 of the ends of the float range.
bool ModerateFactor(float k) {
  const float a = std::fabs(k);
  // Zero, infinity and NaN fail these comparisons too, so callers need no separate test for them.
  return a >= 0x1p-20f && a <= 0x1p20f;
}

int FirstComponent(uint8_t mask) {
  for (int c = 0; c < 4; ++c)
    if (mask & (1 << c)) return c;
  // An empty mask gives 0, so the result can always index four components.
  return 0;
}

// Turns (x * k1) * k2, with or without an addend, into x * (k1 * k2). Instructions are rewritten
// in place and in program order, so the indices in `u` stay valid and a chain collapses in one
// call: x * 2 * 3 * 4 becomes x * 6, then x * 24. The first multiply is left unread for dead code
// removal. Returns true if a move was made, which copy propagation can then take away.
bool FoldConstantProducts(IrProgram& p, const Uses& u) {
  bool moves = false;
  for (Inst& inst : p.code) {
    if (inst.op != IrOp::kMul && inst.op != IrOp::kMad) continue;
    for (int s = 0; s < 2; ++s) {
      const Operand o = inst.src[s];
      const Operand k = inst.src[1 - s];
      if (o.kind != OperandKind::kValue || k.kind != OperandKind::kLiteral) continue;
      if (o.modifier != Modifier::kNone && o.modifier != Modifier::kNeg) continue;
      // With another reader the first multiply would have to stay, and the fold would save
      // nothing.
      if (u.count[o.index] != 1) continue;
      const uint32_t d = u.def[o.index];
      if (d == kNoValue) continue;
      const Inst& mul = p.code[d];
      // A clamp between the two multiplies cannot be crossed: for x = 1, saturate(x * 4) * 0.5 is
      // 0.5, but x * 2 is 2.
      if (mul.op != IrOp::kMul || mul.saturate) continue;
      const int lit = mul.src[0].kind == OperandKind::kLiteral ? 0 : mul.src[1].kind == OperandKind::kLiteral ? 1 : -1;
      if (lit < 0) continue;
      const Operand& x = mul.src[1 - lit];
      if (x.kind == OperandKind::kLiteral || Carried(p, x)) continue;
      // The fused mad would read both x and the addend, so two relative addresses are accepted
      // only if they are the same component of the same value.
      if (inst.op == IrOp::kMad && x.address != kNoValue && inst.src[2].address != kNoValue &&
          (x.address != inst.src[2].address || x.address_comp != inst.src[2].address_comp))
        continue;
      float values[4];
      bool ok = true, ones = true;
      const int first = FirstComponent(inst.mask);
      for (int pos = 0; pos < 4; ++pos) {
        const int at = inst.mask & (1 << pos) ? pos : first;  // unwritten: any written one
        // The inner constant is found through the reader's swizzle: if o reads .yyyy and the inner
        // literal is (2, 3, 4, 5), a is 3 in every position.
        const float a = LiteralAt(p, mul.src[lit], o.Component(at));
        const float b = LiteralAt(p, k, at);
        ok &= ModerateFactor(a) && ModerateFactor(b);
        // Two 24-bit significands multiply exactly in a double, so the product is rounded once, on
        // the way back to float.
        const float product = static_cast<float>(static_cast<double>(a) * b);
        values[pos] = o.modifier == Modifier::kNeg ? -product : product;
        ones &= values[pos] == 1.0f;
      }
      if (!ok) continue;
      Operand nx = x;
      nx.swizzle = ComposeSwizzles(o.swizzle, x.swizzle);
      if (ones) {
        // x * 1 is x; x * 1 + c is x + c.
        if (inst.op == IrOp::kMul) {
          inst.op = IrOp::kMov;
          inst.src_count = 1;
          inst.src[0] = nx;
          moves = true;
        } else {
          inst.op = IrOp::kAdd;
          inst.src_count = 2;
          inst.src[0] = nx;
          inst.src[1] = inst.src[2];
        }
        // Clears the slot just past the new sources: the old second factor for a move, the old
        // addend for an add.
        inst.src[inst.src_count] = Operand{};
        break;
      }
      inst.src[0] = nx;
      inst.src[1] = LiteralOperand(p, values, 4);
      break;  // the moved read is counted nowhere: one fold per instruction and pass
    }
  }
  return moves;
}

// Fuses two scalar adds, (a.i + a.j) + s, into one dp2add, or puts s into an existing dp2add whose
// addend is zero. The add is tried with either source as the inner sum.
void FormDp2Add(IrProgram& p, const Uses& u) {
  if (!p.pixel) return;
  for (Inst& inst : p.code) {
    if (inst.op != IrOp::kAdd || !SingleComponent(inst.mask)) continue;
    const int q = FirstComponent(inst.mask);
    for (int s = 0; s < 2; ++s) {
      const Operand o = inst.src[s];
      // This must be a copy: the rewrites below overwrite both of the add's sources before storing
      // it as the third.
      Operand rest = inst.src[1 - s];
      if (o.kind != OperandKind::kValue || u.count[o.index] != 1) continue;
      if (o.modifier != Modifier::kNone && o.modifier != Modifier::kNeg) continue;
      if (o.address != kNoValue || rest.address != kNoValue || Carried(p, rest)) continue;
      const uint32_t d = u.def[o.index];
      if (d == kNoValue) continue;
      const Inst& def = p.code[d];
      if (def.saturate) continue;
      // The add may write one component and read another: writing .z from o.xxxx gives q = 2 and c
      // = 0.
      const int c = o.Component(q);
      rest.swizzle = Replicate(rest.Component(q));
      if (def.op == IrOp::kAdd) {
        // a.i + a.j is a.ij . (1, 1), exactly: the multiplies by one round nothing.
        const Operand& a = def.src[0];
        const Operand& b = def.src[1];
        if (a.kind == OperandKind::kLiteral || a.kind == OperandKind::kSampler) continue;
        if (a.kind != b.kind || a.index != b.index || a.offset != b.offset || a.address != kNoValue ||
            b.address != kNoValue || Carried(p, a))
          continue;
        Modifier m = a.modifier;
        float signs[2] = {1, 1};
        // Equal modifiers can stay on the pair, even absolute values. Differing signs move into
        // the constants instead: a.x - a.y gets (1, -1), and a negated read of that sum flips it
        // to (-1, 1).
        if (a.modifier != b.modifier) {
          const bool plain = (a.modifier == Modifier::kNone || a.modifier == Modifier::kNeg) &&
                             (b.modifier == Modifier::kNone || b.modifier == Modifier::kNeg);
          if (!plain) continue;
          m = Modifier::kNone;
          signs[0] = a.modifier == Modifier::kNeg ? -1.0f : 1.0f;
          signs[1] = b.modifier == Modifier::kNeg ? -1.0f : 1.0f;
        }
        if (o.modifier == Modifier::kNeg) {
          signs[0] = -signs[0];
          signs[1] = -signs[1];
        }
        Operand pair = a;
        pair.modifier = m;
        const int ca = a.Component(c), cb = b.Component(c);
        // Only the first two positions matter to dp2add; the rest repeat cb. For ca = 0 and cb = 2
        // the swizzle is 0xA8.
        pair.swizzle = static_cast<uint8_t>(ca | (cb << 2) | (cb << 4) | (cb << 6));
        inst.op = IrOp::kDp2Add;
        inst.src_count = 3;
        inst.src[0] = pair;
        inst.src[1] = LiteralOperand(p, signs, 2);
        inst.src[2] = rest;
        break;
      }
      if (def.op == IrOp::kDp2Add && o.modifier == Modifier::kNone &&
          def.src[2].kind == OperandKind::kLiteral && LiteralAt(p, def.src[2], 0) == 0.0f) {
        // dp2add(a, b, 0) + s is dp2add(a, b, s).
        if (Carried(p, def.src[0]) || Carried(p, def.src[1])) continue;
        inst.op = IrOp::kDp2Add;
        inst.src_count = 3;
        inst.src[0] = def.src[0];
        inst.src[1] = def.src[1];
        inst.src[2] = rest;
        break;
      }
    }
  }
}

// Replaces rcp(rcp(y)) with a move from y where y comes from rsq. No use count is needed, because
// y is still computed and the inner rcp remains for its other readers. A saturate on the outer rcp
// carries over to the move.
void FoldReciprocalPairs(IrProgram& p, const Uses& u) {
  for (Inst& inst : p.code) {
    if (inst.op != IrOp::kRcp) continue;
    const Operand& o = inst.src[0];
    if (o.kind != OperandKind::kValue || o.modifier != Modifier::kNone) continue;
    const uint32_t d = u.def[o.index];
    if (d == kNoValue) continue;
    const Inst& inner = p.code[d];
    if (inner.op != IrOp::kRcp || inner.saturate) continue;
    const Operand& y = inner.src[0];
    if (y.kind != OperandKind::kValue || y.modifier != Modifier::kNone) continue;
    const uint32_t r = u.def[y.index];
    // 1/(1/y) is y within a unit in the last place for every y that rsq gives (never zero,
    // never subnormal; inf comes back as inf): a length, then its reciprocal.
    if (r == kNoValue || p.code[r].op != IrOp::kRsq) continue;
    Operand from = y;
    // The inner rcp reads one component and gives it to every position it writes, so the move must
    // replicate that component.
    from.swizzle = Replicate(y.Component(0));
    inst.op = IrOp::kMov;
    inst.src_count = 1;
    inst.src[0] = from;
  }
}

// Rewrites min(max(x, 0), 1) as a saturating move of x. It takes its own use counts, since earlier
// rewrites may have changed who reads what, and skips that work when the program has no min.
void FoldClampToSaturate(IrProgram& p, Uses& u) {
  bool any = false;
  for (const Inst& inst : p.code) any |= inst.op == IrOp::kMin;
  if (!any) return;
  CountUses(p, u);
  for (Inst& inst : p.code) {
    if (inst.op != IrOp::kMin || inst.saturate) continue;
    // The min may have its sources in either order, because max has already turned NaN into 0.
    for (int s = 0; s < 2; ++s) {
      const Operand& o = inst.src[s];
      const Operand& one = inst.src[1 - s];
      if (o.kind != OperandKind::kValue || o.modifier != Modifier::kNone || one.kind != OperandKind::kLiteral) continue;
      if (u.count[o.index] != 1) continue;
      const uint32_t d = u.def[o.index];
      if (d == kNoValue) continue;
      const Inst& max = p.code[d];
      // max(x, 0) first: NaN >= 0 fails, so NaN becomes 0 as saturation makes it; the other
      // order keeps NaN, which min(NaN, 1) turns into 1.
      if (max.op != IrOp::kMax || max.saturate || max.src[1].kind != OperandKind::kLiteral) continue;
      const Operand& x = max.src[0];
      if (x.kind == OperandKind::kLiteral || Carried(p, x)) continue;
      bool bounds = true;
      for (int pos = 0; pos < 4; ++pos) {
        if (!(inst.mask & (1 << pos))) continue;
        // The upper bound is read at the min's own position, the lower one through the swizzle by
        // which the min reads the max. Unwritten positions are not checked, so a min writing only
        // .xy folds whatever its .zw bounds are.
        bounds &= LiteralAt(p, one, pos) == 1.0f && LiteralAt(p, max.src[1], o.Component(pos)) == 0.0f;
      }
      if (!bounds) continue;
      Operand from = x;
      from.swizzle = ComposeSwizzles(o.swizzle, x.swizzle);
      inst.op = IrOp::kMov;
      inst.saturate = true;
      inst.src_count = 1;
      inst.src[0] = from;
      inst.src[1] = Operand{};
      break;
    }
  }
}

}  // namespace cg::compiler
