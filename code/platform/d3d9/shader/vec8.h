#pragma once
// Eight lanes as one value: plain arithmetic on it is the same IEEE operation
// per lane, in 256-bit or 128-bit registers as the build has them.

#include <cstdint>
#include <cstring>

namespace d3d9::shader {

// Everything that takes or returns these by value is always inlined: the
// lane loops are built once per instruction set (target_clones), and a
// 32-byte vector crosses a call in ymm registers in one build and in memory
// in the other, so an out-of-line call between the two would read garbage.
#define QUILLET_VEC_INLINE __attribute__((always_inline)) inline
#define QUILLET_VEC_LAMBDA __attribute__((always_inline))

typedef float Vec8 __attribute__((vector_size(32)));
typedef int32_t IVec8 __attribute__((vector_size(32)));

QUILLET_VEC_INLINE Vec8 Load8(const float* p) {
  Vec8 v;
  std::memcpy(&v, p, sizeof(v));
  return v;
}
QUILLET_VEC_INLINE void Store8(float* p, Vec8 v) { std::memcpy(p, &v, sizeof(v)); }

}  // namespace d3d9::shader
