/*
 * Makes IR instructions from lists of scalar slots and simplifies them on the way in. Builder::Op
 * is the main path: it replicates one-slot sources, folds constants, tries identities, turns slots
 * into operands with Use, looks for an identical earlier instruction and only then appends one.
 * Use may itself append masked moves through Gather, so operands must be ready before the
 * instruction that reads them is pushed. Raw appends without folding or reuse. The reuse tables
 * name instructions and values by position, so cutting the program back means clearing them.
 */
#include "cg/compiler/ir_builder.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>

namespace cg::compiler::ir {

// Op takes the result's write mask from this, and also uses it to recognise component-wise
// operations: kDp3 at width 3 gives 1, kAdd at width 3 gives 3.
int ResultWidth(IrOp op, int width) {
  switch (op) {
    case IrOp::kRcp: case IrOp::kRsq: case IrOp::kExp: case IrOp::kLog: case IrOp::kPow:
    case IrOp::kDp3: case IrOp::kDp4: case IrOp::kDp2Add:
      return 1;
    case IrOp::kSinCos: return 2;
    case IrOp::kCrs: case IrOp::kNrm: return 3;
    case IrOp::kTex: case IrOp::kTexProj: case IrOp::kTexBias: case IrOp::kTexLod:
    case IrOp::kTexGrad:
      return 4;
    default: return width;
  }
}

namespace {

// Spreads every input bit over the low bits, which the open-addressed tables index by.
uint64_t Finish(uint64_t h) {
  h ^= h >> 30;
  h *= 0xBF58476D1CE4E5B9ull;
  h ^= h >> 27;
  h *= 0x94D049BB133111EBull;
  return h ^ (h >> 31);
}

}  // namespace

size_t Builder::KeyHash::operator()(const Key& k) const {
  uint64_t h = 1469598103934665603ull;
  auto mix = [&h](uint64_t v) { h = (h ^ v) * 1099511628211ull; };
  mix(static_cast<uint64_t>(k.op) | (uint64_t{k.mask} << 8) | (uint64_t{k.saturate} << 16));
  for (int s = 0; s < k.count; ++s) {
    const Operand& o = k.src[s];
    // The fields sit at separate shifts. An index beyond 24 bits loses its top bits here, which
    // costs at most a collision, since FindCse compares the operands themselves.
    mix(static_cast<uint64_t>(o.kind) | (uint64_t{o.swizzle} << 8) |
        (uint64_t{static_cast<uint8_t>(o.modifier)} << 16) | (uint64_t{o.offset} << 24) |
        (uint64_t{o.index} << 40));
    mix((uint64_t{o.address} << 8) | o.address_comp);
  }
  return static_cast<size_t>(Finish(h));
}

size_t Builder::GatherHash::operator()(const GatherKey& k) const {
  uint64_t h = 1469598103934665603ull ^ k.n;
  for (int i = 0; i < k.n; ++i) {
    const Slot& s = k.s[i];
    uint32_t bits = 0;
    std::memcpy(&bits, &s.value, sizeof bits);
    const uint64_t v = s.kind == OperandKind::kLiteral
                           ? bits
                           : (uint64_t{s.index} << 24) ^ (uint64_t{s.offset} << 8) ^ (uint64_t{s.comp} << 2) ^
                                 (uint64_t{s.neg} << 1) ^ (uint64_t{s.address} << 40);
    h = (h ^ v ^ (static_cast<uint64_t>(s.kind) << 60)) * 1099511628211ull;
  }
  return static_cast<size_t>(Finish(h));
}

uint32_t Builder::NewValue(int width, bool carried) {
  program_.values.push_back(ValueInfo{static_cast<uint8_t>(width), carried});
  return static_cast<uint32_t>(program_.values.size() - 1);
}

Vec Builder::ValueSlots(uint32_t v, int width) {
  Vec out(width);
  for (int i = 0; i < width; ++i) out[i] = Slot::Of(OperandKind::kValue, v, 0, static_cast<uint8_t>(i));
  return out;
}

// Removes repeats among the values, finds a register with room for what it lacks, then builds the
// swizzle. Example: a register holds (1, 2) with two components used and the request is (2, 5, 5).
// The distinct values are 2 and 5, one is missing, and 2 + 1 fits in 4, so 5 goes to component 2
// and the four positions read components 1, 2, 2, 2. `count` must be at least 1, because the last
// value is replicated.
Operand LiteralOperand(IrProgram& program, const float* values, int count) {
  auto& lits = program.literals;
  auto& used = program.literal_used;
  // The distinct values (bit for bit: -0 is not 0), and which one each position reads.
  uint32_t distinct[4];
  uint8_t which[4];
  int n = 0;
  for (int i = 0; i < count; ++i) {
    const uint32_t bits = std::bit_cast<uint32_t>(values[i]);
    int k = 0;
    while (k < n && distinct[k] != bits) ++k;
    if (k == n) distinct[n++] = bits;
    which[i] = static_cast<uint8_t>(k);
  }
  // A register that holds every value, or that can take the missing ones, or a new one.
  int8_t comp[4];
  size_t chosen = lits.size();
  for (size_t reg = 0; reg < lits.size(); ++reg) {
    int missing = 0;
    for (int k = 0; k < n; ++k) {
      comp[k] = -1;
      for (int c = 0; c < used[reg]; ++c)
        if (std::bit_cast<uint32_t>(lits[reg][c]) == distinct[k]) {
          comp[k] = static_cast<int8_t>(c);
          break;
        }
      missing += comp[k] < 0;
    }
    // The first fit wins, even if a later register already holds all the values.
    if (used[reg] + missing <= 4) {
      chosen = reg;
      break;
    }
  }
  if (chosen == lits.size()) {
    lits.push_back({0, 0, 0, 0});
    used.push_back(0);
    // The search left the matches of the last register it tried; the new one holds nothing yet.
    for (int k = 0; k < n; ++k) comp[k] = -1;
  }
  for (int k = 0; k < n; ++k) {
    if (comp[k] >= 0) continue;
    // Values are only added above the used count, so swizzles handed out earlier keep reading the
    // same components.
    comp[k] = static_cast<int8_t>(used[chosen]);
    lits[chosen][used[chosen]++] = std::bit_cast<float>(distinct[k]);
  }
  Operand o;
  o.kind = OperandKind::kLiteral;
  o.index = static_cast<uint32_t>(chosen);
  // Short operands replicate their last value.
  for (int i = count; i < 4; ++i) which[i] = which[count - 1];
  o.swizzle = static_cast<uint8_t>(comp[which[0]] | comp[which[1]] << 2 | comp[which[2]] << 4 |
                                   comp[which[3]] << 6);
  return o;
}

// Literals go to a literal register, slots of one register become a swizzle, and a mixture is
// gathered first. The recursion ends there, because gathered slots all name one new value.
Operand Builder::Use(const Vec& v) {
  const int n = std::max<int>(v.n, 1);
  if (v.AllLit()) {
    float values[4];
    for (int i = 0; i < n; ++i) values[i] = v[i].value;
    return LiteralOperand(program_, values, n);
  }
  bool same = true;
  for (int i = 1; i < n; ++i) {
    const Slot& a = v[0];
    const Slot& b = v[i];
    // The sign counts as part of the register, since an operand has one modifier for all its
    // components: (x, -x) has to be gathered.
    same &= a.SameRegister(b);
  }
  if (!same) return Use(Gather(v));
  Operand o;
  o.kind = v[0].kind;
  o.index = v[0].index;
  o.offset = v[0].offset;
  o.modifier = v[0].neg ? Modifier::kNeg : Modifier::kNone;
  o.address = v[0].address;
  o.address_comp = v[0].address_comp;
  const int last = n - 1;
  o.swizzle = static_cast<uint8_t>(v[0].comp | v[std::min(1, last)].comp << 2 |
                                   v[std::min(2, last)].comp << 4 | v[std::min(3, last)].comp << 6);
  return o;
}

// Emits one masked move per source register, plus one for all the literals together. For (a.x, 1,
// a.z, b.y) these are a move from a with mask 0101, a literal move with mask 0010 and a move from
// b with mask 1000. An identical gather made since the last ClearCse is returned without new code.
Vec Builder::Gather(const Vec& v) {
  const int n = v.n;
  GatherKey key;
  key.n = v.n;
  for (int i = 0; i < n; ++i) key.s[i] = v[i];
  if (auto it = gathers_.find(key); it != gathers_.end()) return ValueSlots(it->second, n);
  const uint32_t dst = NewValue(n);
  gathers_.emplace(key, dst);
  uint8_t done = 0;
  for (int i = 0; i < n; ++i) {
    if (done & (1 << i)) continue;
    uint8_t mask = 0;
    uint8_t sw = 0;
    float lit_values[4];
    int lit_count = 0;
    int lit_pos[4];
    for (int j = i; j < n; ++j) {
      const Slot& a = v[i];
      const Slot& b = v[j];
      const bool match = a.IsLit() ? b.IsLit() : a.SameRegister(b);
      if (!match || (done & (1 << j))) continue;
      mask |= static_cast<uint8_t>(1 << j);
      if (a.IsLit()) {
        lit_pos[lit_count] = j;
        lit_values[lit_count++] = b.value;
      } else {
        // The component is placed at position j, not packed to the front, because a masked move
        // reads source position j for destination component j.
        sw |= static_cast<uint8_t>(b.comp << (2 * j));
      }
    }
    done |= mask;
    Operand src;
    if (v[i].IsLit()) {
      Operand lit = LiteralOperand(program_, lit_values, lit_count);
      src = lit;
      // LiteralOperand saw the literals packed together, so its swizzle is spread out again: with
      // literals at positions 1 and 3, its first selection moves to position 1 and its second to
      // position 3.
      sw = 0;
      for (int k = 0; k < lit_count; ++k)
        sw |= static_cast<uint8_t>(lit.Component(k) << (2 * lit_pos[k]));
      src.swizzle = sw;
    } else {
      src.kind = v[i].kind;
      src.index = v[i].index;
      src.offset = v[i].offset;
      src.modifier = v[i].neg ? Modifier::kNeg : Modifier::kNone;
      src.address = v[i].address;
      src.address_comp = v[i].address_comp;
      src.swizzle = sw;
    }
    Raw(IrOp::kMov, {src}, dst, mask);
  }
  return ValueSlots(dst, n);
}

// Instructions added here never enter the reuse table. That matters for masked moves, where
// several instructions may write one value and none alone computes it.
void Builder::Raw(IrOp op, std::initializer_list<Operand> sources, uint32_t dst, uint8_t mask,
                  bool saturate) {
  Inst inst;
  inst.op = op;
  inst.dst = dst;
  inst.mask = mask;
  inst.saturate = saturate;
  inst.src_count = static_cast<uint8_t>(sources.size());
  int i = 0;
  for (const Operand& o : sources) inst.src[i++] = o;
  inst.loc_file = file_;
  inst.loc_line = line_;
  inst.loc_column = column_;
  program_.code.push_back(inst);
}

namespace {

float Eval(IrOp op, const float* a, const float* b, const float* c, int i) {
  switch (op) {
    case IrOp::kMov: return a[i];
    case IrOp::kAdd: return a[i] + b[i];
    case IrOp::kMul: return a[i] * b[i];
    case IrOp::kMad: return a[i] * b[i] + c[i];
    // When either side is NaN the comparison fails and b is taken, here and in kMax.
    case IrOp::kMin: return a[i] < b[i] ? a[i] : b[i];
    case IrOp::kMax: return a[i] >= b[i] ? a[i] : b[i];
    case IrOp::kSlt: return a[i] < b[i] ? 1.0f : 0.0f;
    case IrOp::kSge: return a[i] >= b[i] ? 1.0f : 0.0f;
    case IrOp::kCmp: return a[i] >= 0 ? b[i] : c[i];
    case IrOp::kLrp: return a[i] * b[i] + (1 - a[i]) * c[i];
    case IrOp::kFrc: return a[i] - std::floor(a[i]);
    case IrOp::kRcp: return a[0] == 1.0f ? 1.0f : 1.0f / a[0];
    case IrOp::kRsq: return 1.0f / std::sqrt(std::fabs(a[0]));
    case IrOp::kExp: return std::exp2(a[0]);
    case IrOp::kLog: return std::log2(std::fabs(a[0]));
    case IrOp::kPow: return std::pow(std::fabs(a[0]), b[0]);
    case IrOp::kDp3: return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
    case IrOp::kDp4: return a[0] * b[0] + a[1] * b[1] + a[2] * b[2] + a[3] * b[3];
    case IrOp::kDp2Add: return a[0] * b[0] + a[1] * b[1] + c[0];
    case IrOp::kSinCos: return i == 0 ? std::cos(a[0]) : std::sin(a[0]);
    case IrOp::kCrs: {
      const int j = (i + 1) % 3, k = (i + 2) % 3;
      return a[j] * b[k] - a[k] * b[j];
    }
    case IrOp::kNrm: {
      const float len2 = a[0] * a[0] + a[1] * a[1] + a[2] * a[2];
      return a[i] / std::sqrt(len2);
    }
    case IrOp::kDsx: case IrOp::kDsy: return 0.0f;
    default: return 0.0f;
  }
}

}  // namespace

bool Builder::Fold(IrOp op, int width, const Vec* sources, int count, Vec* result) const {
  if (IsTexture(op)) return false;
  for (int s = 0; s < count; ++s)
    if (!sources[s].AllLit()) return false;
  float vals[4][4] = {};
  for (int s = 0; s < count; ++s) {
    for (int i = 0; i < 4; ++i) {
      // Short sources repeat their last slot, as Use does for a real operand, so folding reads
      // what the instruction would.
      const int k = std::min<int>(i, sources[s].n - 1);
      vals[s][i] = sources[s].n ? sources[s][k].value : 0.0f;
    }
  }
  const int w = ResultWidth(op, width);
  *result = Vec(w);
  for (int i = 0; i < w; ++i) {
    float r = Eval(op, vals[0], vals[1], vals[2], i);
    (*result)[i] = Slot::Lit(r);
  }
  return true;
}

Vec Builder::Op(IrOp op, int width, std::initializer_list<Vec> list, bool saturate) {
  const Vec* sources[4];
  int count = 0;
  for (const Vec& v : list) sources[count++] = &v;
  return Op(op, width, sources, count, saturate);
}

Vec Builder::Op(IrOp op, int width, const Vec* const* sources, int count, bool saturate) {
  Vec src[4];
  for (int s = 0; s < count; ++s) src[s] = *sources[s];
  // Replicate one-slot sources of component-wise operations.
  const bool componentwise = ResultWidth(op, width) == width && !IsTexture(op) &&
                             op != IrOp::kCrs && op != IrOp::kNrm;
  // kCrs and kNrm give three components whatever is asked, so at width 3 they would pass the width
  // test although they mix components; hence they are excluded by name.
  if (componentwise)
    for (int s = 0; s < count; ++s)
      if (src[s].n == 1 && width > 1) src[s] = Vec::Splat(src[s][0], width);
  Vec folded;
  if (Fold(op, width, src, count, &folded)) {
    if (saturate)
      for (int i = 0; i < folded.n; ++i)
        folded[i].value = std::clamp(folded[i].value, 0.0f, 1.0f);
    return folded;
  }
  // The identities hand back a source as it stands, which would lose the clamp, so they apply only
  // without saturate.
  if (!saturate) {
    switch (op) {
      case IrOp::kMov: return src[0];
      case IrOp::kMul:
        if (src[0].AllLit(1)) return src[1];
        if (src[1].AllLit(1)) return src[0];
        if (src[0].AllLit(-1) || src[1].AllLit(-1)) {
          Vec v = src[0].AllLit(-1) ? src[1] : src[0];
          for (int i = 0; i < v.n; ++i) v[i] = v[i].Negated();
          return v;
        }
        if (src[0].AllLit(0) || src[1].AllLit(0)) return Vec::Splat(Slot::Lit(0), width);
        break;
      case IrOp::kAdd:
        if (src[0].AllLit(0)) return src[1];
        if (src[1].AllLit(0)) return src[0];
        break;
      case IrOp::kMad:
        if (src[0].AllLit(0) || src[1].AllLit(0)) return src[2];
        // Going back through Op lets the simpler operation's own identities apply: mad(x, 1, 0)
        // becomes add(x, 0) and then plain x.
        if (src[0].AllLit(1)) return Op(IrOp::kAdd, width, {src[1], src[2]});
        if (src[1].AllLit(1)) return Op(IrOp::kAdd, width, {src[0], src[2]});
        if (src[2].AllLit(0)) return Op(IrOp::kMul, width, {src[0], src[1]});
        break;
      case IrOp::kCmp: {
        bool same = true;
        for (int i = 0; i < width; ++i) same &= src[1][i].SameAs(src[2][i]);
        if (same) return src[1];
        // A known selector is resolved slot by slot: (1, -1) takes x from the second source and y
        // from the third.
        if (src[0].AllLit()) {
          Vec v(width);
          for (int i = 0; i < width; ++i) v[i] = src[0][i].value >= 0 ? src[1][i] : src[2][i];
          return v;
        }
        break;
      }
      case IrOp::kLrp:
        if (src[0].AllLit(1)) return src[1];
        if (src[0].AllLit(0)) return src[2];
        if (src[0].AllLit() && src[2].AllLit()) {
          // w (b - a) + a with w and a known: one mad, b w + a (1 - w). Only finite constants
          // (an infinite a would turn inf - inf into a number); with b known instead, an
          // infinite a is read twice and gives NaN, which a mad would not, so that stays a blend.
          Vec scale(width), offset(width);
          bool finite = true;
          for (int i = 0; i < width; ++i) {
            const double w = src[0][i].value;
            const double a = src[2][i].value;
            // With w = 0.25 and a = 8 this is 6, so the blend becomes b * 0.25 + 6; for b = 4 both
            // forms give 7.
            const float c = static_cast<float>(a * (1.0 - w));
            finite &= std::isfinite(w) && std::isfinite(a) && std::isfinite(c);
            scale[i] = src[0][i];
            offset[i] = Slot::Lit(c);
          }
          if (finite) return Op(IrOp::kMad, width, {src[1], scale, offset});
        }
        break;
      case IrOp::kMin: case IrOp::kMax: {
        bool same = true;
        for (int i = 0; i < width; ++i) same &= src[0][i].SameAs(src[1][i]);
        if (same) return src[0];
        break;
      }
      default: break;
    }
  }
  const int w = ResultWidth(op, width);
  Key key{op, static_cast<uint8_t>((1 << w) - 1), saturate, {}, static_cast<uint8_t>(count)};
  for (int s = 0; s < count; ++s) {
    // Any gather this needs is appended now, ahead of the instruction. If the address clashes with
    // an earlier source's, the gathered copy is a plain value with no address, so the clash is
    // gone.
    key.src[s] = Use(src[s]);
    // One address register: a second run-time offset is read through a move first.
    for (int t = 0; t < s; ++t)
      if (key.src[s].address != kNoValue && key.src[t].address != kNoValue &&
          (key.src[s].address != key.src[t].address || key.src[s].address_comp != key.src[t].address_comp))
        key.src[s] = Use(Gather(src[s]));
  }
  const size_t hash = KeyHash{}(key);
  if (const uint32_t found = FindCse(key, hash); found != kNoValue) return ValueSlots(found, w);
  const uint32_t dst = NewValue(w);
  Inst inst;
  inst.op = op;
  inst.dst = dst;
  inst.mask = key.mask;
  inst.saturate = saturate;
  inst.src_count = static_cast<uint8_t>(count);
  for (int s = 0; s < count; ++s) inst.src[s] = key.src[s];
  inst.loc_file = file_;
  inst.loc_line = line_;
  inst.loc_column = column_;
  program_.code.push_back(inst);
  InsertCse(hash, static_cast<uint32_t>(program_.code.size() - 1));
  return ValueSlots(dst, w);
}

// Probes entry by entry from the hash until a match or an empty entry. The search ends because
// InsertCse keeps at least half of the table empty, and masking works because the size starts at
// 128 and only doubles. No keys are stored: the instruction itself is compared.
uint32_t Builder::FindCse(const Key& key, size_t hash) const {
  const size_t mask = cse_.size() - 1;
  for (size_t at = hash & mask;; at = (at + 1) & mask) {
    const uint32_t entry = cse_[at];
    if (entry == 0) return kNoValue;
    const Inst& inst = program_.code[entry - 1];
    if (inst.op != key.op || inst.mask != key.mask || inst.saturate != key.saturate) continue;
    bool same = true;
    for (int s = 0; s < inst.src_count && same; ++s) same = inst.src[s] == key.src[s];
    if (same) return inst.dst;
  }
}

// Keeps the table at most half full: with 128 entries the 64th insertion fits, and the 65th, as 65
// * 2 > 128, doubles it first.
void Builder::InsertCse(size_t hash, uint32_t inst) {
  if ((cse_count_ + 1) * 2 > cse_.size()) {
    // Grow, placing every entry again by its key.
    std::vector<uint32_t> old(cse_.size() * 2, 0u);
    old.swap(cse_);
    cse_count_ = 0;
    for (uint32_t entry : old) {
      if (entry == 0) continue;
      const Inst& i = program_.code[entry - 1];
      // Rebuilds the key that Op hashed, so an instruction in the table must keep its operation,
      // mask, saturate flag and sources unchanged.
      Key k{i.op, i.mask, i.saturate, {}, i.src_count};
      for (int s = 0; s < i.src_count; ++s) k.src[s] = i.src[s];
      InsertCse(KeyHash{}(k), entry - 1);
    }
  }
  const size_t mask = cse_.size() - 1;
  size_t at = hash & mask;
  while (cse_[at] != 0) at = (at + 1) & mask;
  // Stored plus one so that instruction 0 differs from an empty entry.
  cse_[at] = inst + 1;
  ++cse_count_;
}

void Builder::Output(uint32_t output, uint16_t offset, const Vec& value) {
  Inst inst;
  inst.op = IrOp::kOutput;
  inst.output = output;
  inst.output_offset = offset;
  inst.mask = static_cast<uint8_t>((1 << value.n) - 1);
  inst.src_count = 1;
  inst.src[0] = Use(value);
  program_.code.push_back(inst);
}

void Builder::Texkill(const Vec& value) { Raw(IrOp::kTexkill, {Use(value)}); }

void Builder::Break(bool when_nonzero, Slot condition) {
  Vec v(1);
  v[0] = condition;
  Raw(when_nonzero ? IrOp::kBreakNonZero : IrOp::kBreakZero, {Use(v)});
}

void Builder::If(Slot condition) {
  Vec v(1);
  v[0] = condition;
  Raw(IrOp::kIf, {Use(v)});
}

// Overwrites an existing value. Instructions that read it earlier still match in the reuse table
// although its contents have changed, so ClearCse must run before such reads are looked up again.
void Builder::Assign(uint32_t value, const Vec& v) {
  Raw(IrOp::kMov, {Use(v)}, value, static_cast<uint8_t>((1 << v.n) - 1));
}

// Literal registers are restored whole, since one that existed at the mark may have gained
// components after it. The tables are cleared because they could name dropped instructions and
// values.
void Builder::Rollback(Mark mark) {
  program_.code.resize(mark.code_size);
  program_.values.resize(mark.value_count);
  program_.literals = std::move(mark.literals);
  program_.literal_used = std::move(mark.literal_used);
  ClearCse();
}

}  // namespace cg::compiler::ir
