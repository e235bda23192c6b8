#pragma once
// The decoded steps' lines: each one component of one operation over all
// lanes, its operands' places known in advance, written straight to its
// destination. The arithmetic is the general path's, operation for
// operation, so results are the same.
//
// The routines of one build of the vectors: included by executor_steps.cpp
// (the portable build) and executor_steps_avx2.cpp, so that the two compile
// apart.

#include <cstring>

#include "d3d9/shader/executor.h"
#include "d3d9/shader/operations.h"
#include "d3d9/shader/vec8.h"

namespace d3d9::shader {

// In the lines' routines, so that a planned sampler's kernel is called from
// there; an unbound sampler reads through the record.
__attribute__((always_inline)) inline void ExecutorContext::TexldLine(const Program& program,
                                                                      const Line& line) {
  const int sampler = line.src[2];
  float* base = &regs_[0][0][0];
  float* d = base + line.dst;
  if (sampler >= bindings_->sampler_count || bindings_->samplers == nullptr ||
      !SampleLanesFast(bindings_->samplers[sampler], base + line.src[0], base + line.src[1], d,
                       d + kLanes, d + 2 * kLanes, d + 3 * kLanes))
    Arithmetic(program.code[line.record]);
}

// Runs the lines of no routine: a texld by the sampler's fast path, the
// others by their records.
struct OtherLine {
  ExecutorContext& context;
  const Program& program;
  void operator()(const Line& l) const {
    if (l.code == LineCode(StepKind::kTexld, false, false)) context.TexldLine(program, l);
    else context.Arithmetic(program.code[l.record]);
  }
};

// The lines from `line` to the next end line, in each build.
#if QUILLET_HAS_LANE_CLONES
__attribute__((target("avx2"))) void RunThreadedAvx2(float* base, const Line* line,
                                                     const OtherLine& other);
#endif
void RunThreaded(float* base, const Line* line, const OtherLine& other);

namespace {

#define QUILLET_INLINE __attribute__((always_inline)) inline

QUILLET_INLINE Vec8 Splat(float x) { return Vec8{} + x; }

// 0 and 1 hidden from the compiler, which would otherwise fold the
// selections against them into masks (a compare and an and, a compare and a
// blend); against values it does not know it keeps them as maxps and minps,
// which select exactly as these comparisons do, NaN included.
QUILLET_INLINE float Opaque(float f) {
#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
  asm("" : "+x"(f));
#endif
  return f;
}

QUILLET_INLINE Vec8 Saturate8(Vec8 x) {
  const Vec8 z{Opaque(0.0f)}, o{Opaque(1.0f)};
  const Vec8 zero = __builtin_shufflevector(z, z, 0, 0, 0, 0, 0, 0, 0, 0);
  const Vec8 one = __builtin_shufflevector(o, o, 0, 0, 0, 0, 0, 0, 0, 0);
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

// A value with a source's modifier applied (with kModifiers).
template <bool kModifiers>
QUILLET_INLINE Vec8 Modify8(Vec8 v, Modifier m) {
  if constexpr (!kModifiers) {
    return v;
  } else {
    const IVec8 keep = IVec8{} + static_cast<int32_t>(m.keep);
    const IVec8 flip = IVec8{} + static_cast<int32_t>(m.flip);
    return reinterpret_cast<Vec8>((reinterpret_cast<IVec8>(v) & keep) ^ flip);
  }
}

template <bool kModifiers>
QUILLET_INLINE Vec8 Read8(const float* p, Modifier m) {
  return Modify8<kModifiers>(Load8(p), m);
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
// written. kOnly >= 0: only that source may carry a modifier. The sources
// of kUniform's bits are uniforms, read once for each component.
template <int kSources, bool kModifiers, bool kSaturate, int kCount = 1, int kStride = kLanes,
          bool kStays = false, int kOnly = -1, int kUniform = 0, typename F>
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
    // Uniforms carry no modifier (their lanes hold the operand modified)
    // and are never written by a line.
    const Vec8 ua = Load8(a), ub = Load8(b), uc = Load8(c);
    for (int i = 0; i < kLanes; i += 8) {
      const Vec8 x = (kUniform & 1) ? ua : Read8<kModA>(a + i, ma);
      float* to = out + k * kLanes + i;
      if constexpr (kSources == 1) {
        Write8<kSaturate>(to, f(x));
      } else if constexpr (kSources == 2) {
        Write8<kSaturate>(to, f(x, (kUniform & 2) ? ub : Read8<kModB>(b + i, mb)));
      } else {
        Write8<kSaturate>(to, f(x, (kUniform & 2) ? ub : Read8<kModB>(b + i, mb),
                                (kUniform & 4) ? uc : Read8<kModC>(c + i, mc)));
      }
    }
    a += sa;
    b += sb;
    c += sc;
  }
}

// One component with modifiers: most such lines modify one source, and the
// others are read as they are.
template <int kSources, bool kSaturate, int kUniform, typename F>
QUILLET_INLINE void EachModified(float* base, const Line& l, F f) {
  if ((l.mods & ~3u) == 0) {
    Each<kSources, true, kSaturate, 1, kLanes, false, 0, kUniform>(base, l, f);
  } else if ((l.mods & ~12u) == 0) {
    Each<kSources, true, kSaturate, 1, kLanes, false, 1, kUniform>(base, l, f);
  } else if (kSources == 3 && (l.mods & ~48u) == 0) {
    Each<kSources, true, kSaturate, 1, kLanes, false, 2, kUniform>(base, l, f);
  } else {
    Each<kSources, true, kSaturate, 1, kLanes, false, -1, kUniform>(base, l, f);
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
// kUniform as for Each.
template <bool kModifiers, bool kSaturate, bool kInOrder, int kUniform>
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
  Vec8 ua[4], ub[4];
  for (int k = 0; k < 4; ++k) {
    ua[k] = Load8(a[k]);
    ub[k] = Load8(b[k]);
  }
  const Vec8 uc = Load8(add);
  // Uniforms carry no modifier.
  const auto x = [&](int k, int i) QUILLET_VEC_LAMBDA {
    return (kUniform & 1) ? ua[k] : Read8<kModifiers>(a[k] + i, ma);
  };
  const auto y = [&](int k, int i) QUILLET_VEC_LAMBDA {
    return (kUniform & 2) ? ub[k] : Read8<kModifiers>(b[k] + i, mb);
  };
  for (int i = 0; i < kLanes; i += 8) {
    Vec8 sum = x(0, i) * y(0, i);
    if (n == 2) {
      sum = sum + x(1, i) * y(1, i) + ((kUniform & 4) ? uc : Read8<kModifiers>(add + i, mc));
    } else {
      for (int k = 1; k < n; ++k) sum += x(k, i) * y(k, i);
    }
    Write8<kSaturate>(out + i, sum);
  }
}

template <StepKind kKind, bool kModifiers, bool kSaturate, int N = 1, int U = 0>
QUILLET_INLINE void RunLine(float* base, const Line& line) {
  // A copy the stores into the registers cannot be changing.
  const Line l = line;
  // Several components: no modifiers, the bit says some source stays.
  constexpr bool M = kModifiers && N == 1, S = kSaturate, T = kModifiers && N > 1;
  if constexpr (kKind == StepKind::kMov) {
    Each<1, M, S, N, kLanes, T, -1, U>(base, l, [](Vec8 x) QUILLET_VEC_LAMBDA { return x; });
  } else if constexpr (kKind == StepKind::kCopy) {
    Each<1, false, false, N, 0>(base, l, [](Vec8 x) QUILLET_VEC_LAMBDA { return x; });
  } else if constexpr (kKind == StepKind::kAdd) {
    const auto f = [](Vec8 x, Vec8 y) QUILLET_VEC_LAMBDA { return x + y; };
    if constexpr (M) EachModified<2, S, U>(base, l, f);
    else Each<2, false, S, N, kLanes, T, -1, U>(base, l, f);
  } else if constexpr (kKind == StepKind::kSub) {
    const auto f = [](Vec8 x, Vec8 y) QUILLET_VEC_LAMBDA { return x - y; };
    if constexpr (M) EachModified<2, S, U>(base, l, f);
    else Each<2, false, S, N, kLanes, T, -1, U>(base, l, f);
  } else if constexpr (kKind == StepKind::kMul) {
    const auto f = [](Vec8 x, Vec8 y) QUILLET_VEC_LAMBDA { return x * y; };
    if constexpr (M) EachModified<2, S, U>(base, l, f);
    else Each<2, false, S, N, kLanes, T, -1, U>(base, l, f);
  } else if constexpr (kKind == StepKind::kMad) {
    const auto f = [](Vec8 x, Vec8 y, Vec8 z) QUILLET_VEC_LAMBDA { return x * y + z; };
    if constexpr (M) EachModified<3, S, U>(base, l, f);
    else Each<3, false, S, N, kLanes, T, -1, U>(base, l, f);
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
    Each<3, M, S, N, kLanes, T, -1, U>(base, l, [](Vec8 f, Vec8 x, Vec8 y) QUILLET_VEC_LAMBDA {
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
    Dot<kModifiers, S, N == 2, U>(base, l, 3);
  } else if constexpr (kKind == StepKind::kDp4) {
    Dot<kModifiers, S, N == 2, U>(base, l, 4);
  } else if constexpr (kKind == StepKind::kDp2Add) {
    Dot<kModifiers, S, N == 2, U>(base, l, 2);
  }
}

// Which kinds have which variants (see LineCode).
constexpr bool Wide(StepKind k) {
  return k == StepKind::kMov || k == StepKind::kAdd || k == StepKind::kSub || k == StepKind::kMul ||
         k == StepKind::kMad || k == StepKind::kLrp;
}
constexpr bool Single(StepKind k) {
  return k == StepKind::kMin || k == StepKind::kMax || k == StepKind::kSlt || k == StepKind::kSge ||
         k == StepKind::kCmp || k == StepKind::kCnd;
}
// Functions of floats lane by lane, which apply the modifier and saturation
// the line has: one routine for their four codes.
constexpr bool Functional(StepKind k) { return k >= StepKind::kFrc && k <= StepKind::kPow; }
constexpr bool Dotted(StepKind k) {
  return k == StepKind::kDp3 || k == StepKind::kDp4 || k == StepKind::kDp2Add;
}

// The routine that runs a code: the code's own, or for the four codes of a
// functional kind, one of them. Uniform codes without a routine of their own
// (all of them without kUniforms) run that of the code without uniforms,
// which reads the uniforms' lanes.
constexpr int RoutineOf(int code, bool uniforms) {
  if (LineUniforms(code) != 0)
    return uniforms && HasUniformRoutine(code) ? code : RoutineOf(code % kBaseCodes, uniforms);
  const StepKind kind = LineKind(code);
  return Functional(kind) && LineCount(static_cast<uint16_t>(code)) == 1
             ? LineCode(kind, true, false)
             : code;
}

// A pair of lines (see kPairs): the first's value for a group of lanes goes
// straight into the second's sources, component by component. Each value
// is the one its line alone computes.

// A source's modifier and how far its next component lies (0: it stays).
template <int kCode, int kSource>
QUILLET_INLINE Modifier PairModifier(const Line& l) {
  if constexpr ((kCode & 2) != 0 && LineCount(kCode) == 1) return ModifierOf(l.mods, kSource);
  else return Modifier{};
}

template <int kCode, int kSource>
QUILLET_INLINE int PairStride(const Line& l) {
  if constexpr ((kCode & 2) != 0 && LineCount(kCode) > 1)
    return ((l.swizzle[0] >> kSource) & 1) ? 0 : kLanes;
  else return kLanes;
}

// A uniform source's value at component k (the others: unused).
template <int kCode, int kSource>
QUILLET_INLINE Vec8 UniformOf(const float* p, int stride, int k) {
  if constexpr ((LineUniforms(kCode) >> kSource) & 1) return Load8(p + k * stride);
  else return Vec8{};
}

template <int kCode, int kCarry, int kSource>
QUILLET_INLINE Vec8 SourceValue(const float* p, int stride, Modifier m, Vec8 uniform, int k, int i,
                                Vec8 carry) {
  constexpr bool kMods = (kCode & 2) != 0 && LineCount(kCode) == 1;
  if constexpr ((kCarry >> kSource) & 1) return Modify8<kMods>(carry, m);
  else if constexpr ((LineUniforms(kCode) >> kSource) & 1) return uniform;
  else return Read8<kMods>(p + k * stride + i, m);
}

// A component-by-component line's value at component k for the group of
// lanes at i, the sources of kCarry's bits being `carry`.
#define QUILLET_PAIR_SOURCE(n) \
  SourceValue<kCode, kCarry, n>(p##n, s##n, m##n, u##n, k, i, carry)
template <int kCode, int kCarry>
QUILLET_INLINE Vec8 LineValue(const float* p0, const float* p1, const float* p2, int s0, int s1,
                              int s2, Modifier m0, Modifier m1, Modifier m2, Vec8 u0, Vec8 u1,
                              Vec8 u2, int k, int i, Vec8 carry) {
  constexpr StepKind kKind = LineKind(kCode);
  const Vec8 x = QUILLET_PAIR_SOURCE(0);
  Vec8 v;
  if constexpr (kKind == StepKind::kMov) {
    v = x;
  } else if constexpr (kKind == StepKind::kAdd) {
    v = x + QUILLET_PAIR_SOURCE(1);
  } else if constexpr (kKind == StepKind::kSub) {
    v = x - QUILLET_PAIR_SOURCE(1);
  } else if constexpr (kKind == StepKind::kMul) {
    v = x * QUILLET_PAIR_SOURCE(1);
  } else if constexpr (kKind == StepKind::kMad) {
    v = x * QUILLET_PAIR_SOURCE(1) + QUILLET_PAIR_SOURCE(2);
  } else {
    static_assert(kKind == StepKind::kLrp);
    const Vec8 y = QUILLET_PAIR_SOURCE(1);
    const Vec8 z = QUILLET_PAIR_SOURCE(2);
    v = x * (y - z) + z;
  }
  if constexpr ((kCode & 1) != 0) v = Saturate8(v);
  return v;
}
#undef QUILLET_PAIR_SOURCE

// A dot product of two components in order (a count-2 dp2add line), as
// Dot computes it.
template <int kCode>
QUILLET_INLINE Vec8 Dot2Value(const float* a, const float* b, const float* c, Vec8 ub0, Vec8 ub1,
                              Vec8 uc, int i) {
  constexpr int kUniform = LineUniforms(kCode);
  const Vec8 y0 = (kUniform & 2) ? ub0 : Load8(b + i);
  const Vec8 y1 = (kUniform & 2) ? ub1 : Load8(b + kLanes + i);
  const Vec8 z = (kUniform & 4) ? uc : Load8(c + i);
  Vec8 sum = Load8(a + i) * y0;
  sum = sum + Load8(a + kLanes + i) * y1 + z;
  if constexpr ((kCode & 1) != 0) sum = Saturate8(sum);
  return sum;
}

// Two or three lines (kC < 0: two), each after the first reading the one
// before's result as its sources of kCarryB or kCarryC; kKeepA, kKeepB: the
// first two results are stored too.
#define QUILLET_LINE_SOURCES(x, kX, l)                                                      \
  const float *p##x##0 = base + l.src[0], *p##x##1 = base + l.src[1], *p##x##2 = base + l.src[2]; \
  const int s##x##0 = PairStride<kX, 0>(l), s##x##1 = PairStride<kX, 1>(l),                 \
            s##x##2 = PairStride<kX, 2>(l);                                                 \
  const Modifier m##x##0 = PairModifier<kX, 0>(l), m##x##1 = PairModifier<kX, 1>(l),         \
                 m##x##2 = PairModifier<kX, 2>(l)
#define QUILLET_LINE_UNIFORMS(x, kX)                                                \
  const Vec8 u##x##0 = UniformOf<kX, 0>(p##x##0, s##x##0, k),                       \
             u##x##1 = UniformOf<kX, 1>(p##x##1, s##x##1, k),                       \
             u##x##2 = UniformOf<kX, 2>(p##x##2, s##x##2, k)
#define QUILLET_LINE_VALUE(x, kX, kCarry, carry)                                                \
  LineValue<kX, kCarry>(p##x##0, p##x##1, p##x##2, s##x##0, s##x##1, s##x##2, m##x##0, m##x##1, \
                        m##x##2, u##x##0, u##x##1, u##x##2, k, i, carry)
// One component's value, or a chain of two, into a line of several whose
// sources of its carry stay on that one value (kC < 0: the second line is
// the wide one): computed once for each group of lanes.
template <int kA, int kB, int kC, int kCarryB, int kCarryC, bool kKeepA, bool kKeepB>
QUILLET_INLINE void RunSpread(float* base, const Line* lines) {
  constexpr bool kMiddle = kC >= 0;
  constexpr int kWide = kMiddle ? kC : kB;
  constexpr int kCarry = kMiddle ? kCarryC : kCarryB;
  static_assert(LineCount(kA) == 1 && LineKind(kA) != StepKind::kDp2Add);
  static_assert(!kMiddle || LineCount(kB) == 1);
  constexpr int kCount = LineCount(kWide);
  const Line& a = lines[0];
  const Line& b = lines[1];
  const Line& w = lines[kMiddle ? 2 : 1];
  float* a_out = base + a.dst;
  float* b_out = base + b.dst;
  float* w_out = base + w.dst;
  QUILLET_LINE_SOURCES(a, kA, a);
  QUILLET_LINE_SOURCES(b, kB, b);
  QUILLET_LINE_SOURCES(w, kWide, w);
  constexpr int k0 = 0;
  const Vec8 ua0 = UniformOf<kA, 0>(pa0, sa0, k0), ua1 = UniformOf<kA, 1>(pa1, sa1, k0),
             ua2 = UniformOf<kA, 2>(pa2, sa2, k0);
  const Vec8 ub0 = UniformOf<kB, 0>(pb0, sb0, k0), ub1 = UniformOf<kB, 1>(pb1, sb1, k0),
             ub2 = UniformOf<kB, 2>(pb2, sb2, k0);
  Vec8 uw[kCount][3];
#pragma GCC unroll 4
  for (int k = 0; k < kCount; ++k) {
    uw[k][0] = UniformOf<kWide, 0>(pw0, sw0, k);
    uw[k][1] = UniformOf<kWide, 1>(pw1, sw1, k);
    uw[k][2] = UniformOf<kWide, 2>(pw2, sw2, k);
  }
  for (int i = 0; i < kLanes; i += 8) {
    Vec8 x = LineValue<kA, 0>(pa0, pa1, pa2, sa0, sa1, sa2, ma0, ma1, ma2, ua0, ua1, ua2, k0, i, Vec8{});
    if constexpr (kKeepA) Store8(a_out + i, x);
    if constexpr (kMiddle) {
      x = LineValue<kB, kCarryB>(pb0, pb1, pb2, sb0, sb1, sb2, mb0, mb1, mb2, ub0, ub1, ub2, k0, i, x);
      if constexpr (kKeepB) Store8(b_out + i, x);
    }
#pragma GCC unroll 4
    for (int k = 0; k < kCount; ++k)
      Store8(w_out + k * kLanes + i, LineValue<kWide, kCarry>(pw0, pw1, pw2, sw0, sw1, sw2, mw0, mw1, mw2,
                                                              uw[k][0], uw[k][1], uw[k][2], k, i, x));
  }
}

// Lines of as many components each.
template <int kA, int kB, int kC, int kCarryB, int kCarryC, bool kKeepA, bool kKeepB>
QUILLET_INLINE void RunInRow(float* base, const Line* lines) {
  constexpr bool kDot = LineKind(kA) == StepKind::kDp2Add;
  static_assert(!kDot || (LineCount(kA) == 2 && (kA & 2) == 0 && (LineUniforms(kA) & 1) == 0));
  constexpr int kCount = kDot ? 1 : LineCount(kA);
  static_assert(LineCount(kB) == kCount && (kC < 0 || LineCount(kC) == kCount));
  constexpr int kThird = kC < 0 ? kB : kC;
  // Every field is read before the first store.
  const Line& a = lines[0];
  const Line& b = lines[1];
  const Line& c = lines[kC < 0 ? 1 : 2];
  float* a_out = base + a.dst;
  float* b_out = base + b.dst;
  float* c_out = base + c.dst;
  QUILLET_LINE_SOURCES(a, kA, a);
  QUILLET_LINE_SOURCES(b, kB, b);
  QUILLET_LINE_SOURCES(c, kThird, c);
#pragma GCC unroll 4
  for (int k = 0; k < kCount; ++k) {
    const Vec8 ua0 = UniformOf<kA, 0>(pa0, sa0, k), ua2 = UniformOf<kA, 2>(pa2, sa2, k);
    const Vec8 ua1 = kDot ? ((LineUniforms(kA) & 2) ? Load8(pa1) : Vec8{}) : UniformOf<kA, 1>(pa1, sa1, k);
    const Vec8 ub1_dot = kDot && (LineUniforms(kA) & 2) ? Load8(pa1 + kLanes) : Vec8{};
    const Vec8 uc_dot = kDot && (LineUniforms(kA) & 4) ? Load8(pa2) : Vec8{};
    QUILLET_LINE_UNIFORMS(b, kB);
    QUILLET_LINE_UNIFORMS(c, kThird);
    for (int i = 0; i < kLanes; i += 8) {
      Vec8 x;
      if constexpr (kDot) {
        x = Dot2Value<kA>(pa0, pa1, pa2, ua1, ub1_dot, uc_dot, i);
      } else {
        x = LineValue<kA, 0>(pa0, pa1, pa2, sa0, sa1, sa2, ma0, ma1, ma2, ua0, ua1, ua2, k, i,
                             Vec8{});
      }
      if constexpr (kKeepA) Store8(a_out + k * kLanes + i, x);
      const Vec8 y = QUILLET_LINE_VALUE(b, kB, kCarryB, x);
      if constexpr (kC < 0) {
        Store8(b_out + k * kLanes + i, y);
      } else {
        if constexpr (kKeepB) Store8(b_out + k * kLanes + i, y);
        Store8(c_out + k * kLanes + i, QUILLET_LINE_VALUE(c, kThird, kCarryC, y));
      }
    }
  }
}
#undef QUILLET_LINE_VALUE
#undef QUILLET_LINE_UNIFORMS
#undef QUILLET_LINE_SOURCES

template <int kA, int kB, int kC, int kCarryB, int kCarryC, bool kKeepA, bool kKeepB>
QUILLET_INLINE void RunChain(float* base, const Line* lines) {
  constexpr bool kScalar = LineKind(kA) != StepKind::kDp2Add && LineCount(kA) == 1;
  if constexpr (kScalar && (kC < 0 ? LineCount(kB) > 1 : LineCount(kB) == 1 && LineCount(kC) > 1))
    RunSpread<kA, kB, kC, kCarryB, kCarryC, kKeepA, kKeepB>(base, lines);
  else
    RunInRow<kA, kB, kC, kCarryB, kCarryC, kKeepA, kKeepB>(base, lines);
}

template <int kPair, bool kKeep>
QUILLET_INLINE void RunPair(float* base, const Line* lines) {
  constexpr PairShape kShape = kPairs[kPair];
  RunChain<kShape.first, kShape.second, -1, kShape.carry, 0, kKeep, true>(base, lines);
}

template <int kTriple, bool kKeepA, bool kKeepB>
QUILLET_INLINE void RunTriple(float* base, const Line* lines) {
  constexpr TripleShape kShape = kTriples[kTriple];
  constexpr PairShape kPair = kPairs[kShape.pair];
  RunChain<kPair.first, kPair.second, kShape.third, kPair.carry, kShape.carry, kKeepA, kKeepB>(
      base, lines);
}

// Runs a line of that code; false for a general record's line or a texld,
// which it leaves alone.
template <int kCode>
QUILLET_INLINE bool RunCode(float* base, const Line& l) {
  constexpr StepKind kKind = LineKind(kCode);
  constexpr int kCount = LineCount(kCode);
  constexpr bool kMods = (kCode & 2) != 0, kSat = (kCode & 1) != 0;
  constexpr int kUniform = LineUniforms(kCode);
  if constexpr (kUniform != 0) {
    static_assert(HasUniformRoutine(kCode));
    RunLine<kKind, kMods, kSat, kCount, kUniform>(base, l);
    return true;
  } else if constexpr (Wide(kKind) || (Single(kKind) && kCount == 1) ||
                       (Dotted(kKind) && kCount <= 2)) {
    RunLine<kKind, kMods, kSat, kCount>(base, l);
    return true;
  } else if constexpr (RoutineOf(kCode, false) != kCode || kKind == StepKind::kGeneral ||
                       kKind == StepKind::kTexld) {
    return false;
  } else if constexpr (Functional(kKind) && kCount == 1) {
    RunLine<kKind, true, false>(base, l);
    return true;
  } else if constexpr (kKind == StepKind::kCopy && !kMods && !kSat && kCount <= 3) {
    RunLine<kKind, false, false, kCount>(base, l);
    return true;
  } else {
    return false;
  }
}

// Every code from 0 to kCodeCount - 1 as X(thousands, hundreds, tens, units).
#define QUILLET_CODES_OF(X, a, h, t)                                                 \
  X(a, h, t, 0) X(a, h, t, 1) X(a, h, t, 2) X(a, h, t, 3) X(a, h, t, 4) X(a, h, t, 5) \
  X(a, h, t, 6) X(a, h, t, 7) X(a, h, t, 8) X(a, h, t, 9)
#define QUILLET_CODES_OF_100(X, a, h)                                                  \
  QUILLET_CODES_OF(X, a, h, 0) QUILLET_CODES_OF(X, a, h, 1) QUILLET_CODES_OF(X, a, h, 2) \
  QUILLET_CODES_OF(X, a, h, 3) QUILLET_CODES_OF(X, a, h, 4) QUILLET_CODES_OF(X, a, h, 5) \
  QUILLET_CODES_OF(X, a, h, 6) QUILLET_CODES_OF(X, a, h, 7) QUILLET_CODES_OF(X, a, h, 8) \
  QUILLET_CODES_OF(X, a, h, 9)
#define QUILLET_CODES_OF_1000(X, a)                                                        \
  QUILLET_CODES_OF_100(X, a, 0) QUILLET_CODES_OF_100(X, a, 1) QUILLET_CODES_OF_100(X, a, 2) \
  QUILLET_CODES_OF_100(X, a, 3) QUILLET_CODES_OF_100(X, a, 4) QUILLET_CODES_OF_100(X, a, 5) \
  QUILLET_CODES_OF_100(X, a, 6) QUILLET_CODES_OF_100(X, a, 7) QUILLET_CODES_OF_100(X, a, 8) \
  QUILLET_CODES_OF_100(X, a, 9)
#define QUILLET_CODES(X)                                                                  \
  QUILLET_CODES_OF_1000(X, 0) QUILLET_CODES_OF_1000(X, 1) QUILLET_CODES_OF_1000(X, 2)      \
  QUILLET_CODES_OF_100(X, 3, 0) QUILLET_CODES_OF_100(X, 3, 1) QUILLET_CODES_OF_100(X, 3, 2) \
  QUILLET_CODES_OF(X, 3, 3, 0) QUILLET_CODES_OF(X, 3, 3, 1) X(3, 3, 2, 0) X(3, 3, 2, 1)     \
  X(3, 3, 2, 2) X(3, 3, 2, 3) X(3, 3, 2, 4) X(3, 3, 2, 5) X(3, 3, 2, 6) X(3, 3, 2, 7)
static_assert(kCodeCount == 3328, "QUILLET_CODES lists every code");

// And every pair of kPairs.
#define QUILLET_PAIRS(X) \
  X(0) X(1) X(2) X(3) X(4) X(5) X(6) X(7) X(8) X(9) X(10) X(11) X(12) X(13) X(14) X(15) X(16) X(17) \
  X(18) X(19)
static_assert(kPairCount == 20, "QUILLET_PAIRS lists every pair");
#define QUILLET_TRIPLES(X) X(0) X(1) X(2) X(3) X(4) X(5) X(6) X(7) X(8)
static_assert(kTripleCount == 9, "QUILLET_TRIPLES lists every triple");

#define QUILLET_ADDRESS(a, h, t, u) &&code_##a##h##t##u,
#define QUILLET_PAIR_ADDRESS(p) &&pair_##p##_0, &&pair_##p##_1,
#define QUILLET_TRIPLE_ADDRESS(t) &&triple_##t##_0, &&triple_##t##_1, &&triple_##t##_2, &&triple_##t##_3,
#define QUILLET_TRIPLE_ROUTINE_OF(t, v)                    \
  triple_##t##_##v : {                                     \
    RunTriple<t, (v & 2) != 0, (v & 1) != 0>(base, line);  \
    line += 3;                                             \
    goto* kRoutines[line->code];                           \
  }
#define QUILLET_TRIPLE_ROUTINE(t)                                                    \
  QUILLET_TRIPLE_ROUTINE_OF(t, 0) QUILLET_TRIPLE_ROUTINE_OF(t, 1) QUILLET_TRIPLE_ROUTINE_OF(t, 2) \
  QUILLET_TRIPLE_ROUTINE_OF(t, 3)
#define QUILLET_PAIR_ROUTINE(p)    \
  pair_##p##_0 : {                 \
    RunPair<p, false>(base, line); \
    line += 2;                     \
    goto* kRoutines[line->code];   \
  }                                \
  pair_##p##_1 : {                 \
    RunPair<p, true>(base, line);  \
    line += 2;                     \
    goto* kRoutines[line->code];   \
  }
// Each routine goes on to the next line's itself, so that every routine's
// jump learns its own successors.
#define QUILLET_ROUTINE(a, h, t, u)                                              \
  code_##a##h##t##u : {                                                          \
    constexpr int kCode = a * 1000 + h * 100 + t * 10 + u;                       \
    if constexpr (kCode == kEndLine) {                                           \
      return;                                                                    \
    } else if constexpr (RoutineOf(kCode, kUniforms) != kCode) {                 \
      goto* kRoutines[RoutineOf(kCode, kUniforms)];                              \
    } else {                                                                     \
      if (!RunCode<kCode>(base, *line)) other(*line);                            \
      ++line;                                                                    \
      goto* kRoutines[line->code];                                               \
    }                                                                            \
  }

// The lines from `line` to the next end line, each by the routine of its
// code, through a table of the routines' addresses. A function keeping the
// addresses of its labels cannot be cloned for each instruction set, so it
// is written out once for each (`attributes`); `other` runs the lines of no
// routine. The portable build, for old processors, has no routines of its
// own for uniforms (kUniforms), which would double its size.
#define QUILLET_THREADED(name, attributes, uniforms)                                          \
  attributes __attribute__((noinline)) void name(float* base, const Line* line,               \
                                                 const OtherLine& other) {                   \
    constexpr bool kUniforms = uniforms;                                                     \
    static const void* const kRoutines[kCodeCount + 2 * kPairCount + 4 * kTripleCount] = {    \
        QUILLET_CODES(QUILLET_ADDRESS) QUILLET_PAIRS(QUILLET_PAIR_ADDRESS)                    \
            QUILLET_TRIPLES(QUILLET_TRIPLE_ADDRESS)};                                         \
    goto* kRoutines[line->code];                                                              \
    QUILLET_CODES(QUILLET_ROUTINE)                                                            \
    QUILLET_PAIRS(QUILLET_PAIR_ROUTINE)                                                       \
    QUILLET_TRIPLES(QUILLET_TRIPLE_ROUTINE)                                                   \
  }

}  // namespace
}  // namespace d3d9::shader
