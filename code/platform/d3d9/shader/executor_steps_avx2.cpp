// The lines' routines in the AVX2 build.

#include "d3d9/shader/executor_lines.h"

namespace d3d9::shader {

#if QUILLET_HAS_LANE_CLONES
QUILLET_THREADED(RunThreadedAvx2, __attribute__((target("avx2"))), true)
#endif

}  // namespace d3d9::shader
