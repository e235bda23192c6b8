#include "d3d9/shader/steps.h"

#include <algorithm>
#include <vector>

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

// The registers a line of a straight run reads and writes, for moving lines
// past each other: each operand as its slot and components.
struct Operand {
  int slot = 0;
  uint8_t components = 0;
  uint16_t* offset = nullptr;  // the line's field naming it
  bool base = false;           // *offset names the slot's x (dp3, dp4, dp2add products)
};

struct Access {
  Operand reads[3];
  int read_count = 0;
  Operand write;
  bool pinned = false;  // texld: its record may run, reading and writing as written
};

int SlotOfOffset(int offset) { return offset / (4 * kLanes); }
int ComponentOfOffset(int offset) { return (offset / kLanes) % 4; }

// False for a line whose effects only its record knows (a general record).
bool AccessOf(Line& line, Access& out) {
  const StepKind kind = LineKind(line.code);
  const int count = LineCount(line.code);
  if (kind == StepKind::kGeneral) return false;
  out = Access{};
  auto component_run = [](int offset, int n) {
    return static_cast<uint8_t>(((1u << n) - 1) << ComponentOfOffset(offset));
  };
  if (kind == StepKind::kTexld) {
    // The record reads the coordinate register whole.
    out.pinned = true;
    for (int i = 0; i < 2; ++i) out.reads[out.read_count++] = {SlotOfOffset(line.src[i]), 0xF, &line.src[i]};
    out.write = {SlotOfOffset(line.dst), 0xF, &line.dst};
    return true;
  }
  const bool dot = kind == StepKind::kDp3 || kind == StepKind::kDp4 || kind == StepKind::kDp2Add;
  const bool several = count > 1 && kind != StepKind::kCopy && !dot;
  const uint8_t stays = several && (line.code & 2u) ? line.swizzle[0] : 0;
  for (int i = 0; i < LineSources(kind); ++i) {
    Operand& o = out.reads[out.read_count++];
    o.offset = &line.src[i];
    o.slot = SlotOfOffset(line.src[i]);
    if (dot && i < 2) {
      const int n = kind == StepKind::kDp4 ? 4 : kind == StepKind::kDp3 ? 3 : 2;
      o.base = true;
      for (int k = 0; k < n; ++k) o.components |= static_cast<uint8_t>(1u << ((line.swizzle[i] >> (2 * k)) & 3));
    } else {
      o.components = component_run(line.src[i], several && !((stays >> i) & 1u) ? count : 1);
    }
  }
  const int written = kind == StepKind::kCopy || several ? count : 1;
  out.write = {SlotOfOffset(line.dst), component_run(line.dst, written), &line.dst};
  return true;
}

bool IsTemp(int slot_index) {
  return slot_index >= slot::kTemp && slot_index < slot::kTemp + slot::kTempCount;
}

void MoveTo(Operand& o, int slot) {
  const int component = o.base ? 0 : ComponentOfOffset(*o.offset);
  *o.offset = Offset(slot, component);
  o.slot = slot;
}

// The lines of a straight run in an order that puts independent work
// between a line and the one that needs its result, so that the processor
// overlaps them: temporaries that several lines write in turn get a register
// of their own for each value (where every reader finds the value whole in
// one place), then the lines go in order of the longest chain after them.
// Every operation reads the same values, so results are the same.
// Programs longer than this keep their order: the choice below looks at
// every waiting line for each one placed.
constexpr uint32_t kMaxScheduledLines = 512;

// Empty where the lines stay in order.
std::vector<Line> ScheduleStraight(const Program& program, std::vector<Line> lines) {
  if (lines.size() > kMaxScheduledLines) return {};
  const int n = static_cast<int>(lines.size());
  std::vector<Access> access(n);
  for (int i = 0; i < n; ++i)
    if (!AccessOf(lines[i], access[i])) return {};
  // Which line last wrote each slot's component (-1: the value at the start).
  constexpr int kLocations = kFileSlots * 4;
  std::vector<int> writer(kLocations, -1);
  std::vector<bool> pinned(n, false), read(n, false);
  for (int i = 0; i < n; ++i) {
    for (int r = 0; r < access[i].read_count; ++r) {
      const Operand& o = access[i].reads[r];
      int first = -2;
      bool mixed = false;
      for (int c = 0; c < 4; ++c) {
        if (!((o.components >> c) & 1u)) continue;
        const int w = writer[o.slot * 4 + c];
        mixed = mixed || (first != -2 && w != first);
        first = first == -2 ? w : first;
      }
      for (int c = 0; c < 4; ++c) {
        if (!((o.components >> c) & 1u)) continue;
        const int w = writer[o.slot * 4 + c];
        if (w < 0) continue;
        read[w] = true;
        if (mixed || access[i].pinned) pinned[w] = true;
      }
    }
    for (int c = 0; c < 4; ++c)
      if ((access[i].write.components >> c) & 1u) writer[access[i].write.slot * 4 + c] = i;
    if (access[i].pinned) pinned[i] = true;
  }
  // New registers for the temporaries' values, past those the program names.
  int next_slot = slot::kTemp + program.temp_count;
  std::vector<int> moved(n, -1);
  std::fill(writer.begin(), writer.end(), -1);
  for (int i = 0; i < n; ++i) {
    for (int r = 0; r < access[i].read_count; ++r) {
      Operand& o = access[i].reads[r];
      const int w = writer[o.slot * 4 + __builtin_ctz(o.components)];
      if (w >= 0 && moved[w] >= 0) MoveTo(o, moved[w]);
    }
    Operand& d = access[i].write;
    for (int c = 0; c < 4; ++c)
      if ((d.components >> c) & 1u) writer[d.slot * 4 + c] = i;
    if (IsTemp(d.slot) && read[i] && !pinned[i] && next_slot < slot::kTemp + slot::kTempCount) {
      moved[i] = next_slot++;
      MoveTo(d, moved[i]);
    }
  }
  // What each line must follow: the writes it reads, the reads and writes
  // it overwrites.
  std::vector<std::vector<int>> after(n);
  std::vector<int> last_write(kLocations, -1);
  std::vector<std::vector<int>> reads_since(kLocations);
  for (int i = 0; i < n; ++i) {
    auto locations = [](const Operand& o, auto f) {
      for (int c = 0; c < 4; ++c)
        if ((o.components >> c) & 1u) f(o.slot * 4 + c);
    };
    for (int r = 0; r < access[i].read_count; ++r)
      locations(access[i].reads[r], [&](int at) {
        if (last_write[at] >= 0) after[i].push_back(last_write[at]);
      });
    locations(access[i].write, [&](int at) {
      if (last_write[at] >= 0) after[i].push_back(last_write[at]);
      for (int reader : reads_since[at])
        if (reader != i) after[i].push_back(reader);
    });
    for (int r = 0; r < access[i].read_count; ++r)
      locations(access[i].reads[r], [&](int at) { reads_since[at].push_back(i); });
    locations(access[i].write, [&](int at) {
      last_write[at] = i;
      reads_since[at].clear();
    });
  }
  // The longest chain from each line to the end, a texld weighing more.
  std::vector<int> height(n, 0), waiting(n, 0);
  std::vector<std::vector<int>> before(n);
  for (int i = 0; i < n; ++i) {
    std::sort(after[i].begin(), after[i].end());
    after[i].erase(std::unique(after[i].begin(), after[i].end()), after[i].end());
    waiting[i] = static_cast<int>(after[i].size());
    for (int p : after[i]) before[p].push_back(i);
  }
  for (int i = n - 1; i >= 0; --i) {
    int longest = 0;
    for (int s : before[i]) longest = std::max(longest, height[s]);
    height[i] = longest + (access[i].pinned ? 4 : 1);
  }
  std::vector<Line> order;
  order.reserve(n);
  std::vector<bool> done(n, false);
  for (int step = 0; step < n; ++step) {
    int pick = -1;
    for (int i = 0; i < n; ++i)
      if (!done[i] && waiting[i] == 0 && (pick < 0 || height[i] > height[pick])) pick = i;
    done[pick] = true;
    order.push_back(lines[pick]);
    for (int s : before[pick]) --waiting[s];
  }
  return order;
}

// Gives lines that read uniforms the codes whose routines read them once.
void MarkUniforms(std::vector<Line>& lines) {
  for (Line& line : lines) {
    const StepKind kind = LineKind(line.code);
    if (kind == StepKind::kGeneral || kind == StepKind::kTexld) continue;
    int uniforms = 0;
    for (int i = 0; i < LineSources(kind); ++i)
      if (SlotOfOffset(line.src[i]) >= kUniformSlot) uniforms |= 1 << i;
    const int code = line.code + kBaseCodes * uniforms;
    if (HasUniformRoutine(code)) line.code = static_cast<uint16_t>(code);
  }
}

bool Overlap(const Operand& a, const Operand& b) {
  return a.slot == b.slot && (a.components & b.components) != 0;
}

bool ReadsAny(const Access& a, const Operand& o) {
  for (int r = 0; r < a.read_count; ++r)
    if (Overlap(a.reads[r], o)) return true;
  return false;
}

int PairOf(uint16_t first, uint16_t second, int carry) {
  for (int p = 0; p < kPairCount; ++p)
    if (kPairs[p].first == first && kPairs[p].second == second && kPairs[p].carry == carry) return p;
  return -1;
}

int TripleOf(int pair, uint16_t third, int carry) {
  for (int t = 0; t < kTripleCount; ++t)
    if (kTriples[t].pair == pair && kTriples[t].third == third && kTriples[t].carry == carry) return t;
  return -1;
}

// Takes lines of a straight run two or three at a time where kPairs or
// kTriples has a routine for them: a line and the first that reads its
// result (and the first that reads that one's), moved up next to it where
// nothing between them stands in the way. The values are the same; the
// results go over in registers, and are stored only if read again.
void FusePairs(std::vector<Line>& lines) {
  if (lines.empty() || lines.size() > kMaxScheduledLines) return;
  const int n = static_cast<int>(lines.size()) - 1;  // the end line stays
  std::vector<Line> plain(lines.begin(), lines.end() - 1);  // the codes as they were
  std::vector<Access> access(n);
  std::vector<bool> known(n), fused(n, false);
  auto analyse = [&] {
    for (int i = 0; i < n; ++i) known[i] = AccessOf(plain[i], access[i]);
  };
  // The first line after `from` to read its result, if every source of it
  // that reads from's register reads that result whole (those: `carry`).
  auto reader = [&](int from, int& carry) {
    const Operand w = access[from].write;
    int r = -1;
    for (int m = from + 1; m < n && known[m]; ++m) {
      if (ReadsAny(access[m], w)) {
        r = m;
        break;
      }
      if (Overlap(access[m].write, w)) break;
    }
    if (r < 0 || fused[r] || access[r].pinned) return -1;
    carry = 0;
    for (int j = 0; j < access[r].read_count; ++j) {
      const Operand& o = access[r].reads[j];
      if (!Overlap(o, w)) {
        if (o.slot == w.slot) return -1;
      } else if (o.components == w.components && !o.base && plain[r].src[j] == plain[from].dst) {
        carry |= 1 << j;
      } else {
        return -1;
      }
    }
    return r;
  };
  // Whether line r may move up to `to`, past the lines from there, with
  // `earlier` the lines it joins: it writes nothing they read or write.
  auto movable = [&](int to, int r, int carry, int earlier) {
    const Access& ra = access[r];
    for (int e = to - earlier; e < to; ++e)
      if (ra.write.slot == access[e].write.slot || ReadsAny(access[e], ra.write)) return false;
    for (int m = to; m < r; ++m) {
      const Access& between = access[m];
      if (Overlap(between.write, ra.write) || ReadsAny(between, ra.write)) return false;
      for (int j = 0; j < ra.read_count; ++j)
        if (!((carry >> j) & 1) && Overlap(between.write, ra.reads[j])) return false;
    }
    return true;
  };
  // Whether from's result may be read after line r: then it is stored.
  auto kept = [&](int from, int r) {
    const Operand w = access[from].write;
    if (!IsTemp(w.slot)) return true;
    for (int m = r + 1; m < n; ++m) {
      if (!known[m] || ReadsAny(access[m], w)) return true;
      if (access[m].write.slot == w.slot && (w.components & ~access[m].write.components) == 0) break;
    }
    return false;
  };
  auto move_up = [&](int to, int r) {
    std::rotate(plain.begin() + to, plain.begin() + r, plain.begin() + r + 1);
    std::rotate(lines.begin() + to, lines.begin() + r, lines.begin() + r + 1);
    analyse();
  };
  analyse();
  for (int i = 0; i + 1 < n; ++i) {
    if (fused[i] || !known[i] || access[i].pinned) continue;
    int carry = 0;
    const int r = reader(i, carry);
    const int pair = r < 0 ? -1 : PairOf(plain[i].code, plain[r].code, carry);
    if (pair < 0 || !movable(i + 1, r, carry, 1)) continue;
    const bool keep_first = kept(i, r);
    move_up(i + 1, r);
    fused[i] = fused[i + 1] = true;
    // A third line: nor may it read the first's register, which the pair
    // stores component by component.
    int carry3 = 0;
    const int r3 = reader(i + 1, carry3);
    const int triple = r3 < 0 ? -1 : TripleOf(pair, plain[r3].code, carry3);
    bool third = triple >= 0 && movable(i + 2, r3, carry3, 2);
    for (int j = 0; third && j < access[r3].read_count; ++j)
      third = access[r3].reads[j].slot != access[i].write.slot;
    if (third) {
      const bool keep_second = kept(i + 1, r3);
      move_up(i + 2, r3);
      lines[i].code = TripleCode(triple, keep_first, keep_second);
      fused[i + 2] = true;
      i += 2;
    } else {
      lines[i].code = PairCode(pair, keep_first);
      ++i;
    }
  }
}

// The straight run of program.steps, if main is one (see Program).
void BuildStraight(Program& program) {
  program.straight_length = 0;
  program.straight_lines.clear();
  for (uint32_t pc = 0; pc < program.code.size(); ++pc) {
    const Instruction& in = program.code[pc];
    if (in.op == Op::kEnd) {
      if (pc <= program.instruction_limit) program.straight_length = pc;
      if (program.straight_length > 0) {
        std::vector<Line> lines;
        for (uint32_t k = 0; k < program.straight_length; ++k) {
          const Step& step = program.steps[k];
          lines.insert(lines.end(), program.lines.begin() + step.first_line,
                       program.lines.begin() + step.first_line + step.line_count);
        }
        program.straight_lines = ScheduleStraight(program, lines);
        if (program.straight_lines.empty()) program.straight_lines = std::move(lines);
        Line end;
        end.code = kEndLine;
        program.straight_lines.push_back(end);
      }
      return;
    }
    if (in.op >= Op::kIfBool || in.predicated) return;
  }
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
    Line end;
    end.code = kEndLine;
    program.lines.push_back(end);
  }
  BuildStraight(program);
  MarkUniforms(program.lines);
  MarkUniforms(program.straight_lines);
  FusePairs(program.straight_lines);
}

}  // namespace d3d9::shader
