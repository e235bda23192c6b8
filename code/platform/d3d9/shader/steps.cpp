#include "d3d9/shader/steps.h"

namespace d3d9::shader {
namespace {

uint16_t Offset(int slot_index, int component) {
  return static_cast<uint16_t>((slot_index * 4 + component) * kLanes);
}

StepKind KindOf(Op op) {
  switch (op) {
    case Op::kMov: return StepKind::kMov;
    case Op::kAdd: return StepKind::kAdd;
    case Op::kSub: return StepKind::kSub;
    case Op::kMul: return StepKind::kMul;
    case Op::kMad: return StepKind::kMad;
    case Op::kMin: return StepKind::kMin;
    case Op::kMax: return StepKind::kMax;
    case Op::kSlt: return StepKind::kSlt;
    case Op::kSge: return StepKind::kSge;
    case Op::kLrp: return StepKind::kLrp;
    case Op::kCmp: return StepKind::kCmp;
    case Op::kCnd: return StepKind::kCnd;
    case Op::kFrc: return StepKind::kFrc;
    case Op::kAbs: return StepKind::kAbs;
    case Op::kSgn: return StepKind::kSgn;
    case Op::kRcp: return StepKind::kRcp;
    case Op::kRsq: return StepKind::kRsq;
    case Op::kExp: case Op::kExpp: return StepKind::kExp;
    case Op::kLog: case Op::kLogp: return StepKind::kLog;
    case Op::kPow: return StepKind::kPow;
    case Op::kDp3: return StepKind::kDp3;
    case Op::kDp4: return StepKind::kDp4;
    case Op::kDp2Add: return StepKind::kDp2Add;
    default: return StepKind::kGeneral;
  }
}

bool Componentwise(StepKind kind) { return kind < StepKind::kRcp; }

// Where a source's components are read from, or false if only the general
// path can read it.
bool PlaceSource(const Source& s, Step& step, int which) {
  if (s.relative) return false;
  int base;
  if (s.file == File::kLane) {
    base = s.index;
    switch (s.mod) {
      case SourceMod::kNone: break;
      case SourceMod::kNeg: step.flip[which] = 0x80000000u; break;
      case SourceMod::kAbs: step.keep[which] = 0x7FFFFFFFu; break;
      case SourceMod::kAbsNeg:
        step.keep[which] = 0x7FFFFFFFu;
        step.flip[which] = 0x80000000u;
        break;
      default: return false;
    }
    for (int c = 0; c < 4; ++c) step.src[which][c] = Offset(base, s.swizzle[c]);
    return true;
  }
  if (s.uniform == kNoUniform) return false;
  // The uniform's lanes hold the operand swizzled and modified already.
  base = kUniformSlot + s.uniform;
  for (int c = 0; c < 4; ++c) step.src[which][c] = Offset(base, c);
  return true;
}

Step MakeStep(const Instruction& in) {
  Step step;
  const StepKind kind = KindOf(in.op);
  const Dest& d = in.dst;
  if (kind == StepKind::kGeneral || in.predicated || d.file != File::kLane || d.relative ||
      in.source_count > 3)
    return step;
  for (int i = 0; i < in.source_count; ++i)
    if (!PlaceSource(in.src[i], step, i)) return Step{};
  for (int i = 0; i < in.source_count; ++i)
    step.modifiers = step.modifiers || step.keep[i] != ~0u || step.flip[i] != 0;
  step.mask = d.mask;
  step.saturate = d.saturate;
  for (int c = 0; c < 4; ++c) step.dst[c] = Offset(d.index, c);
  // Component by component, a source component that is a destination
  // component written before it would be read after its change.
  if (Componentwise(kind)) {
    for (int c = 0; c < 4; ++c) {
      if (!((d.mask >> c) & 1u)) continue;
      for (int i = 0; i < in.source_count; ++i)
        for (int k = 0; k < c; ++k)
          if (((d.mask >> k) & 1u) && step.src[i][c] == step.dst[k]) return Step{};
    }
  }
  step.kind = kind;
  return step;
}

}  // namespace

void BuildSteps(Program& program) {
  program.steps.clear();
  program.steps.reserve(program.code.size());
  for (const Instruction& in : program.code) program.steps.push_back(MakeStep(in));
  program.straight_length = 0;
  for (uint32_t pc = 0; pc < program.code.size(); ++pc) {
    const Instruction& in = program.code[pc];
    if (in.op == Op::kEnd) {
      if (pc <= program.instruction_limit) program.straight_length = pc;
      return;
    }
    if (in.op >= Op::kIfBool || in.predicated) return;
  }
}

}  // namespace d3d9::shader
