// Inside optimisation: what the passes share, and the passes kept in files of their own.
// Not a public header.
#pragma once

#include <cstdint>
#include <vector>

#include "cg/compiler/ir.h"

namespace cg::compiler {

// Reading `inner` through `outer`: component i is inner[outer[i]].
uint8_t ComposeSwizzles(uint8_t outer, uint8_t inner);
// Only negations combine; an absolute value is taken before an outer negation.
ir::Modifier CombineModifiers(ir::Modifier outer, ir::Modifier inner);

// Filled again by each pass that needs it; the vectors keep their room from pass to pass.
struct Uses {
  std::vector<uint32_t> count;  // reads of each value
  std::vector<uint32_t> defs;   // instructions writing each value
  std::vector<uint32_t> def;    // the one full-width writer, or kNoValue
  std::vector<uint8_t> flags;   // per value, for a pass's own use
};
void CountUses(const ir::IrProgram& p, Uses& u);

// Helpers of the algebraic passes (optimize_algebra.cpp).
// The literal operand's value in `position`, its modifier applied.
float LiteralAt(const ir::IrProgram& p, const ir::Operand& o, int position);
// Whether the operand, or its address, is a value carried around a loop.
bool Carried(const ir::IrProgram& p, const ir::Operand& o);
// Factors in this range multiply once without changing which inputs overflow or underflow,
// short of inputs within a factor of 2^20 of the ends of the float range.
bool ModerateFactor(float k);
// The first component a write mask writes (0 for none).
int FirstComponent(uint8_t mask);

// Algebra on known constants and on the standard library's expansions (optimize_algebra.cpp).
// The first three read counts made before them (CountUses) and keep instructions in place.
// (x * k1) * k2 and (x * k1) * k2 + c with the constants multiplied once; true when a
// product came to one and left a move.
bool FoldConstantProducts(ir::IrProgram& p, const Uses& u);
// Pixel programs: (a.i + a.j) + s and dp2add(a, b, 0) + s as one dp2add.
void FormDp2Add(ir::IrProgram& p, const Uses& u);
// rcp(rcp(rsq x)) is rsq x: the length of a vector then its reciprocal.
void FoldReciprocalPairs(ir::IrProgram& p, const Uses& u);
// min(max(x, 0), 1), as clamp(x, 0, 1) lowers, is a saturating move (NaN to 0 either way).
void FoldClampToSaturate(ir::IrProgram& p, Uses& u);

// Fast math (optimize_affine.cpp): chains of scales and offsets by constants as one mad, an
// offset into the mad of a product, a blend by a known weight into the scale and offset after
// it, a scale moved into the offset factor of a product; true when an instruction came to a
// move.
bool FoldAffineChains(ir::IrProgram& p, Uses& u);

// Components and constants (optimize_components.cpp).
// Components that nothing reads are not computed: write masks shrink, and an instruction
// left writing nothing goes.
void TrimDeadComponents(ir::IrProgram& p, Uses& u);
// Literal registers rebuilt from the values still read: each value once, packed into as few
// registers as the operands allow.
void PackLiterals(ir::IrProgram& p);

}  // namespace cg::compiler
