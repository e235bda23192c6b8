// Decoding validated bytecode into the executor's records and the program's
// interface (what it reads and writes, by semantic, in every version).

#include "d3d9/shader/program.h"

#include <algorithm>
#include <atomic>
#include <limits>

#include "d3d9/shader/steps.h"
#include "d3d9/shader/validator.h"
#include "sm3/opcode_table.h"
#include "sm3/reader.h"
#include "sm3/register_limits.h"

namespace d3d9::shader {
namespace {

using sm3::Opcode;
using sm3::RegisterType;

// Fills the gaps in label_entry: when label 2 is the first one met, entries 0 and 1 hold this
// value until their own labels turn up.
constexpr uint32_t kNoTarget = std::numeric_limits<uint32_t>::max();

// Unpacks the packed swizzle so that element c names the register component that feeds operand
// position c. SetInPlace and FindClearSlots both index it that way.
std::array<uint8_t, 4> Swizzle(uint8_t s) {
  return {sm3::SwizzleComponent(s, 0), sm3::SwizzleComponent(s, 1), sm3::SwizzleComponent(s, 2),
          sm3::SwizzleComponent(s, 3)};
}

// Makes one pass over the validated instructions. Declarations fill the interface, definitions
// fill the constant tables, and the remaining instructions become records through Emit, which also
// patches the jump targets. Call targets and clear masks wait until the pass is over, since both
// need the whole record list. It keeps a reference to the Program and checks little itself:
// unbalanced blocks or an unknown version must have been turned away by Validate beforehand.
class Decoder {
 public:
  Decoder(const sm3::Version& v, Program& p)
      : v_(v), p_(p), limits_(*sm3::LimitsFor(v)), pixel_(v.IsPixel()), v3_(v.major == 3) {}

  void Decode(const std::vector<sm3::Instruction>& code);

 private:
  int LaneSlot(RegisterType type, uint32_t n) const;
  void MapRelative(RegisterType type, File rel_file, uint8_t comp, uint16_t& first,
                   uint16_t& count) const;
  Source MakeSource(const sm3::SourceParam& s);
  Dest MakeDest(const sm3::DestParam& d);
  void Declare(const sm3::Instruction& in);
  void Define(const sm3::Instruction& in);
  void NoteWrite(const Dest& d, RegisterType type, uint32_t n);
  void Emit(const sm3::Instruction& in);
  void FindClearSlots();
  void AssignUniform(Source& s);

  sm3::Version v_;
  Program& p_;
  const sm3::RegisterLimits& limits_;
  bool pixel_;
  bool v3_;
  // Set at the first label, where the main program stops and subroutines begin. It decides what a
  // ret means and which record closes the code.
  bool main_done_ = false;
  // Indices into p_.code rather than pointers, because the vector may reallocate as records are
  // added.
  std::vector<uint32_t> open_;  // records of open if/else/loop/rep
  // Calls usually come before the label they name, so the pairs are kept here and resolved at the
  // end of Decode.
  std::vector<std::pair<uint32_t, uint32_t>> calls_;  // (record, label)
  std::vector<std::pair<uint32_t, uint32_t>> breaks_;  // (record, enclosing loop record)
  std::vector<uint32_t> loops_;  // open loop/rep records, innermost last
};

// Gives every register that holds a value per lane its place in one flat slot numbering. The same
// register type can land in different ranges: an input is a colour in a version 2 pixel shader and
// a general input otherwise, and an output is a texture coordinate before version 3. Types without
// a lane slot give 0, so callers must sort those out first.
int Decoder::LaneSlot(RegisterType type, uint32_t n) const {
  switch (type) {
    case RegisterType::kTemp: return slot::kTemp + static_cast<int>(n);
    case RegisterType::kInput:
      return (pixel_ && !v3_ ? slot::kPs2Color : slot::kInput) + static_cast<int>(n);
    case RegisterType::kAddr: return slot::kPs2Texture + static_cast<int>(n);  // t#
    case RegisterType::kMiscType: return n == sm3::kMiscPosition ? slot::kPos : slot::kFace;
    case RegisterType::kOutput:
      return (v3_ ? slot::kOutput : slot::kVs2Texture) + static_cast<int>(n);
    case RegisterType::kRastOut:
      return n == sm3::kRastOutPosition ? slot::kVs2Pos
             : n == sm3::kRastOutFog    ? slot::kVs2Fog
                                        : slot::kVs2PointSize;
    case RegisterType::kAttrOut: return slot::kVs2Color + static_cast<int>(n);
    case RegisterType::kColorOut: return slot::kColorOut + static_cast<int>(n);
    case RegisterType::kDepthOut: return slot::kDepthOut;
    default: return 0;
  }
}

// Sets the window a relative index may address: its first element and its length. Constants count
// from 0 in their own file, while inputs and outputs start at their range in the lane slots.
void Decoder::MapRelative(RegisterType type, File, uint8_t, uint16_t& first,
                          uint16_t& count) const {
  if (type == RegisterType::kConst) {
    first = 0;
    count = limits_.const_float;
  } else if (type == RegisterType::kInput) {
    first = slot::kInput;
    count = limits_.input;
  } else {
    first = slot::kOutput;
    count = limits_.output;
  }
}

// Translates one source operand and, on the way, records in the Program which resources it
// touches. The used counts are one past the highest number seen, so reading c7 makes const_f_used
// at least 8. With relative addressing the named number is only the base, which is why
// const_f_relative is flagged separately.
Source Decoder::MakeSource(const sm3::SourceParam& s) {
  Source out;
  // The cast keeps the numeric value, so SourceMod must number its modifiers the way the reader's
  // type does.
  out.mod = static_cast<SourceMod>(s.modifier);
  out.swizzle = Swizzle(s.swizzle);
  switch (s.type) {
    case RegisterType::kConst:
      out.file = File::kConst;
      out.index = static_cast<uint16_t>(s.number);
      if (s.relative) p_.const_f_relative = true;
      p_.const_f_used = std::max(p_.const_f_used, static_cast<int>(s.number) + 1);
      break;
    case RegisterType::kConstInt:
      out.file = File::kConstInt;
      out.index = static_cast<uint16_t>(s.number);
      p_.const_i_used = std::max(p_.const_i_used, static_cast<int>(s.number) + 1);
      break;
    case RegisterType::kConstBool:
      out.file = File::kConstBool;
      out.index = static_cast<uint16_t>(s.number);
      p_.const_b_used = std::max(p_.const_b_used, static_cast<int>(s.number) + 1);
      break;
    case RegisterType::kSampler: out.file = File::kSampler; out.index = static_cast<uint16_t>(s.number); break;
    case RegisterType::kLabel: out.file = File::kLabel; out.index = static_cast<uint16_t>(s.number); break;
    case RegisterType::kPredicate: out.file = File::kPredicate; p_.uses_predicate = true; break;
    case RegisterType::kLoop: out.file = File::kLoop; break;
    default:
      out.file = File::kLane;
      out.index = static_cast<uint16_t>(LaneSlot(s.type, s.number));
      if (s.type == RegisterType::kTemp)
        p_.temp_count = std::max(p_.temp_count, static_cast<int>(s.number) + 1);
      if (s.type == RegisterType::kMiscType) {
        if (s.number == sm3::kMiscPosition) p_.uses_position = true;
        else p_.uses_face = true;
      }
      break;
  }
  // The index comes from the loop counter or from one component of the address register; only the
  // first selector of the address swizzle is used.
  if (s.relative) {
    out.relative = true;
    out.rel_file = s.address.type == RegisterType::kLoop ? File::kLoop : File::kAddress;
    if (out.rel_file == File::kAddress) p_.uses_address = true;
    out.rel_component = sm3::SwizzleComponent(s.address.swizzle, 0);
    MapRelative(s.type, out.rel_file, out.rel_component, out.rel_first, out.rel_count);
  }
  return out;
}

// Translates the destination. Address and predicate registers have files of their own and return
// early, so they never receive a lane slot or show up in the program's outputs.
Dest Decoder::MakeDest(const sm3::DestParam& d) {
  Dest out;
  out.mask = d.write_mask;
  out.saturate = (d.modifiers & sm3::kModSaturate) != 0;
  switch (d.type) {
    case RegisterType::kAddr:
      // In a vertex shader this register type is the address register; in a pixel shader the same
      // type means a texture coordinate, which LaneSlot handles.
      if (!pixel_) {
        out.file = File::kAddress;
        p_.uses_address = true;
        return out;
      }
      break;
    case RegisterType::kPredicate:
      out.file = File::kPredicate;
      p_.uses_predicate = true;
      return out;
    default:
      break;
  }
  out.file = File::kLane;
  out.index = static_cast<uint16_t>(LaneSlot(d.type, d.number));
  if (d.type == RegisterType::kTemp)
    p_.temp_count = std::max(p_.temp_count, static_cast<int>(d.number) + 1);
  if (d.relative) {
    out.relative = true;
    out.rel_file = d.address.type == RegisterType::kLoop ? File::kLoop : File::kAddress;
    out.rel_component = sm3::SwizzleComponent(d.address.swizzle, 0);
    MapRelative(d.type, out.rel_file, out.rel_component, out.rel_first, out.rel_count);
  }
  NoteWrite(out, d.type, d.number);
  return out;
}

// Shader model 2 outputs are not declared: the interface lists what is written.
void Decoder::NoteWrite(const Dest& d, RegisterType type, uint32_t n) {
  uint8_t usage, index = 0;
  switch (type) {
    case RegisterType::kRastOut:
      usage = n == sm3::kRastOutPosition ? kUsagePosition
              : n == sm3::kRastOutFog    ? kUsageFog
                                         : kUsagePSize;
      break;
    case RegisterType::kAttrOut: usage = kUsageColor; index = static_cast<uint8_t>(n); break;
    case RegisterType::kOutput:
      // Version 3 outputs carry a declared semantic, which Declare has already listed; adding them
      // here would make a second entry with the wrong usage.
      if (v3_) return;
      usage = kUsageTexcoord;
      index = static_cast<uint8_t>(n);
      break;
    case RegisterType::kColorOut: usage = kUsageColor; index = static_cast<uint8_t>(n); break;
    case RegisterType::kDepthOut:
      usage = kUsageDepth;
      p_.writes_depth = true;
      break;
    default:
      return;
  }
  // Several partial writes to one register share an entry. Writing .xy and later .zw to the same
  // colour output gives masks 0x3 | 0xC = 0xF.
  for (OutputDecl& o : p_.outputs) {
    if (o.slot == d.index) {
      o.mask |= d.mask;
      return;
    }
  }
  p_.outputs.push_back({d.index, usage, index, d.mask});
}

// Adds a declaration to the interface without producing a record, so declarations take up no index
// in p_.code.
void Decoder::Declare(const sm3::Instruction& in) {
  const sm3::DestParam& d = in.dst;
  switch (d.type) {
    case RegisterType::kSampler: {
      TextureType t = in.texture_type == sm3::TextureType::kCube     ? TextureType::kCube
                      : in.texture_type == sm3::TextureType::kVolume ? TextureType::kVolume
                                                                     : TextureType::k2D;
      p_.samplers.push_back({static_cast<uint8_t>(d.number), t});
      return;
    }
    case RegisterType::kMiscType:
      if (d.number == sm3::kMiscPosition) p_.uses_position = true;
      else p_.uses_face = true;
      return;
    case RegisterType::kOutput:
      // Only version 3 outputs have a semantic of their own. One register may be declared more
      // than once with different masks and usages, so outputs can hold several entries with the
      // same slot.
      if (v3_) {
        p_.outputs.push_back({static_cast<uint16_t>(LaneSlot(d.type, d.number)),
                              static_cast<uint8_t>(in.usage), in.usage_index, d.write_mask});
      }
      return;
    case RegisterType::kInput:
    case RegisterType::kAddr: {
      InputDecl decl;
      decl.slot = static_cast<uint16_t>(LaneSlot(d.type, d.number));
      decl.mask = d.write_mask;
      decl.centroid = (d.modifiers & sm3::kModCentroid) != 0;
      if (pixel_ && !v3_) {
        // ps_2: v# are the colours, t# the texture coordinates.
        decl.usage = d.type == RegisterType::kInput ? kUsageColor : kUsageTexcoord;
        decl.usage_index = static_cast<uint8_t>(d.number);
      } else {
        decl.usage = static_cast<uint8_t>(in.usage);
        decl.usage_index = in.usage_index;
      }
      p_.inputs.push_back(decl);
      return;
    }
    default:
      return;
  }
}

// Stores constants defined inside the shader. For floats, literal_of_const maps the register
// number to an index in literals, with -1 for registers that are not defined: a first def of c5
// grows the map to six entries, five of them -1, and sets the last to 0.
void Decoder::Define(const sm3::Instruction& in) {
  const uint32_t n = in.dst.number;
  if (in.opcode == Opcode::kDef) {
    if (p_.literal_of_const.size() <= n) p_.literal_of_const.resize(n + 1, -1);
    p_.literal_of_const[n] = static_cast<int16_t>(p_.literals.size());
    p_.literals.push_back({in.ImmFloat(0), in.ImmFloat(1), in.ImmFloat(2), in.ImmFloat(3)});
  } else if (in.opcode == Opcode::kDefi) {
    p_.int_defs.push_back(
        {static_cast<uint16_t>(n), {in.ImmInt(0), in.ImmInt(1), in.ImmInt(2), in.ImmInt(3)}});
  } else {
    p_.bool_defs.push_back({static_cast<uint16_t>(n), in.imm[0] != 0});
  }
}

// Splits opcodes whose meaning depends on an operand or control field into separate operations, so
// that the choice is made once here. Opcodes without a case become kNop, and Emit drops those.
Op MapOp(const sm3::Instruction& in) {
  switch (in.opcode) {
    case Opcode::kNop: return Op::kNop;
    case Opcode::kMov: return Op::kMov;
    case Opcode::kMova: return Op::kMova;
    case Opcode::kAdd: return Op::kAdd;
    case Opcode::kSub: return Op::kSub;
    case Opcode::kMad: return Op::kMad;
    case Opcode::kMul: return Op::kMul;
    case Opcode::kRcp: return Op::kRcp;
    case Opcode::kRsq: return Op::kRsq;
    case Opcode::kDp3: return Op::kDp3;
    case Opcode::kDp4: return Op::kDp4;
    case Opcode::kDp2add: return Op::kDp2Add;
    case Opcode::kMin: return Op::kMin;
    case Opcode::kMax: return Op::kMax;
    case Opcode::kSlt: return Op::kSlt;
    case Opcode::kSge: return Op::kSge;
    case Opcode::kExp: return Op::kExp;
    case Opcode::kExpp: return Op::kExpp;
    case Opcode::kLog: return Op::kLog;
    case Opcode::kLogp: return Op::kLogp;
    case Opcode::kLit: return Op::kLit;
    case Opcode::kDst: return Op::kDst;
    case Opcode::kLrp: return Op::kLrp;
    case Opcode::kFrc: return Op::kFrc;
    case Opcode::kPow: return Op::kPow;
    case Opcode::kCrs: return Op::kCrs;
    case Opcode::kSgn: return Op::kSgn;
    case Opcode::kAbs: return Op::kAbs;
    case Opcode::kNrm: return Op::kNrm;
    case Opcode::kSincos: return Op::kSinCos;
    case Opcode::kCmp: return Op::kCmp;
    case Opcode::kCnd: return Op::kCnd;
    case Opcode::kM4x4: return Op::kM4x4;
    case Opcode::kM4x3: return Op::kM4x3;
    case Opcode::kM3x4: return Op::kM3x4;
    case Opcode::kM3x3: return Op::kM3x3;
    case Opcode::kM3x2: return Op::kM3x2;
    case Opcode::kSetp: return Op::kSetp;
    case Opcode::kDsx: return Op::kDsx;
    case Opcode::kDsy: return Op::kDsy;
    case Opcode::kTex:
      return in.control == sm3::kTexldProject ? Op::kTexldp
             : in.control == sm3::kTexldBias  ? Op::kTexldb
                                              : Op::kTexld;
    case Opcode::kTexldl: return Op::kTexldl;
    case Opcode::kTexldd: return Op::kTexldd;
    case Opcode::kTexkill: return Op::kTexkill;
    case Opcode::kIf:
      return in.src[0].type == RegisterType::kPredicate ? Op::kIfPred : Op::kIfBool;
    case Opcode::kIfc: return Op::kIfc;
    case Opcode::kElse: return Op::kElse;
    case Opcode::kEndif: return Op::kEndif;
    case Opcode::kLoop: return Op::kLoop;
    case Opcode::kEndloop: return Op::kEndLoop;
    case Opcode::kRep: return Op::kRep;
    case Opcode::kEndrep: return Op::kEndRep;
    case Opcode::kBreak: return Op::kBreak;
    case Opcode::kBreakc: return Op::kBreakc;
    case Opcode::kBreakp: return Op::kBreakp;
    case Opcode::kCall: return Op::kCall;
    case Opcode::kCallnz:
      return in.src[1].type == RegisterType::kPredicate ? Op::kCallnzPred : Op::kCallnzBool;
    case Opcode::kRet: return Op::kRet;
    default: return Op::kNop;
  }
}

// The components of each source that the operation reads, so that fetching
// skips the rest.
void SetReadMasks(Instruction& r) {
  // Bits stand for operand positions before the swizzle is applied, not for register components.
  // Scalar operations read position w (0x8), so with a replicated .x swizzle the component fetched
  // is x. Operations not listed read just the positions they write.
  const uint8_t m = r.dst.mask;
  uint8_t masks[4] = {m, m, m, m};
  switch (r.op) {
    case Op::kRcp: case Op::kRsq: case Op::kExp: case Op::kExpp: case Op::kLog:
    case Op::kLogp: case Op::kPow: case Op::kSinCos:
      masks[0] = masks[1] = 0x8;
      break;
    case Op::kDp3: case Op::kCrs: masks[0] = masks[1] = 0x7; break;
    case Op::kDp4: masks[0] = masks[1] = 0xF; break;
    // The length needs xyz whatever is written, and each written component is needed as well: a
    // mask of w alone gives 0x7 | 0x8 = 0xF.
    case Op::kNrm: masks[0] = 0x7 | m; break;
    case Op::kDp2Add: masks[0] = masks[1] = 0x3; masks[2] = 0x8; break;
    case Op::kLit: masks[0] = 0xB; break;
    case Op::kDst: masks[0] = 0x6; masks[1] = 0xA; break;
    case Op::kM4x4: case Op::kM4x3: masks[0] = masks[1] = 0xF; break;
    case Op::kM3x4: case Op::kM3x3: case Op::kM3x2: masks[0] = masks[1] = 0x7; break;
    case Op::kIfc: case Op::kBreakc: masks[0] = masks[1] = 0x1; break;
    case Op::kTexkill: masks[0] = 0x7; break;
    case Op::kTexld: case Op::kTexldp: case Op::kTexldb: case Op::kTexldl: case Op::kTexldd:
      masks[0] = masks[1] = masks[2] = masks[3] = 0xF;
      break;
    default: break;
  }
  for (int i = 0; i < 4; ++i) r.src[i].read_mask = masks[i];
}

// For the operations listed as false, SetInPlace demands a full write mask before the result may
// go straight into the destination register.
bool RespectsMask(Op op) {
  switch (op) {
    case Op::kLit: case Op::kDst: case Op::kCrs: case Op::kNrm:
    case Op::kM4x4: case Op::kM4x3: case Op::kM3x4: case Op::kM3x3: case Op::kM3x2:
    case Op::kTexld: case Op::kTexldp: case Op::kTexldb: case Op::kTexldl: case Op::kTexldd:
      return false;
    default:
      return true;
  }
}

// Each result component depends on the same component of each source only.
bool Componentwise(Op op) {
  switch (op) {
    case Op::kMov: case Op::kAdd: case Op::kSub: case Op::kMul: case Op::kMad: case Op::kMin:
    case Op::kMax: case Op::kSlt: case Op::kSge: case Op::kFrc: case Op::kAbs: case Op::kSgn:
    case Op::kLrp: case Op::kCmp: case Op::kCnd:
      return true;
    default:
      return false;
  }
}

// Decides whether the result may be written directly into the destination's lanes. Each early
// return leaves in_place unset, so a doubtful case must return rather than fall through to the
// end.
void SetInPlace(Instruction& r) {
  const Dest& d = r.dst;
  // The first comparison relies on Op listing flow control and the end record from kIfBool onward.
  // A new arithmetic operation has to be placed before it.
  if (r.op >= Op::kIfBool || r.op == Op::kSetp || r.op == Op::kMova || r.op == Op::kTexkill ||
      r.op == Op::kNop)
    return;
  // A relative destination is not known until run time, and a predicated write must leave some
  // lanes as they were.
  if (d.file != File::kLane || d.relative || r.predicated) return;
  if (!RespectsMask(r.op) && d.mask != 0xF) return;
  const bool macro = r.op >= Op::kM4x4 && r.op <= Op::kM3x2;
  for (int i = 0; i < r.source_count; ++i) {
    const Source& s = r.src[i];
    if (s.file != File::kLane) continue;
    // A relative lane source could turn out to be the destination itself, so overlap cannot be
    // ruled out here.
    if (s.relative) return;
    // Four rows are assumed for every matrix macro, which is cautious for the shorter ones. With
    // destination r2 and a matrix starting at r1, the rows r1 to r4 include r2, so writing in
    // place would spoil a row still to be read.
    const int rows = macro && i == 1 ? 4 : 1;
    if (d.index < s.index || d.index >= s.index + rows) continue;
    // Reading the destination is safe only lane by lane, component by
    // component: r0 = r0 + r1, or through a modifier (fetched into scratch).
    if (!Componentwise(r.op)) return;
    if (s.mod != SourceMod::kNone) continue;
    for (int c = 0; c < 4; ++c)
      if (((d.mask >> c) & 1u) && s.swizzle[c] != c) return;
  }
  r.in_place = true;
}

// Constant operands get a slot of lanes filled once per draw, not per use.
void Decoder::AssignUniform(Source& s) {
  // Relative constants can differ between lanes and uses, so they cannot share a slot filled in
  // advance.
  if (s.file != File::kConst || s.relative) return;
  for (size_t k = 0; k < p_.uniforms.size(); ++k) {
    const UniformSource& u = p_.uniforms[k];
    // Modifier and swizzle belong to the key because the slot holds the operand as the instruction
    // sees it: c5 and -c5 take two slots, while two uses of c5.xyzw share one.
    if (u.index == s.index && u.mod == s.mod && u.swizzle == s.swizzle) {
      s.uniform = static_cast<uint16_t>(k);
      return;
    }
  }
  // When the table is full the source simply keeps its default uniform value, and decoding carries
  // on.
  if (p_.uniforms.size() >= static_cast<size_t>(kMaxUniforms)) return;
  s.uniform = static_cast<uint16_t>(p_.uniforms.size());
  p_.uniforms.push_back({s.index, s.mod, s.swizzle});
}

void Decoder::Emit(const sm3::Instruction& in) {
  // The index the new record will get. It holds because nothing is added to p_.code between here
  // and the push at the end, except in the label branch, which returns.
  const uint32_t here = static_cast<uint32_t>(p_.code.size());
  if (in.opcode == Opcode::kLabel) {
    // The first label closes main with an end record, so that execution cannot run on into the
    // subroutine that follows.
    if (!main_done_) {
      Instruction end;
      end.op = Op::kEnd;
      p_.code.push_back(end);
      main_done_ = true;
    }
    const uint32_t n = in.src[0].number;
    if (p_.label_entry.size() <= n) p_.label_entry.resize(n + 1, kNoTarget);
    // A label yields no record; its entry is the index of the next record to be added.
    p_.label_entry[n] = static_cast<uint32_t>(p_.code.size());
    return;
  }
  Instruction r;
  r.op = MapOp(in);
  // Dropped instructions take no index, so jump targets count records and not source instructions.
  if (r.op == Op::kNop) return;
  r.compare = static_cast<Compare>(in.comparison());
  r.predicated = in.predicated;
  if (in.predicated) {
    p_.uses_predicate = true;
    r.predicate_not = in.predicate.modifier == sm3::SourceModifier::kNot;
    r.predicate_swizzle = Swizzle(in.predicate.swizzle);
  }
  // texkill names its register in the destination field but reads it. Turning it into source 0
  // keeps it away from NoteWrite and lets the read count in FindClearSlots.
  if (r.op == Op::kTexkill) {
    r.source_count = 1;
    r.src[0].file = File::kLane;
    r.src[0].index = static_cast<uint16_t>(LaneSlot(in.dst.type, in.dst.number));
    if (in.dst.type == RegisterType::kTemp)
      p_.temp_count = std::max(p_.temp_count, static_cast<int>(in.dst.number) + 1);
    p_.uses_texkill = true;
  } else {
    if (in.dst_count == 1) r.dst = MakeDest(in.dst);
    r.source_count = in.src_count;
    // sm2 sincos and sgn carry scratch operands that the result does not need.
    if (r.op == Op::kSinCos || r.op == Op::kSgn) r.source_count = 1;
    for (int i = 0; i < r.source_count; ++i) r.src[i] = MakeSource(in.src[i]);
    SetReadMasks(r);
    const bool macro = r.op >= Op::kM4x4 && r.op <= Op::kM3x2;
    for (int i = 0; i < r.source_count; ++i) {
      if (macro && i == 1) continue;  // rows are fetched one by one
      AssignUniform(r.src[i]);
    }
    // Matrix macros read consecutive registers after the one named.
    const int rows = r.op == Op::kM4x4 || r.op == Op::kM3x4 ? 4
                     : r.op == Op::kM4x3 || r.op == Op::kM3x3 ? 3
                     : r.op == Op::kM3x2 ? 2 : 1;
    // MakeSource counted only the named register. A three-row matrix at c10 also reads c11 and
    // c12, so const_f_used must reach 13.
    if (rows > 1 && r.src[1].file == File::kConst)
      p_.const_f_used = std::max(p_.const_f_used, static_cast<int>(in.src[1].number) + rows);
    if (rows > 1 && r.src[1].file == File::kLane && in.src[1].type == RegisterType::kTemp)
      p_.temp_count = std::max(p_.temp_count, static_cast<int>(in.src[1].number) + rows);
  }
  SetInPlace(r);
  // These need differences between neighbouring pixels. texldl and texldd are left out because
  // they bring their own level or gradients.
  if (pixel_ && (r.op == Op::kDsx || r.op == Op::kDsy || r.op == Op::kTexld ||
                 r.op == Op::kTexldp || r.op == Op::kTexldb))
    p_.uses_derivatives = true;
  switch (r.op) {
    case Op::kIfBool:
    case Op::kIfPred:
    case Op::kIfc:
    case Op::kLoop:
    case Op::kRep:
      open_.push_back(here);
      if (r.op == Op::kLoop || r.op == Op::kRep) loops_.push_back(here);
      break;
    case Op::kElse:
      // With if at record 3, else at 6 and endif at 9, the if gets target 6, the else takes its
      // place on the stack, and the endif then gives the else target 9.
      p_.code[open_.back()].target = here;
      open_.back() = here;
      break;
    case Op::kEndif:
      p_.code[open_.back()].target = here;
      open_.pop_back();
      break;
    case Op::kEndLoop:
    case Op::kEndRep:
      // Start and end point at each other: the start needs the end to skip a loop that runs zero
      // times, and the end needs the start to repeat.
      p_.code[open_.back()].target = here;
      r.target = open_.back();
      open_.pop_back();
      loops_.pop_back();
      break;
    case Op::kCall:
    case Op::kCallnzBool:
    case Op::kCallnzPred:
      calls_.push_back({here, in.src[0].number});
      break;
    case Op::kRet:
      // A top-level ret in main ends the program.
      if (!main_done_ && open_.empty()) r.op = Op::kEnd;
      break;
    default:
      break;
  }
  p_.code.push_back(r);
}

// Runs the pass and then the steps that need its full result. The order matters: the closing
// record must be in place before FindClearSlots scans, and uniforms must be complete before their
// constants are counted.
void Decoder::Decode(const std::vector<sm3::Instruction>& code) {
  p_.type = pixel_ ? ShaderType::kPixel : ShaderType::kVertex;
  p_.major = v_.major;
  p_.minor = v_.minor;
  p_.instruction_limit = limits_.executed_instructions;
  for (const sm3::Instruction& in : code) {
    const sm3::OpcodeInfo* info = sm3::FindOpcode(in.opcode);
    if (info->op_class == sm3::OpClass::kDeclaration) {
      Declare(in);
    } else if (info->op_class == sm3::OpClass::kDefinition) {
      Define(in);
    } else {
      Emit(in);
    }
  }
  Instruction end;
  // With subroutines present, the code ends inside the last of them, so it closes with a return
  // instead of the program's end.
  end.op = main_done_ ? Op::kRet : Op::kEnd;
  p_.code.push_back(end);
  for (const auto& [record, label] : calls_) p_.code[record].target = p_.label_entry[label];
  FindClearSlots();
  for (const UniformSource& u : p_.uniforms) {
    // Constants defined in the shader do not count towards uniform_const_used, which covers only
    // those whose values come from outside the bytecode.
    const bool literal = u.index < p_.literal_of_const.size() && p_.literal_of_const[u.index] >= 0;
    if (!literal) p_.uniform_const_used = std::max(p_.uniform_const_used, u.index + 1);
  }
}

// Straight-line code from the start decides, component by component: one
// written before anything reads it needs no clearing, nor, in a program
// without flow control, a temporary's component that nothing reads.
void Decoder::FindClearSlots() {
  // Four-bit component masks per slot: what has surely been written so far, and what was read
  // before that.
  std::array<uint8_t, slot::kCount> written{};
  std::array<uint8_t, slot::kCount> read_early{};
  bool straight = false;  // the scan saw the whole program
  auto read = [&](int s, uint8_t components) {
    if (s >= 0 && s < slot::kCount) read_early[s] |= components & ~written[s];
  };
  for (const Instruction& r : p_.code) {
    // The scan stops at the first flow control record, because past it a write may not happen in
    // every lane. Only reaching kEnd means the whole program was seen.
    if (r.op >= Op::kIfBool) {
      straight = r.op == Op::kEnd;
      break;
    }
    const bool macro = r.op >= Op::kM4x4 && r.op <= Op::kM3x2;
    for (int i = 0; i < r.source_count; ++i) {
      const Source& src = r.src[i];
      if (src.file != File::kLane || src.relative) continue;
      uint8_t components = 0;
      // The read mask speaks of operand positions, so each is taken through the swizzle to the
      // register component actually read: position x of r0.wzyx counts as a read of w.
      for (int c = 0; c < 4; ++c)
        if ((src.read_mask >> c) & 1u) components |= static_cast<uint8_t>(1u << src.swizzle[c]);
      const int rows = macro && i == 1 ? 4 : 1;
      for (int k = 0; k < rows; ++k) read(src.index + k, components);
    }
    // Runs after the sources, so add r0, r0, r1 counts as reading r0 first. Predicated and
    // relative writes prove nothing about a given lane and are not counted.
    if (r.dst.file == File::kLane && !r.dst.relative && !r.predicated)
      written[r.dst.index] |= r.dst.mask;
  }
  auto consider = [&](int s, bool observed) {
    // Suppose a straight program writes r0.xy and then reads all of r0: the early read is 0xF &
    // ~0x3 = 0xC, so only zw is cleared. An output is observed after the program ends, so its
    // unwritten components are cleared even if no instruction reads them.
    const uint8_t unwritten = static_cast<uint8_t>(~written[s] & 0xF);
    const uint8_t m = read_early[s] | (observed || !straight ? unwritten : 0);
    if (m == 0) return;
    p_.clear_slots.push_back(static_cast<uint16_t>(s));
    p_.clear_masks.push_back(m);
  };
  for (int t = 0; t < p_.temp_count; ++t) consider(slot::kTemp + t, false);
  for (const OutputDecl& o : p_.outputs) {
    bool seen = false;
    // Entries in outputs may share a slot, and each slot should be listed for clearing once.
    for (uint16_t c : p_.clear_slots) seen = seen || c == o.slot;
    if (!seen) consider(o.slot, true);
  }
}

}  // namespace

// Returns the first declaration with this semantic, or null if the program has none. The pointer
// refers into inputs and lasts only as long as that vector is unchanged.
const InputDecl* Program::FindInput(uint8_t usage, uint8_t usage_index) const {
  for (const InputDecl& d : inputs)
    if (d.usage == usage && d.usage_index == usage_index) return &d;
  return nullptr;
}

const OutputDecl* Program::FindOutput(uint8_t usage, uint8_t usage_index) const {
  for (const OutputDecl& d : outputs)
    if (d.usage == usage && d.usage_index == usage_index) return &d;
  return nullptr;
}

// Validates, reads, decodes and then builds the steps. On a validation failure the result holds a
// null program and the reason; on success the reason is empty.
CreateResult CreateProgram(std::span<const uint32_t> tokens, ShaderType expected) {
  // Must come first: the decoder takes the top of its block stack and follows table lookups
  // without checks of its own.
  ValidationResult v = Validate(tokens, expected);
  if (!v.ok) return {nullptr, v.reason};
  sm3::ReadResult read = sm3::ReadShader(tokens);
  auto program = std::make_shared<Program>();
  Decoder(read.code.version, *program).Decode(read.code.instructions);
  BuildSteps(*program);
  // Ids start at 1 and are shared by all threads. Relaxed order is enough because only uniqueness
  // matters, not the order of other memory accesses.
  static std::atomic<uint64_t> next_id{1};
  program->id = next_id.fetch_add(1, std::memory_order_relaxed);
  return {std::move(program), {}};
}

}  // namespace d3d9::shader
