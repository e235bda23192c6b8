// The decoded steps' lines: each one component of one operation over all
// lanes, its operands' places known in advance, written straight to its
// destination. The arithmetic is the general path's, operation for
// operation, so results are the same.

#include <cstring>

#include "d3d9/shader/executor.h"
#include "d3d9/shader/operations.h"
#include "d3d9/shader/vec8.h"

namespace d3d9::shader {
namespace {

#define QUILLET_INLINE __attribute__((always_inline)) inline

QUILLET_INLINE Vec8 Splat(float x) { return Vec8{} + x; }

QUILLET_INLINE Vec8 Saturate8(Vec8 x) {
  const Vec8 zero = Splat(0.0f), one = Splat(1.0f);
  const Vec8 lo = x > zero ? x : zero;
  return lo < one ? lo : one;
}

// A source's modifier as operations on the bits: (bits & keep) ^ flip.
struct Modifier {
  uint32_t keep = ~0u;
  uint32_t flip = 0;
};

QUILLET_INLINE Modifier ModifierOf(uint8_t mods, int which) {
  Modifier m;
  if ((mods >> (2 * which)) & 1u) m.keep = 0x7FFFFFFFu;
  if ((mods >> (2 * which + 1)) & 1u) m.flip = 0x80000000u;
  return m;
}

template <bool kModifiers>
QUILLET_INLINE Vec8 Read8(const float* p, Modifier m) {
  const Vec8 v = Load8(p);
  if constexpr (!kModifiers) {
    return v;
  } else {
    const IVec8 keep = IVec8{} + static_cast<int32_t>(m.keep);
    const IVec8 flip = IVec8{} + static_cast<int32_t>(m.flip);
    return reinterpret_cast<Vec8>((reinterpret_cast<IVec8>(v) & keep) ^ flip);
  }
}

template <bool kModifiers>
QUILLET_INLINE float ReadLane(const float* p, Modifier m) {
  if constexpr (!kModifiers) return *p;
  return FloatOf((BitsOf(*p) & m.keep) ^ m.flip);
}

template <bool kSaturate>
QUILLET_INLINE void Write8(float* to, Vec8 v) {
  Store8(to, kSaturate ? Saturate8(v) : v);
}

template <bool kSaturate>
QUILLET_INLINE void WriteLanes(float* to, const float* v) {
  for (int i = 0; i < kLanes; i += 8) Write8<kSaturate>(to + i, Load8(v + i));
}

// Component by component, in order, kCount components in a row (the
// sources kStride floats apart; with kStays, none for the sources the line
// keeps on one component): each group of lanes is read before it is
// written. kOnly >= 0: only that source may carry a modifier.
template <int kSources, bool kModifiers, bool kSaturate, int kCount = 1, int kStride = kLanes,
          bool kStays = false, int kOnly = -1, typename F>
QUILLET_INLINE void Each(float* base, const Line& l, F f) {
  constexpr bool kModA = kModifiers && (kOnly < 0 || kOnly == 0);
  constexpr bool kModB = kModifiers && (kOnly < 0 || kOnly == 1);
  constexpr bool kModC = kModifiers && (kOnly < 0 || kOnly == 2);
  const float* a = base + l.src[0];
  const float* b = base + l.src[1];
  const float* c = base + l.src[2];
  float* out = base + l.dst;
  const Modifier ma = ModifierOf(l.mods, 0), mb = ModifierOf(l.mods, 1),
                 mc = ModifierOf(l.mods, 2);
  const int stays = kStays ? l.swizzle[0] : 0;
  const int sa = (stays & 1) ? 0 : kStride, sb = (stays & 2) ? 0 : kStride,
            sc = (stays & 4) ? 0 : kStride;
#pragma GCC unroll 4
  for (int k = 0; k < kCount; ++k) {
    for (int i = 0; i < kLanes; i += 8) {
      const Vec8 x = Read8<kModA>(a + i, ma);
      float* to = out + k * kLanes + i;
      if constexpr (kSources == 1) {
        Write8<kSaturate>(to, f(x));
      } else if constexpr (kSources == 2) {
        Write8<kSaturate>(to, f(x, Read8<kModB>(b + i, mb)));
      } else {
        Write8<kSaturate>(to, f(x, Read8<kModB>(b + i, mb), Read8<kModC>(c + i, mc)));
      }
    }
    a += sa;
    b += sb;
    c += sc;
  }
}

// One component with modifiers: most such lines modify one source, and the
// others are read as they are.
template <int kSources, bool kSaturate, typename F>
QUILLET_INLINE void EachModified(float* base, const Line& l, F f) {
  if ((l.mods & ~3u) == 0) {
    Each<kSources, true, kSaturate, 1, kLanes, false, 0>(base, l, f);
  } else if ((l.mods & ~12u) == 0) {
    Each<kSources, true, kSaturate, 1, kLanes, false, 1>(base, l, f);
  } else if (kSources == 3 && (l.mods & ~48u) == 0) {
    Each<kSources, true, kSaturate, 1, kLanes, false, 2>(base, l, f);
  } else {
    Each<kSources, true, kSaturate>(base, l, f);
  }
}

// A function of floats, lane by lane, through a local array so that the
// loop vectorises without alias checks. Compiled once for all variants: the
// modifier is applied as bits (identity without one), saturation chosen per
// line.
QUILLET_INLINE void Store(float* base, const Line& l, const float* v) {
  if (l.code & 1u) WriteLanes<true>(base + l.dst, v);
  else WriteLanes<false>(base + l.dst, v);
}

template <typename F>
QUILLET_INLINE void Lanes1(float* base, const Line& l, F f) {
  alignas(32) float v[kLanes];
  const float* x = base + l.src[0];
  const Modifier m = ModifierOf(l.mods, 0);
  for (int i = 0; i < kLanes; ++i) v[i] = f(ReadLane<true>(x + i, m));
  Store(base, l, v);
}

// kInOrder: both swizzles are x, y, z, w on the components multiplied.
template <bool kModifiers, bool kSaturate, bool kInOrder>
QUILLET_INLINE void Dot(float* base, const Line& l, int n) {
  const float *a[4], *b[4];
  for (int k = 0; k < 4; ++k) {
    a[k] = base + l.src[0] + (kInOrder ? k : (l.swizzle[0] >> (2 * k)) & 3) * kLanes;
    b[k] = base + l.src[1] + (kInOrder ? k : (l.swizzle[1] >> (2 * k)) & 3) * kLanes;
  }
  const Modifier ma = ModifierOf(l.mods, 0), mb = ModifierOf(l.mods, 1),
                 mc = ModifierOf(l.mods, 2);
  const float* add = base + l.src[2];
  float* out = base + l.dst;
  for (int i = 0; i < kLanes; i += 8) {
    Vec8 sum = Read8<kModifiers>(a[0] + i, ma) * Read8<kModifiers>(b[0] + i, mb);
    if (n == 2) {
      sum = sum + Read8<kModifiers>(a[1] + i, ma) * Read8<kModifiers>(b[1] + i, mb) +
            Read8<kModifiers>(add + i, mc);
    } else {
      for (int k = 1; k < n; ++k)
        sum += Read8<kModifiers>(a[k] + i, ma) * Read8<kModifiers>(b[k] + i, mb);
    }
    Write8<kSaturate>(out + i, sum);
  }
}

template <StepKind kKind, bool kModifiers, bool kSaturate, int N = 1>
QUILLET_INLINE void RunLine(float* base, const Line& line) {
  // A copy the stores into the registers cannot be changing.
  const Line l = line;
  // Several components: no modifiers, the bit says some source stays.
  constexpr bool M = kModifiers && N == 1, S = kSaturate, T = kModifiers && N > 1;
  if constexpr (kKind == StepKind::kMov) {
    Each<1, M, S, N, kLanes, T>(base, l, [](Vec8 x) QUILLET_VEC_LAMBDA { return x; });
  } else if constexpr (kKind == StepKind::kCopy) {
    Each<1, false, false, N, 0>(base, l, [](Vec8 x) QUILLET_VEC_LAMBDA { return x; });
  } else if constexpr (kKind == StepKind::kAdd) {
    const auto f = [](Vec8 x, Vec8 y) QUILLET_VEC_LAMBDA { return x + y; };
    if constexpr (M) EachModified<2, S>(base, l, f);
    else Each<2, false, S, N, kLanes, T>(base, l, f);
  } else if constexpr (kKind == StepKind::kSub) {
    const auto f = [](Vec8 x, Vec8 y) QUILLET_VEC_LAMBDA { return x - y; };
    if constexpr (M) EachModified<2, S>(base, l, f);
    else Each<2, false, S, N, kLanes, T>(base, l, f);
  } else if constexpr (kKind == StepKind::kMul) {
    const auto f = [](Vec8 x, Vec8 y) QUILLET_VEC_LAMBDA { return x * y; };
    if constexpr (M) EachModified<2, S>(base, l, f);
    else Each<2, false, S, N, kLanes, T>(base, l, f);
  } else if constexpr (kKind == StepKind::kMad) {
    const auto f = [](Vec8 x, Vec8 y, Vec8 z) QUILLET_VEC_LAMBDA { return x * y + z; };
    if constexpr (M) EachModified<3, S>(base, l, f);
    else Each<3, false, S, N, kLanes, T>(base, l, f);
  } else if constexpr (kKind == StepKind::kMin) {
    Each<2, M, S, N>(base, l, [](Vec8 x, Vec8 y) QUILLET_VEC_LAMBDA { return x < y ? x : y; });
  } else if constexpr (kKind == StepKind::kMax) {
    Each<2, M, S, N>(base, l, [](Vec8 x, Vec8 y) QUILLET_VEC_LAMBDA { return x >= y ? x : y; });
  } else if constexpr (kKind == StepKind::kSlt) {
    Each<2, M, S, N>(base, l, [](Vec8 x, Vec8 y) QUILLET_VEC_LAMBDA {
      return x < y ? Splat(1.0f) : Splat(0.0f);
    });
  } else if constexpr (kKind == StepKind::kSge) {
    Each<2, M, S, N>(base, l, [](Vec8 x, Vec8 y) QUILLET_VEC_LAMBDA {
      return x >= y ? Splat(1.0f) : Splat(0.0f);
    });
  } else if constexpr (kKind == StepKind::kLrp) {
    Each<3, M, S, N, kLanes, T>(base, l, [](Vec8 f, Vec8 x, Vec8 y) QUILLET_VEC_LAMBDA {
      return f * (x - y) + y;
    });
  } else if constexpr (kKind == StepKind::kCmp) {
    Each<3, M, S, N>(base, l, [](Vec8 f, Vec8 x, Vec8 y) QUILLET_VEC_LAMBDA {
      return f >= Splat(0.0f) ? x : y;
    });
  } else if constexpr (kKind == StepKind::kCnd) {
    Each<3, M, S, N>(base, l, [](Vec8 f, Vec8 x, Vec8 y) QUILLET_VEC_LAMBDA {
      return f > Splat(0.5f) ? x : y;
    });
  } else if constexpr (kKind == StepKind::kFrc) {
    Lanes1(base, l, Frc);
  } else if constexpr (kKind == StepKind::kAbs) {
    Lanes1(base, l, Abs);
  } else if constexpr (kKind == StepKind::kSgn) {
    Lanes1(base, l, Sgn);
  } else if constexpr (kKind == StepKind::kRcp) {
    Lanes1(base, l, Rcp);
  } else if constexpr (kKind == StepKind::kRsq) {
    Lanes1(base, l, Rsq);
  } else if constexpr (kKind == StepKind::kExp) {
    Lanes1(base, l, Exp2);
  } else if constexpr (kKind == StepKind::kLog) {
    Lanes1(base, l, Log2Abs);
  } else if constexpr (kKind == StepKind::kPow) {
    alignas(32) float v[kLanes];
    const float* x = base + l.src[0];
    const float* y = base + l.src[1];
    const Modifier mx = ModifierOf(l.mods, 0), my = ModifierOf(l.mods, 1);
    for (int i = 0; i < kLanes; ++i)
      v[i] = Pow(ReadLane<true>(x + i, mx), ReadLane<true>(y + i, my));
    Store(base, l, v);
  } else if constexpr (kKind == StepKind::kDp3) {
    Dot<kModifiers, S, N == 2>(base, l, 3);
  } else if constexpr (kKind == StepKind::kDp4) {
    Dot<kModifiers, S, N == 2>(base, l, 4);
  } else if constexpr (kKind == StepKind::kDp2Add) {
    Dot<kModifiers, S, N == 2>(base, l, 2);
  }
}

#define QUILLET_LINE_CASE(kind, m, sat, n)                                                   \
  case LineCode(StepKind::kind, m, sat, n):                                                  \
    RunLine<StepKind::kind, m, sat, n>(base, l);                                             \
    break;
#define QUILLET_LINE_CASES(kind)              \
  QUILLET_LINE_CASE(kind, false, false, 1)    \
  QUILLET_LINE_CASE(kind, false, true, 1)     \
  QUILLET_LINE_CASE(kind, true, false, 1)     \
  QUILLET_LINE_CASE(kind, true, true, 1)
#define QUILLET_ONE_CASE(kind)                          \
  case LineCode(StepKind::kind, false, false):          \
  case LineCode(StepKind::kind, false, true):           \
  case LineCode(StepKind::kind, true, false):           \
  case LineCode(StepKind::kind, true, true):            \
    RunLine<StepKind::kind, true, false>(base, l);      \
    break;
#define QUILLET_WIDE_CASES(kind)              \
  QUILLET_LINE_CASES(kind)                    \
  QUILLET_LINE_CASE(kind, false, false, 2)    \
  QUILLET_LINE_CASE(kind, false, true, 2)     \
  QUILLET_LINE_CASE(kind, false, false, 3)    \
  QUILLET_LINE_CASE(kind, false, true, 3)     \
  QUILLET_LINE_CASE(kind, false, false, 4)    \
  QUILLET_LINE_CASE(kind, false, true, 4)     \
  QUILLET_LINE_CASE(kind, true, false, 2)     \
  QUILLET_LINE_CASE(kind, true, true, 2)      \
  QUILLET_LINE_CASE(kind, true, false, 3)     \
  QUILLET_LINE_CASE(kind, true, true, 3)      \
  QUILLET_LINE_CASE(kind, true, false, 4)     \
  QUILLET_LINE_CASE(kind, true, true, 4)

#define QUILLET_DOT_CASES(kind)               \
  QUILLET_LINE_CASES(kind)                    \
  QUILLET_LINE_CASE(kind, false, false, 2)    \
  QUILLET_LINE_CASE(kind, false, true, 2)     \
  QUILLET_LINE_CASE(kind, true, false, 2)     \
  QUILLET_LINE_CASE(kind, true, true, 2)

// Runs one line; false for a general record's line or a texld, which it
// leaves alone.
QUILLET_INLINE bool RunOne(float* base, const Line& l) {
  switch (l.code) {
    QUILLET_WIDE_CASES(kMov)
    QUILLET_WIDE_CASES(kAdd)
    QUILLET_WIDE_CASES(kSub)
    QUILLET_WIDE_CASES(kMul)
    QUILLET_WIDE_CASES(kMad)
    QUILLET_LINE_CASES(kMin)
    QUILLET_LINE_CASES(kMax)
    QUILLET_LINE_CASES(kSlt)
    QUILLET_LINE_CASES(kSge)
    QUILLET_WIDE_CASES(kLrp)
    QUILLET_LINE_CASES(kCmp)
    QUILLET_LINE_CASES(kCnd)
    QUILLET_ONE_CASE(kFrc)
    QUILLET_ONE_CASE(kAbs)
    QUILLET_ONE_CASE(kSgn)
    QUILLET_ONE_CASE(kRcp)
    QUILLET_ONE_CASE(kRsq)
    QUILLET_ONE_CASE(kExp)
    QUILLET_ONE_CASE(kLog)
    QUILLET_ONE_CASE(kPow)
    QUILLET_DOT_CASES(kDp3)
    QUILLET_DOT_CASES(kDp4)
    QUILLET_DOT_CASES(kDp2Add)
    QUILLET_LINE_CASE(kCopy, false, false, 1)
    QUILLET_LINE_CASE(kCopy, false, false, 2)
    QUILLET_LINE_CASE(kCopy, false, false, 3)
    default:
      return false;
  }
  return true;
}

#undef QUILLET_DOT_CASES
#undef QUILLET_WIDE_CASES
#undef QUILLET_ONE_CASE
#undef QUILLET_LINE_CASES
#undef QUILLET_LINE_CASE

}  // namespace

void ExecutorContext::TexldLine(const Program& program, const Line& line) {
  static const SamplerBinding kUnbound{};
  const int sampler = line.src[2];
  const SamplerBinding& binding = sampler < bindings_->sampler_count && bindings_->samplers != nullptr
                                      ? bindings_->samplers[sampler]
                                      : kUnbound;
  float* base = &regs_[0][0][0];
  float* d = base + line.dst;
  if (!SampleLanesFast(binding, base + line.src[0], base + line.src[1], d, d + kLanes,
                       d + 2 * kLanes, d + 3 * kLanes))
    Arithmetic(program.code[line.record]);
}

// Lines of a step or of a whole straight-line program, in one place so that
// the routines are compiled once for each build of the vectors.
QUILLET_LANE_CLONES
void ExecutorContext::RunLines(const Program& program, const Line* line, const Line* end) {
  float* base = &regs_[0][0][0];
  for (; line != end; ++line) {
    if (RunOne(base, *line)) continue;
    if (line->code == LineCode(StepKind::kTexld, false, false)) TexldLine(program, *line);
    else Arithmetic(program.code[line->record]);
  }
}

void ExecutorContext::RunStep(const Program& program, const Step& step) {
  const Line* first = program.lines.data() + step.first_line;
  RunLines(program, first, first + step.line_count);
}

void ExecutorContext::RunStraight(const Program& program) {
  const Line* first = program.lines.data();
  RunLines(program, first, first + program.steps[program.straight_length].first_line);
  executed_ = program.straight_length;
}

}  // namespace d3d9::shader
