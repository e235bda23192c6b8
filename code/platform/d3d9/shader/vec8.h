#pragma once
// Eight lanes as one value: plain arithmetic on it is the same IEEE operation
// per lane, in 256-bit or 128-bit registers as the build has them.

#include <cstdint>
#include <cstring>

namespace d3d9::shader {

typedef float Vec8 __attribute__((vector_size(32)));
typedef int32_t IVec8 __attribute__((vector_size(32)));

inline Vec8 Load8(const float* p) {
  Vec8 v;
  std::memcpy(&v, p, sizeof(v));
  return v;
}
inline void Store8(float* p, Vec8 v) { std::memcpy(p, &v, sizeof(v)); }

}  // namespace d3d9::shader
