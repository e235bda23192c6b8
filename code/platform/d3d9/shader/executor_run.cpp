// The executor's dispatch loop: one flat switch over the decoded records,
// with per-lane execution masks for divergent flow control. A record with a
// decoded step runs its lines when every batch lane executes it; Arithmetic
// is the general path for everything else.

#include <cmath>
#include <cstring>
#include <type_traits>

#include "d3d9/shader/executor.h"
#include "d3d9/shader/operations.h"
#include "d3d9/shader/vec8.h"

namespace d3d9::shader {
namespace {

using Result = float (*)[kLanes];

// Bit c of a write mask stands for component c, so a mask of 0b0101 writes components 0 and 2 and
// leaves 1 and 3 alone.
inline bool InMask(uint8_t mask, int c) { return (mask >> c) & 1u; }

// Operations written for Vec8 as well as float run without per-component
// loop set-up or alias checks. The result may be a source's own component
// (see in_place): each group of lanes is read before it is written.
template <typename F>
QUILLET_VEC_INLINE void Map1(Result r, uint8_t mask, const float* const* a, F f) {
  for (int c = 0; c < 4; ++c) {
    if (!InMask(mask, c)) continue;
    const float* x = a[c];
    float* out = r[c];
    // The callable's parameter types pick the path: a lambda taking auto also accepts Vec8 and
    // runs eight lanes at a time, while one declared with float goes lane by lane. The Vec8 path
    // needs kLanes to be a multiple of 8, since it has no tail loop.
    if constexpr (std::is_invocable_v<F, Vec8>) {
      for (int i = 0; i < kLanes; i += 8) Store8(out + i, f(Load8(x + i)));
    } else {
      for (int i = 0; i < kLanes; ++i) out[i] = f(x[i]);
    }
  }
}

template <typename F>
QUILLET_VEC_INLINE void Map2(Result r, uint8_t mask, const float* const* a,
                             const float* const* b, F f) {
  for (int c = 0; c < 4; ++c) {
    if (!InMask(mask, c)) continue;
    const float *x = a[c], *y = b[c];
    float* out = r[c];
    if constexpr (std::is_invocable_v<F, Vec8, Vec8>) {
      for (int i = 0; i < kLanes; i += 8) Store8(out + i, f(Load8(x + i), Load8(y + i)));
    } else {
      for (int i = 0; i < kLanes; ++i) out[i] = f(x[i], y[i]);
    }
  }
}

template <typename F>
QUILLET_VEC_INLINE void Map3(Result r, uint8_t mask, const float* const* a, const float* const* b,
          const float* const* d, F f) {
  for (int c = 0; c < 4; ++c) {
    if (!InMask(mask, c)) continue;
    const float *x = a[c], *y = b[c], *z = d[c];
    float* out = r[c];
    if constexpr (std::is_invocable_v<F, Vec8, Vec8, Vec8>) {
      for (int i = 0; i < kLanes; i += 8)
        Store8(out + i, f(Load8(x + i), Load8(y + i), Load8(z + i)));
    } else {
      for (int i = 0; i < kLanes; ++i) out[i] = f(x[i], y[i], z[i]);
    }
  }
}

// One value per lane, replicated into every written component.
template <typename F>
void Scalar1(Result r, uint8_t mask, const float* x, F f) {
  // The values go through a local array so that r may overlap x: no component is overwritten until
  // every lane has been read.
  float v[kLanes];
  for (int i = 0; i < kLanes; ++i) v[i] = f(x[i]);
  for (int c = 0; c < 4; ++c)
    if (InMask(mask, c)) std::memcpy(r[c], v, sizeof(v));
}

// Inlined into each build of Execute, so that it runs with that build's vectors.
__attribute__((always_inline)) inline void Dot(Result r, uint8_t mask, const float* const* a,
                                              const float* const* b, int n) {
  // The sum builds up in a local array because each later term still reads a and b; adding
  // directly into r would spoil those reads if r shared storage with a source. n is 3 or 4 here,
  // and terms are added in component order, which fixes the rounding.
  float v[kLanes];
  for (int i = 0; i < kLanes; ++i) v[i] = a[0][i] * b[0][i];
  for (int k = 1; k < n; ++k)
    for (int i = 0; i < kLanes; ++i) v[i] += a[k][i] * b[k][i];
  for (int c = 0; c < 4; ++c)
    if (InMask(mask, c)) std::memcpy(r[c], v, sizeof(v));
}

// cos into x, sin into y; arguments too large for the reduction, rare, go
// to the library lane by lane.
QUILLET_LANE_CLONES void SinCos(Result r, uint8_t mask, const float* t) {
  alignas(64) float s[kLanes], c[kLanes];
  for (int i = 0; i < kLanes; ++i) {
    float sin_i, cos_i;
    SinCosReduced(Abs(t[i]) <= kSinCosFastLimit ? t[i] : 0.0f, sin_i, cos_i);
    s[i] = sin_i;
    c[i] = cos_i;
  }
  LaneMask slow = 0;
  // The comparison is written as a negated <= so that NaN, which fails every ordered comparison,
  // also counts as slow.
  for (int i = 0; i < kLanes; ++i)
    slow |= static_cast<LaneMask>(!(Abs(t[i]) <= kSinCosFastLimit)) << i;
  // Each pass clears the lowest set bit, so 0b0110 handles lane 1, then lane 2. The test for zero
  // also protects __builtin_ctz, whose result is undefined for 0.
  for (; slow != 0; slow &= slow - 1) {
    const int i = __builtin_ctz(slow);
    s[i] = std::sin(t[i]);
    c[i] = std::cos(t[i]);
  }
  // Only components 0 and 1 are produced; mask bits 2 and 3 have no effect on r here.
  if (InMask(mask, 0)) std::memcpy(r[0], c, sizeof(c));
  if (InMask(mask, 1)) std::memcpy(r[1], s, sizeof(s));
}

}  // namespace

// The two common operands, a plain register or a constant, without a call.
inline void ExecutorContext::FetchInline(const Source& s, int which, Operand& out) {
  // The operand is four pointers into the register file, not a copy, so a swizzle costs nothing:
  // out.c[c] simply points at component swizzle[c]. The pointers see any later write to that
  // register, which is why results normally go to a separate buffer.
  if (s.file == File::kLane && !s.relative && s.mod == SourceMod::kNone) {
    const Register& r = regs_[s.index];
    for (int c = 0; c < 4; ++c) out.c[c] = r[s.swizzle[c]];
  } else if (s.uniform != kNoUniform) {
    // Neither swizzle nor modifier is applied on this path, so the uniform slot has to hold the
    // operand in its final form already.
    for (int c = 0; c < 4; ++c) out.c[c] = regs_[kUniformSlot + s.uniform][c];
  } else {
    Fetch(s, which, out);
  }
}

// Runs one non-flow instruction in three stages: fetch operands as component pointers, compute
// into r, then hand over to Commit. The computation covers all lanes, active or not, so keeping
// inactive lanes unchanged is not the business of the individual cases. Texkill and nop produce no
// register result and skip Commit.
QUILLET_LANE_CLONES
void ExecutorContext::Arithmetic(const Instruction& in) {
  const uint8_t mask = in.dst.mask;
  // Writing straight into the destination register is allowed only when every batch lane is
  // active, because the cases overwrite all lanes. With batch_ 0b1111 and exec_ 0b0111, lane 3 is
  // idle and must keep its old value, so the result goes to result_ instead. Lanes outside the
  // batch count as active in this test, as their contents do not matter.
  out_ = in.in_place && (exec_ | ~batch_) == kAllLanes ? regs_[in.dst.index] : result_;
  const Result r = out_;
  Operand a, b, d;
  // Matrix rows and texture operands are fetched by their cases.
  const bool plain = in.op < Op::kM4x4 || in.op == Op::kSetp;
  // Texkill does its own fetch in its case, so it is left out here to avoid fetching twice.
  if (in.source_count > 0 && in.op != Op::kTexkill) FetchInline(in.src[0], 0, a);
  if (in.source_count > 1 && plain) FetchInline(in.src[1], 1, b);
  if (in.source_count > 2 && plain) FetchInline(in.src[2], 2, d);
  switch (in.op) {
    case Op::kNop:
      break;
    case Op::kMov:
    case Op::kMova:
      Map1(r, mask, a.c, [](auto x) QUILLET_VEC_LAMBDA { return x; });
      Commit(in);
      break;
    case Op::kAdd:
      Map2(r, mask, a.c, b.c, [](auto x, auto y) QUILLET_VEC_LAMBDA { return x + y; });
      Commit(in);
      break;
    case Op::kSub:
      Map2(r, mask, a.c, b.c, [](auto x, auto y) QUILLET_VEC_LAMBDA { return x - y; });
      Commit(in);
      break;
    case Op::kMul:
      Map2(r, mask, a.c, b.c, [](auto x, auto y) QUILLET_VEC_LAMBDA { return x * y; });
      Commit(in);
      break;
    case Op::kMad:
      Map3(r, mask, a.c, b.c, d.c, [](auto x, auto y, auto z) QUILLET_VEC_LAMBDA { return x * y + z; });
      Commit(in);
      break;
    case Op::kMin:
      Map2(r, mask, a.c, b.c, Min);
      Commit(in);
      break;
    case Op::kMax:
      Map2(r, mask, a.c, b.c, Max);
      Commit(in);
      break;
    case Op::kSlt:
      // Parameters are float, not auto, because the choice between 1 and 0 is made per lane. A NaN
      // on either side gives 0 here and in kSge alike, so the two are not exact opposites.
      Map2(r, mask, a.c, b.c, [](float x, float y) { return x < y ? 1.0f : 0.0f; });
      Commit(in);
      break;
    case Op::kSge:
      Map2(r, mask, a.c, b.c, [](float x, float y) { return x >= y ? 1.0f : 0.0f; });
      Commit(in);
      break;
    case Op::kRcp:
      // Scalar operations read component 3 of the swizzled operand; a replicated swizzle such as
      // .xxxx therefore puts the chosen component there.
      Scalar1(r, mask, a.c[3], Rcp);
      Commit(in);
      break;
    case Op::kRsq:
      Scalar1(r, mask, a.c[3], Rsq);
      Commit(in);
      break;
    case Op::kExp:
    case Op::kExpp:
      Scalar1(r, mask, a.c[3], Exp2);
      Commit(in);
      break;
    case Op::kLog:
    case Op::kLogp:
      Scalar1(r, mask, a.c[3], Log2Abs);
      Commit(in);
      break;
    case Op::kPow: {
      float v[kLanes];
      for (int i = 0; i < kLanes; ++i) v[i] = Pow(a.c[3][i], b.c[3][i]);
      for (int c = 0; c < 4; ++c)
        if (InMask(mask, c)) std::memcpy(r[c], v, sizeof(v));
      Commit(in);
      break;
    }
    case Op::kDp3:
      Dot(r, mask, a.c, b.c, 3);
      Commit(in);
      break;
    case Op::kDp4:
      Dot(r, mask, a.c, b.c, 4);
      Commit(in);
      break;
    case Op::kDp2Add: {
      float v[kLanes];
      // Only two products are summed, and the addend comes from component 3 of the third operand:
      // (1, 2) with (3, 4) plus 5 gives 3 + 8 + 5 = 16.
      for (int i = 0; i < kLanes; ++i) v[i] = a.c[0][i] * b.c[0][i] + a.c[1][i] * b.c[1][i] + d.c[3][i];
      for (int c = 0; c < 4; ++c)
        if (InMask(mask, c)) std::memcpy(r[c], v, sizeof(v));
      Commit(in);
      break;
    }
    case Op::kLit:
      for (int i = 0; i < kLanes; ++i) {
        constexpr float kMaxPower = 127.9961f;
        float x = a.c[0][i], y = a.c[1][i];
        // The exponent is clamped to both ends of the range before use. The power is taken only
        // when x and y are both positive, so std::pow never sees a zero or negative base.
        float power = Min(Max(a.c[3][i], -kMaxPower), kMaxPower);
        r[0][i] = 1.0f;
        r[1][i] = x > 0.0f ? x : 0.0f;
        r[2][i] = x > 0.0f && y > 0.0f ? std::pow(y, power) : 0.0f;
        r[3][i] = 1.0f;
      }
      Commit(in);
      break;
    case Op::kDst:
      for (int i = 0; i < kLanes; ++i) {
        r[0][i] = 1.0f;
        r[1][i] = a.c[1][i] * b.c[1][i];
        r[2][i] = a.c[2][i];
        r[3][i] = b.c[3][i];
      }
      Commit(in);
      break;
    case Op::kLrp:
      // This form needs one multiplication: s = 0.25, x = 8, y = 4 gives 0.25 * 4 + 4 = 5. At s =
      // 0 the result is y.
      Map3(r, mask, a.c, b.c, d.c, [](auto s, auto x, auto y) QUILLET_VEC_LAMBDA {
        return s * (x - y) + y;
      });
      Commit(in);
      break;
    case Op::kFrc:
      Map1(r, mask, a.c, Frc);
      Commit(in);
      break;
    case Op::kCrs:
      for (int i = 0; i < kLanes; ++i) {
        // All six inputs are copied out first, since writing r[0] could otherwise change a source
        // that the next two lines still need. Component 3 of r is not computed.
        float ax = a.c[0][i], ay = a.c[1][i], az = a.c[2][i];
        float bx = b.c[0][i], by = b.c[1][i], bz = b.c[2][i];
        r[0][i] = ay * bz - az * by;
        r[1][i] = az * bx - ax * bz;
        r[2][i] = ax * by - ay * bx;
      }
      Commit(in);
      break;
    case Op::kSgn:
      Map1(r, mask, a.c, Sgn);
      Commit(in);
      break;
    case Op::kAbs:
      Map1(r, mask, a.c, Abs);
      Commit(in);
      break;
    case Op::kNrm:
      for (int i = 0; i < kLanes; ++i) {
        // The length comes from three components, yet the scale is applied to all four, so w is
        // divided by the length of xyz as well.
        float sum = a.c[0][i] * a.c[0][i] + a.c[1][i] * a.c[1][i] + a.c[2][i] * a.c[2][i];
        float f = 1.0f / std::sqrt(sum);
        for (int c = 0; c < 4; ++c) r[c][i] = a.c[c][i] * f;
      }
      Commit(in);
      break;
    case Op::kSinCos:
      SinCos(r, mask, a.c[3]);
      Commit(in);
      break;
    case Op::kCmp:
      // The test includes zero, so both 0.0 and -0.0 select x; a NaN selects y.
      Map3(r, mask, a.c, b.c, d.c, [](float s, float x, float y) { return s >= 0.0f ? x : y; });
      Commit(in);
      break;
    case Op::kCnd:
      Map3(r, mask, a.c, b.c, d.c, [](float s, float x, float y) { return s > 0.5f ? x : y; });
      Commit(in);
      break;
    case Op::kM4x4:
    case Op::kM4x3:
    case Op::kM3x4:
    case Op::kM3x3:
    case Op::kM3x2: {
      // The first digit of the name is the number of columns, the second the number of rows. kM4x3
      // thus makes three dot products of four terms each.
      const int columns = in.op == Op::kM4x4 || in.op == Op::kM4x3 ? 4 : 3;
      const int rows = in.op == Op::kM4x4 || in.op == Op::kM3x4 ? 4
                       : in.op == Op::kM3x2                     ? 2
                                                                : 3;
      for (int k = 0; k < rows; ++k) {
        // Rows lie in consecutive registers, so a copy of the source is stepped by k; the
        // instruction itself is shared and const. Row k fills component k of the result, and a
        // stays in use for all rows, so r must not overlap it.
        Source row = in.src[1];
        row.index = static_cast<uint16_t>(row.index + k);
        Fetch(row, 1, b);
        float* out = r[k];
        for (int i = 0; i < kLanes; ++i) out[i] = a.c[0][i] * b.c[0][i];
        for (int j = 1; j < columns; ++j)
          for (int i = 0; i < kLanes; ++i) out[i] += a.c[j][i] * b.c[j][i];
      }
      Commit(in);
      break;
    }
    case Op::kSetp:
      for (int c = 0; c < 4; ++c) {
        if (!InMask(mask, c)) continue;
        switch (in.compare) {
          case Compare::kGt: for (int i = 0; i < kLanes; ++i) r[c][i] = a.c[c][i] > b.c[c][i]; break;
          // The bool converts to 1.0f or 0.0f, giving one float flag per lane and component. With
          // NaN, only kNe yields 1.
          case Compare::kEq: for (int i = 0; i < kLanes; ++i) r[c][i] = a.c[c][i] == b.c[c][i]; break;
          case Compare::kGe: for (int i = 0; i < kLanes; ++i) r[c][i] = a.c[c][i] >= b.c[c][i]; break;
          case Compare::kLt: for (int i = 0; i < kLanes; ++i) r[c][i] = a.c[c][i] < b.c[c][i]; break;
          case Compare::kNe: for (int i = 0; i < kLanes; ++i) r[c][i] = a.c[c][i] != b.c[c][i]; break;
          case Compare::kLe: for (int i = 0; i < kLanes; ++i) r[c][i] = a.c[c][i] <= b.c[c][i]; break;
          case Compare::kNone: for (int i = 0; i < kLanes; ++i) r[c][i] = 0.0f; break;
        }
      }
      Commit(in);
      break;
    case Op::kDsx:
    case Op::kDsy:
      Derivative(in, a, in.op == Op::kDsx);
      Commit(in);
      break;
    case Op::kTexld:
    case Op::kTexldp:
    case Op::kTexldb:
    case Op::kTexldl:
    case Op::kTexldd:
      Sample(in, a);
      Commit(in);
      break;
    case Op::kTexkill: {
      Fetch(in.src[0], 0, a);
      // Only lanes that are executing and pass the predicate can be killed. The bit is just
      // recorded in killed_; exec_ is unchanged, so the lane goes on running.
      LaneMask lanes = exec_;
      if (in.predicated) lanes &= PredicateLanes(in.predicate_swizzle[0], in.predicate_not);
      for (int i = 0; i < kLanes; ++i) {
        // Components 0 to 2 are tested and w is ignored. Neither -0.0 nor NaN is less than zero,
        // so they do not kill.
        bool negative = a.c[0][i] < 0.0f || a.c[1][i] < 0.0f || a.c[2][i] < 0.0f;
        if (negative && ((lanes >> i) & 1u)) killed_ |= LaneMask{1} << i;
      }
      break;
    }
    default:
      break;
  }
}

// Walks the program once for all lanes together. exec_ holds the lanes running now; broken_,
// returned_ and stopped_ hold lanes switched off until the loop ends, until the call returns, or
// for good. Whenever a flow instruction rebuilds exec_ from a saved mask, it must subtract those
// that still apply, or a finished lane would come back to life.
QUILLET_LANE_CLONES
void ExecutorContext::Execute(const Program& program, const Bindings& bindings) {
  (void)bindings;
  const Instruction* code = program.code.data();
  const Step* steps = program.steps.data();
  const uint32_t size = static_cast<uint32_t>(program.code.size());
  const uint32_t limit = program.instruction_limit;
  uint32_t pc = 0;
  int fsp = 0;  // control frames in use
  int csp = 0;  // call frames in use
  while (pc < size) {
    const Instruction& in = code[pc];
    // This relies on the order of Op: flow instructions sit at kIfBool and above. They are
    // processed even with no lane active, because they push and pop the frames that later bring
    // lanes back.
    const bool flow = in.op >= Op::kIfBool;
    if (!flow && exec_ == 0) {
      ++pc;
      continue;
    }
    if (in.op == Op::kEnd) return;  // the end token, not an instruction
    // executed_ is counted once per instruction for the whole group of running lanes, so the
    // counts must be flushed before that group changes.
    if (exec_ != segment_lanes_) FlushCounts();
    if (executed_ >= limit) {
      // Some lane may have run its limit: those end here, the rest go on.
      FlushCounts();
      LaneMask done = 0;
      for (int i = 0; i < kLanes; ++i) done |= static_cast<LaneMask>(lane_executed_[i] >= limit) << i;
      if ((done & ~stopped_) != 0) {
        // A stopped lane is removed from exec_ at once and masked out at every later merge.
        // segment_lanes_ follows exec_ so that the next pass does not see a change of group and
        // flush again.
        stopped_ |= done & batch_;
        exec_ &= ~stopped_;
        segment_lanes_ = exec_;
      }
      if ((batch_ & ~stopped_) == 0) return;
      if (!flow && exec_ == 0) {
        ++pc;
        continue;
      }
    }
    ++executed_;
    if (!flow) {
      // steps runs parallel to code, so the same pc indexes both.
      const Step& step = steps[pc];
      if (step.kind != StepKind::kGeneral && (exec_ | ~batch_) == kAllLanes) RunStep(program, step);
      else Arithmetic(in);
      ++pc;
      continue;
    }
    switch (in.op) {
      // Flow control. Uniform conditions (b#, i#) still go through the masks
      // so that nesting inside divergent code stays consistent.
      case Op::kIfBool:
      case Op::kIfPred:
      case Op::kIfc: {
        if (fsp == kMaxFrames) return;
        LaneMask cond;
        if (in.op == Op::kIfBool) {
          // A uniform condition holds for all lanes or none, so the mask is either exec_ unchanged
          // or empty.
          cond = BoolConstant(in.src[0].index) ? exec_ : 0;
        } else if (in.op == Op::kIfPred) {
          cond = exec_ & PredicateLanes(in.src[0].swizzle[0], in.src[0].mod == SourceMod::kNot);
        } else {
          cond = exec_ & CompareLanes(in);
        }
        Frame& f = frames_[fsp++];
        f.kind = kFrameIf;
        f.outer = exec_;
        f.cond = cond;
        exec_ = cond;
        // With no lane taking the branch, control goes to the target itself, not past it: the
        // frame is already pushed, and the instruction there has to switch lanes or pop it.
        pc = exec_ == 0 ? in.target : pc + 1;
        continue;
      }
      case Op::kElse: {
        if (fsp == 0) return;
        const Frame& f = frames_[fsp - 1];
        // The else side gets the lanes that entered but failed the condition: outer 0b1111 and
        // cond 0b0101 leave 0b1010. Lanes that broke, returned or stopped inside the first branch
        // are already outside that set or are removed here.
        exec_ = f.outer & ~f.cond & ~broken_ & ~returned_ & ~stopped_;
        pc = exec_ == 0 ? in.target : pc + 1;
        continue;
      }
      case Op::kEndif: {
        if (fsp == 0) return;
        exec_ = frames_[--fsp].outer & ~broken_ & ~returned_ & ~stopped_;
        break;
      }
      case Op::kLoop:
      case Op::kRep: {
        // src[1] (loop) or src[0] (rep) is the integer constant: count, start, step.
        std::array<int32_t, 4> i = IntConstant(in.src[in.op == Op::kLoop ? 1 : 0].index);
        // The count is limited to 0 through 255, so a negative count runs the body zero times.
        int32_t count = std::min(std::max(i[0], 0), 255);
        if (count == 0 || exec_ == 0) {
          // No frame has been pushed yet, so the matching end must be skipped as well; running it
          // would pop an outer frame.
          pc = in.target + 1;
          continue;
        }
        if (fsp == kMaxFrames) return;
        Frame& f = frames_[fsp++];
        f.kind = in.op == Op::kLoop ? kFrameLoop : kFrameRep;
        f.outer = exec_;
        // Breaks belong to the innermost loop, so the outer set is put aside and restored at the
        // end. loop_ is saved likewise, and only kLoop gives it a new start value.
        f.saved_broken = broken_;
        f.saved_loop = loop_;
        f.remaining = count;
        f.step = i[2];
        f.head = pc + 1;
        broken_ = 0;
        if (in.op == Op::kLoop) loop_ = i[1];
        break;
      }
      case Op::kEndLoop:
      case Op::kEndRep: {
        if (fsp == 0) return;
        Frame& f = frames_[fsp - 1];
        // The count drops at the end of each pass, so 3 becomes 2, 1, 0 and the body runs three
        // times. With start 2 and step 3, loop_ is 2, 5 and 8 in those passes.
        --f.remaining;
        if (f.kind == kFrameLoop)
          loop_ = static_cast<int32_t>(static_cast<uint32_t>(loop_) + static_cast<uint32_t>(f.step));
        exec_ = f.outer & ~broken_ & ~returned_ & ~stopped_;
        if (f.remaining > 0 && exec_ != 0) {
          pc = f.head;
          continue;
        }
        // Unlike the test for another pass, this leaves out broken_: lanes that broke out of this
        // loop resume after it.
        exec_ = f.outer & ~returned_ & ~stopped_;
        broken_ = f.saved_broken;
        loop_ = f.saved_loop;
        --fsp;
        break;
      }
      case Op::kBreak:
        // There is no jump to the loop's end. The enclosing kEndif instructions must still run to
        // pop their frames, while other instructions are skipped because exec_ is empty.
        broken_ |= exec_;
        exec_ = 0;
        break;
      case Op::kBreakc: {
        LaneMask m = exec_ & CompareLanes(in);
        broken_ |= m;
        exec_ &= ~m;
        break;
      }
      case Op::kBreakp: {
        LaneMask m = exec_ & PredicateLanes(in.src[0].swizzle[0], in.src[0].mod == SourceMod::kNot);
        broken_ |= m;
        exec_ &= ~m;
        break;
      }
      case Op::kCall:
      case Op::kCallnzBool:
      case Op::kCallnzPred: {
        LaneMask enter = exec_;
        if (in.op == Op::kCallnzBool) {
          bool v = BoolConstant(in.src[1].index);
          if (in.src[1].mod == SourceMod::kNot) v = !v;
          if (!v) enter = 0;
        } else if (in.op == Op::kCallnzPred) {
          enter &= PredicateLanes(in.src[1].swizzle[0], in.src[1].mod == SourceMod::kNot);
        }
        if (enter == 0 || csp == kMaxCalls) break;
        CallFrame& cf = calls_[csp++];
        cf.return_pc = pc + 1;
        // The caller's full mask is saved, not just the entering lanes, so those that skipped the
        // call rejoin on return. control_depth records the frames open at entry, which lets kRet
        // tell a nested return from the final one.
        cf.saved_exec = exec_;
        cf.saved_returned = returned_;
        cf.saved_broken = broken_;
        cf.control_depth = static_cast<uint32_t>(fsp);
        exec_ = enter;
        returned_ = 0;
        broken_ = 0;
        pc = in.target;
        continue;
      }
      case Op::kRet: {
        if (csp == 0) {
          if (fsp == 0) return;
          // A return inside main's flow control ends those lanes.
          returned_ |= exec_;
          exec_ = 0;
          break;
        }
        CallFrame& cf = calls_[csp - 1];
        // Frames opened inside the subroutine are still in use, so this return only switches off
        // its lanes. Execution goes on to a kRet at the entry depth, where the call frame is
        // popped.
        if (static_cast<uint32_t>(fsp) != cf.control_depth) {
          returned_ |= exec_;
          exec_ = 0;
          break;
        }
        // Lanes that returned early come back here through saved_exec, but stopped_ still applies,
        // since a lane can reach its limit inside the call.
        exec_ = cf.saved_exec & ~stopped_;
        returned_ = cf.saved_returned;
        broken_ = cf.saved_broken;
        pc = cf.return_pc;
        --csp;
        continue;
      }
      case Op::kEnd:
        return;
      default:
        break;
    }
    ++pc;
  }
}

}  // namespace d3d9::shader
