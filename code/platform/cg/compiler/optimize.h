// Optimisation of the IR: the sixth pass.
//
// Contract: Optimize rewrites a valid IrProgram into an equivalent valid one. Lowering
// already folds constants, propagates copies and shares common subexpressions as it builds;
// this pass does what needs the whole program: copy propagation through moves, products of
// known constants taken once, fusing a multiply whose only use is an add into mad (and, in
// pixel programs, sums of two components and a third term into dp2add), a length's
// reciprocal read back from rsq, clamps to [0, 1] as saturation, folding a saturating move
// into the instruction that made
// its value, removing every instruction whose result nothing reads (dead code) and every
// component nothing reads, and packing the literals still read into few registers. Results
// stay within the rounding of the instructions replaced. Values that loops carry are kept.
#pragma once

#include "cg/compiler/ir.h"

namespace cg::compiler {

void Optimize(ir::IrProgram& program);

}  // namespace cg::compiler
