// The lines' routines in the portable build, and where the context runs
// them.

#include "d3d9/shader/executor_lines.h"

namespace d3d9::shader {

QUILLET_THREADED(RunThreaded, , false)

#undef QUILLET_THREADED
#undef QUILLET_ROUTINE
#undef QUILLET_ADDRESS
#undef QUILLET_PAIR_ROUTINE
#undef QUILLET_PAIR_ADDRESS
#undef QUILLET_PAIRS
#undef QUILLET_TRIPLE_ROUTINE
#undef QUILLET_TRIPLE_ROUTINE_OF
#undef QUILLET_TRIPLE_ADDRESS
#undef QUILLET_TRIPLES
#undef QUILLET_CODES
#undef QUILLET_CODES_OF_1000
#undef QUILLET_CODES_OF_100
#undef QUILLET_CODES_OF

// Lines of a step or of a whole straight-line program, in one place so that
// the routines are compiled once for each build of the vectors.
void ExecutorContext::RunLines(const Program& program, const Line* line) {
  float* base = &regs_[0][0][0];
  const OtherLine other{*this, program};
#if QUILLET_HAS_LANE_CLONES
  static const bool avx2 = __builtin_cpu_supports("avx2");
  if (avx2) {
    RunThreadedAvx2(base, line, other);
    return;
  }
#endif
  RunThreaded(base, line, other);
}

void ExecutorContext::RunStep(const Program& program, const Step& step) {
  RunLines(program, program.lines.data() + step.first_line);
}

void ExecutorContext::RunStraight(const Program& program) {
  RunLines(program, program.straight_lines.data());
  executed_ = program.straight_length;
}

}  // namespace d3d9::shader
