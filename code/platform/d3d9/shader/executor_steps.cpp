// The decoded steps: each operation over all lanes with its operands' places
// known in advance, writing straight to its destination. The arithmetic is
// the general path's, operation for operation, so results are the same bits.

#include <cstring>

#include "d3d9/shader/executor.h"
#include "d3d9/shader/operations.h"
#include "d3d9/shader/vec8.h"

namespace d3d9::shader {
namespace {

#define QUILLET_INLINE __attribute__((always_inline)) inline

// A source component's lanes [i, i + 8) with its modifier.
template <bool kModifiers = true>
QUILLET_INLINE Vec8 Read8(const float* base, const Step& s, int which, int c, int i) {
  const Vec8 v = Load8(base + s.src[which][c] + i);
  if constexpr (!kModifiers) return v;
  const IVec8 keep = IVec8{} + static_cast<int32_t>(s.keep[which]);
  const IVec8 flip = IVec8{} + static_cast<int32_t>(s.flip[which]);
  return reinterpret_cast<Vec8>((reinterpret_cast<IVec8>(v) & keep) ^ flip);
}

QUILLET_INLINE float ReadLane(const float* p, uint32_t keep, uint32_t flip) {
  return FloatOf((BitsOf(*p) & keep) ^ flip);
}

QUILLET_INLINE Vec8 Splat(float x) { return Vec8{} + x; }

QUILLET_INLINE Vec8 Saturate8(Vec8 x) {
  const Vec8 zero = Splat(0.0f), one = Splat(1.0f);
  const Vec8 lo = x > zero ? x : zero;
  return lo < one ? lo : one;
}

template <bool kSaturate>
QUILLET_INLINE void Write8(float* to, Vec8 v) {
  Store8(to, kSaturate ? Saturate8(v) : v);
}

// Component by component; each group of lanes is read before it is written.
template <int kSources, bool kModifiers, bool kSaturate, typename F>
QUILLET_INLINE void EachWith(float* base, const Step& s, F f) {
  for (unsigned m = s.mask; m != 0; m &= m - 1) {
    const int c = __builtin_ctz(m);
    float* out = base + s.dst[c];
    for (int i = 0; i < kLanes; i += 8) {
      const Vec8 x = Read8<kModifiers>(base, s, 0, c, i);
      if constexpr (kSources == 1) {
        Write8<kSaturate>(out + i, f(x));
      } else if constexpr (kSources == 2) {
        Write8<kSaturate>(out + i, f(x, Read8<kModifiers>(base, s, 1, c, i)));
      } else {
        Write8<kSaturate>(out + i, f(x, Read8<kModifiers>(base, s, 1, c, i),
                                     Read8<kModifiers>(base, s, 2, c, i)));
      }
    }
  }
}

// Sources without modifiers are read straight into the arithmetic.
template <int kSources, typename F>
QUILLET_INLINE void Each(float* base, const Step& s, F f) {
  if (s.modifiers) {
    if (s.saturate) EachWith<kSources, true, true>(base, s, f);
    else EachWith<kSources, true, false>(base, s, f);
  } else {
    if (s.saturate) EachWith<kSources, false, true>(base, s, f);
    else EachWith<kSources, false, false>(base, s, f);
  }
}

// One value per lane into every written component, saturated once.
QUILLET_INLINE void Replicate(float* base, const Step& s, float* v) {
  if (s.saturate)
    for (int i = 0; i < kLanes; i += 8) Store8(v + i, Saturate8(Load8(v + i)));
  for (unsigned m = s.mask; m != 0; m &= m - 1) {
    float* out = base + s.dst[__builtin_ctz(m)];
    for (int i = 0; i < kLanes; i += 8) Store8(out + i, Load8(v + i));
  }
}

template <typename F>
QUILLET_INLINE void Lanes1(float* base, const Step& s, F f) {
  alignas(32) float v[kLanes];
  const float* x = base + s.src[0][3];
  const uint32_t keep = s.keep[0], flip = s.flip[0];
  for (int i = 0; i < kLanes; ++i) v[i] = f(ReadLane(x + i, keep, flip));
  Replicate(base, s, v);
}

template <typename F>
QUILLET_INLINE void LanesEach1(float* base, const Step& s, F f) {
  for (unsigned m = s.mask; m != 0; m &= m - 1) {
    const int c = __builtin_ctz(m);
    alignas(32) float v[kLanes];
    const float* x = base + s.src[0][c];
    const uint32_t keep = s.keep[0], flip = s.flip[0];
    for (int i = 0; i < kLanes; ++i) v[i] = f(ReadLane(x + i, keep, flip));
    float* out = base + s.dst[c];
    if (s.saturate)
      for (int i = 0; i < kLanes; i += 8) Write8<true>(out + i, Load8(v + i));
    else
      for (int i = 0; i < kLanes; i += 8) Write8<false>(out + i, Load8(v + i));
  }
}

template <bool kModifiers>
QUILLET_INLINE void DotWith(float* base, const Step& s, int n, float* v) {
  for (int i = 0; i < kLanes; i += 8) {
    Vec8 sum = Read8<kModifiers>(base, s, 0, 0, i) * Read8<kModifiers>(base, s, 1, 0, i);
    for (int k = 1; k < n; ++k)
      sum += Read8<kModifiers>(base, s, 0, k, i) * Read8<kModifiers>(base, s, 1, k, i);
    Store8(v + i, sum);
  }
}

QUILLET_INLINE void Dot(float* base, const Step& s, int n) {
  alignas(32) float v[kLanes];
  if (s.modifiers) DotWith<true>(base, s, n, v);
  else DotWith<false>(base, s, n, v);
  Replicate(base, s, v);
}

QUILLET_INLINE void RunOne(float* base, const Step& step) {
  // A copy the stores into the registers cannot be changing, so that its
  // fields stay in registers.
  const Step s = step;
  switch (s.kind) {
    case StepKind::kGeneral:
      break;
    case StepKind::kMov:
      Each<1>(base, s, [](Vec8 x) { return x; });
      break;
    case StepKind::kAdd:
      Each<2>(base, s, [](Vec8 x, Vec8 y) { return x + y; });
      break;
    case StepKind::kSub:
      Each<2>(base, s, [](Vec8 x, Vec8 y) { return x - y; });
      break;
    case StepKind::kMul:
      Each<2>(base, s, [](Vec8 x, Vec8 y) { return x * y; });
      break;
    case StepKind::kMad:
      Each<3>(base, s, [](Vec8 x, Vec8 y, Vec8 z) { return x * y + z; });
      break;
    case StepKind::kMin:
      Each<2>(base, s, [](Vec8 x, Vec8 y) { return x < y ? x : y; });
      break;
    case StepKind::kMax:
      Each<2>(base, s, [](Vec8 x, Vec8 y) { return x >= y ? x : y; });
      break;
    case StepKind::kSlt:
      Each<2>(base, s, [](Vec8 x, Vec8 y) { return x < y ? Splat(1.0f) : Splat(0.0f); });
      break;
    case StepKind::kSge:
      Each<2>(base, s, [](Vec8 x, Vec8 y) { return x >= y ? Splat(1.0f) : Splat(0.0f); });
      break;
    case StepKind::kLrp:
      Each<3>(base, s, [](Vec8 f, Vec8 x, Vec8 y) { return f * (x - y) + y; });
      break;
    case StepKind::kCmp:
      Each<3>(base, s, [](Vec8 f, Vec8 x, Vec8 y) { return f >= Splat(0.0f) ? x : y; });
      break;
    case StepKind::kCnd:
      Each<3>(base, s, [](Vec8 f, Vec8 x, Vec8 y) { return f > Splat(0.5f) ? x : y; });
      break;
    case StepKind::kFrc:
      LanesEach1(base, s, Frc);
      break;
    case StepKind::kAbs:
      LanesEach1(base, s, Abs);
      break;
    case StepKind::kSgn:
      LanesEach1(base, s, Sgn);
      break;
    case StepKind::kRcp:
      Lanes1(base, s, Rcp);
      break;
    case StepKind::kRsq:
      Lanes1(base, s, Rsq);
      break;
    case StepKind::kExp:
      Lanes1(base, s, Exp2);
      break;
    case StepKind::kLog:
      Lanes1(base, s, Log2Abs);
      break;
    case StepKind::kPow: {
      alignas(32) float v[kLanes];
      const float* x = base + s.src[0][3];
      const float* y = base + s.src[1][3];
      for (int i = 0; i < kLanes; ++i)
        v[i] = Pow(ReadLane(x + i, s.keep[0], s.flip[0]), ReadLane(y + i, s.keep[1], s.flip[1]));
      Replicate(base, s, v);
      break;
    }
    case StepKind::kDp3:
      Dot(base, s, 3);
      break;
    case StepKind::kDp4:
      Dot(base, s, 4);
      break;
    case StepKind::kDp2Add: {
      alignas(32) float v[kLanes];
      for (int i = 0; i < kLanes; i += 8) {
        Store8(v + i, Read8(base, s, 0, 0, i) * Read8(base, s, 1, 0, i) +
                          Read8(base, s, 0, 1, i) * Read8(base, s, 1, 1, i) +
                          Read8(base, s, 2, 3, i));
      }
      Replicate(base, s, v);
      break;
    }
  }
}

}  // namespace

QUILLET_LANE_CLONES
void ExecutorContext::RunStep(const Step& step) { RunOne(&regs_[0][0][0], step); }

QUILLET_LANE_CLONES
void ExecutorContext::RunStraight(const Program& program) {
  const Instruction* code = program.code.data();
  const Step* steps = program.steps.data();
  const uint32_t n = program.straight_length;
  float* base = &regs_[0][0][0];
  for (uint32_t pc = 0; pc < n; ++pc) {
    if (steps[pc].kind == StepKind::kGeneral) Arithmetic(code[pc]);
    else RunOne(base, steps[pc]);
  }
  executed_ = n;
}

}  // namespace d3d9::shader
