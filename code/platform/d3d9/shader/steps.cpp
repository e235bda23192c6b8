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
    case Op::kTexld: return StepKind::kTexld;
    default: return StepKind::kGeneral;
  }
}

bool Componentwise(StepKind kind) { return kind < StepKind::kRcp; }

// Where a source's components lie, or false if only the general path can
// read it.
struct Place {
  int slot = 0;
  std::array<uint8_t, 4> swizzle{0, 1, 2, 3};
  uint8_t mods = 0;  // bit 0: absolute value, bit 1: negate
};

bool PlaceSource(const Source& s, Place& out) {
  if (s.relative) return false;
  if (s.file == File::kLane) {
    out.slot = s.index;
    out.swizzle = s.swizzle;
    switch (s.mod) {
      case SourceMod::kNone: break;
      case SourceMod::kNeg: out.mods = 2; break;
      case SourceMod::kAbs: out.mods = 1; break;
      case SourceMod::kAbsNeg: out.mods = 3; break;
      default: return false;
    }
    return true;
  }
  if (s.uniform == kNoUniform) return false;
  // The uniform's lanes hold the operand swizzled and modified already.
  out.slot = kUniformSlot + s.uniform;
  return true;
}

uint16_t Component(const Place& p, int c) { return Offset(p.slot, p.swizzle[c]); }

uint8_t PackSwizzle(const Place& p) {
  return static_cast<uint8_t>(p.swizzle[0] | p.swizzle[1] << 2 | p.swizzle[2] << 4 |
                              p.swizzle[3] << 6);
}

// Kinds whose lines may cover several components in a row: the common ones.
bool Widens(StepKind kind) {
  switch (kind) {
    case StepKind::kMov: case StepKind::kAdd: case StepKind::kSub: case StepKind::kMul:
    case StepKind::kMad: case StepKind::kLrp: case StepKind::kCopy:
      return true;
    default:
      return false;
  }
}

// Joins b, a line of one component, onto a when b carries a on: the next
// destination component from each source's next component, or from the same
// one for a source that stays (a replicate swizzle; kCopy: every source).
bool Extend(Line& a, const Line& b, StepKind kind, int sources) {
  const int count = LineCount(a.code);
  // A line of several components uses the modifier bit of its code for
  // sources that stay (it has no modifiers).
  const uint16_t one = static_cast<uint16_t>((a.code & ~2u) - (count - 1) * 4);
  if (!Widens(kind) || a.mods != 0 || b.code != one || count == 4 ||
      b.dst != a.dst + count * kLanes)
    return false;
  if (kind == StepKind::kCopy) {
    if (b.src[0] != a.src[0]) return false;
    a.code = static_cast<uint16_t>(a.code + 4);
    return true;
  }
  // The second component settles which sources stay.
  uint8_t stays = count == 1 ? 0 : a.swizzle[0];
  for (int i = 0; i < sources; ++i) {
    const int gap = b.src[i] - a.src[i];
    if (count == 1 && gap == 0) stays = static_cast<uint8_t>(stays | 1u << i);
    else if (gap != (((stays >> i) & 1u) ? 0 : count * kLanes)) return false;
  }
  a.swizzle[0] = stays;
  a.code = static_cast<uint16_t>(a.code + 4);
  if (stays != 0) a.code = static_cast<uint16_t>(a.code | 2u);
  return true;
}

// Pushes a line of the record's, joined onto the last one where it can be.
void PushLine(std::vector<Line>& lines, size_t first, const Line& line, StepKind kind,
              int sources) {
  if (lines.size() > first && Extend(lines.back(), line, kind, sources)) return;
  lines.push_back(line);
}

// The lines of one record, or false when it stays a general record.
bool MakeLines(const Instruction& in, uint32_t record, StepKind& kind_out,
               std::vector<Line>& lines) {
  const StepKind kind = KindOf(in.op);
  const Dest& d = in.dst;
  if (kind == StepKind::kTexld) {
    // in_place: a whole plain register, not the coordinate's.
    Place coord;
    const std::array<uint8_t, 4> identity{0, 1, 2, 3};
    if (!in.in_place || d.saturate || !PlaceSource(in.src[0], coord) || coord.mods != 0 ||
        in.src[1].swizzle != identity)
      return false;
    Line line;
    line.code = LineCode(kind, false, false);
    line.dst = Offset(d.index, 0);
    line.src = {Component(coord, 0), Component(coord, 1), in.src[1].index};
    line.record = record;
    lines.push_back(line);
    kind_out = kind;
    return true;
  }
  if (kind == StepKind::kGeneral || in.predicated || d.file != File::kLane || d.relative ||
      in.source_count > 3)
    return false;
  Place places[3];
  uint8_t mods = 0;
  for (int i = 0; i < in.source_count; ++i) {
    if (!PlaceSource(in.src[i], places[i])) return false;
    mods = static_cast<uint8_t>(mods | places[i].mods << (2 * i));
  }
  const uint16_t code = LineCode(kind, mods != 0, d.saturate);
  if (Componentwise(kind)) {
    // Component by component, a source component that is a destination
    // component written before it would be read after its change.
    for (int c = 0; c < 4; ++c) {
      if (!((d.mask >> c) & 1u)) continue;
      for (int i = 0; i < in.source_count; ++i)
        for (int k = 0; k < c; ++k)
          if (((d.mask >> k) & 1u) && Component(places[i], c) == Offset(d.index, k)) return false;
    }
    const size_t first = lines.size();
    for (int c = 0; c < 4; ++c) {
      if (!((d.mask >> c) & 1u)) continue;
      Line line;
      line.code = code;
      line.mods = mods;
      line.dst = Offset(d.index, c);
      for (int i = 0; i < in.source_count; ++i) line.src[i] = Component(places[i], c);
      PushLine(lines, first, line, kind, in.source_count);
    }
    kind_out = kind;
    return true;
  }
  // One value, read whole before it is written: no source can be disturbed.
  if ((d.mask & 0xF) == 0) return false;
  const int first = __builtin_ctz(d.mask & 0xF);
  Line line;
  line.code = code;
  line.mods = mods;
  line.dst = Offset(d.index, first);
  const bool dot = kind == StepKind::kDp3 || kind == StepKind::kDp4 || kind == StepKind::kDp2Add;
  for (int i = 0; i < in.source_count; ++i) {
    if (dot && i < 2) {
      line.src[i] = Offset(places[i].slot, 0);
      line.swizzle[i] = PackSwizzle(places[i]);
    } else {
      line.src[i] = Component(places[i], 3);  // replicate swizzles: any component
    }
  }
  if (dot) {
    // Products of x with x, y with y...: the line's second variant.
    const int n = kind == StepKind::kDp4 ? 4 : kind == StepKind::kDp3 ? 3 : 2;
    bool in_order = true;
    for (int k = 0; k < n; ++k)
      in_order = in_order && places[0].swizzle[k] == k && places[1].swizzle[k] == k;
    if (in_order) line.code = LineCode(kind, mods != 0, d.saturate, 2);
  }
  lines.push_back(line);
  const size_t copies = lines.size();
  for (int c = first + 1; c < 4; ++c) {
    if (!((d.mask >> c) & 1u)) continue;
    Line copy;
    copy.code = LineCode(StepKind::kCopy, false, false);
    copy.dst = Offset(d.index, c);
    copy.src[0] = Offset(d.index, first);
    PushLine(lines, copies, copy, StepKind::kCopy, 1);
  }
  kind_out = kind;
  return true;
}

}  // namespace

void BuildSteps(Program& program) {
  program.steps.clear();
  program.lines.clear();
  program.steps.reserve(program.code.size());
  for (uint32_t pc = 0; pc < program.code.size(); ++pc) {
    Step step;
    step.first_line = static_cast<uint32_t>(program.lines.size());
    if (!MakeLines(program.code[pc], pc, step.kind, program.lines)) {
      program.lines.resize(step.first_line);
      step.kind = StepKind::kGeneral;
      Line general;
      general.record = pc;
      program.lines.push_back(general);
    }
    step.line_count = static_cast<uint8_t>(program.lines.size() - step.first_line);
    program.steps.push_back(step);
  }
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
