#include "cg/compiler/codegen.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdlib>
#include <span>
#include <string>

#include "cg/compiler/lower_impl.h"
#include "cg/compiler/regalloc.h"
#include "sm3/instruction.h"
#include "sm3/opcode_table.h"
#include "sm3/register_limits.h"
#include "sm3/writer.h"

namespace cg::compiler {

using namespace ir;

namespace {

const Type* Innermost(const Type* type) {
  while (type->IsArray()) type = type->element;
  return type;
}

uint32_t LeafRegisters(const Type* leaf) {
  const Type* element = Innermost(leaf);
  const int per = SlotCount(element);
  const int elements = per ? SlotCount(leaf) / per : 0;
  if (element->IsSampler()) return static_cast<uint32_t>(elements);
  return static_cast<uint32_t>(elements * (element->IsMatrix() ? element->rows : 1));
}

sm3::Opcode OpcodeFor(IrOp op, uint8_t* control) {
  *control = 0;
  switch (op) {
    case IrOp::kMov: return sm3::Opcode::kMov;
    case IrOp::kAdd: return sm3::Opcode::kAdd;
    case IrOp::kMul: return sm3::Opcode::kMul;
    case IrOp::kMad: return sm3::Opcode::kMad;
    case IrOp::kMin: return sm3::Opcode::kMin;
    case IrOp::kMax: return sm3::Opcode::kMax;
    case IrOp::kSlt: return sm3::Opcode::kSlt;
    case IrOp::kSge: return sm3::Opcode::kSge;
    case IrOp::kCmp: return sm3::Opcode::kCmp;
    case IrOp::kLrp: return sm3::Opcode::kLrp;
    case IrOp::kDp3: return sm3::Opcode::kDp3;
    case IrOp::kDp4: return sm3::Opcode::kDp4;
    case IrOp::kFrc: return sm3::Opcode::kFrc;
    case IrOp::kRcp: return sm3::Opcode::kRcp;
    case IrOp::kRsq: return sm3::Opcode::kRsq;
    case IrOp::kExp: return sm3::Opcode::kExp;
    case IrOp::kLog: return sm3::Opcode::kLog;
    case IrOp::kPow: return sm3::Opcode::kPow;
    case IrOp::kSinCos: return sm3::Opcode::kSincos;
    case IrOp::kCrs: return sm3::Opcode::kCrs;
    case IrOp::kNrm: return sm3::Opcode::kNrm;
    case IrOp::kDp2Add: return sm3::Opcode::kDp2add;
    case IrOp::kDsx: return sm3::Opcode::kDsx;
    case IrOp::kDsy: return sm3::Opcode::kDsy;
    case IrOp::kTex: return sm3::Opcode::kTex;
    case IrOp::kTexProj: *control = sm3::kTexldProject; return sm3::Opcode::kTex;
    case IrOp::kTexBias: *control = sm3::kTexldBias; return sm3::Opcode::kTex;
    case IrOp::kTexLod: return sm3::Opcode::kTexldl;
    case IrOp::kTexGrad: return sm3::Opcode::kTexldd;
    default: return sm3::Opcode::kNop;
  }
}

sm3::SourceModifier ModifierFor(Modifier m) {
  switch (m) {
    case Modifier::kNone: return sm3::SourceModifier::kNone;
    case Modifier::kNeg: return sm3::SourceModifier::kNeg;
    case Modifier::kAbs: return sm3::SourceModifier::kAbs;
    case Modifier::kAbsNeg: return sm3::SourceModifier::kAbsNeg;
  }
  return sm3::SourceModifier::kNone;
}

sm3::TextureType TextureTypeFor(SamplerKind kind) {
  switch (kind) {
    case SamplerKind::k3D: return sm3::TextureType::kVolume;
    case SamplerKind::kCube: return sm3::TextureType::kCube;
    default: return sm3::TextureType::k2D;
  }
}

class Generator {
 public:
  Generator(const IrProgram& p, const EntryAnalysis& entry, const TargetLimits& limits,
            GeneratedCode& out, DiagnosticSink& sink)
      : p_(p), entry_(entry), limits_(limits), out_(out), sink_(sink),
        version_(p.pixel ? sm3::kPs30 : sm3::kVs30), hw_(*sm3::LimitsFor(version_)) {}

  bool Run();

 private:
  void Fail(std::string message, const Inst* at = nullptr);
  bool AssignConstants();
  bool AssignVaryings();
  bool ChooseLoopCounts();
  uint64_t Cost(size_t from, size_t to, uint64_t count) const;
  sm3::SourceParam Source(const Operand& o) const;
  sm3::DestParam OutputDest(const Inst& output) const;
  uint32_t LiteralComponent(float value);

  const IrProgram& p_;
  const EntryAnalysis& entry_;
  const TargetLimits& limits_;
  GeneratedCode& out_;
  DiagnosticSink& sink_;
  sm3::Version version_;
  const sm3::RegisterLimits& hw_;
  bool ok_ = true;
  RegisterAssignment regs_;
  std::vector<std::array<float, 4>> literals_;
  std::vector<uint8_t> literal_used_;
  uint32_t literal_base_ = 0;
  std::vector<int32_t> sampler_register_;
  std::array<uint8_t, 2> misc_used_{};
  std::vector<size_t> match_;  // rep <-> endrep
  uint32_t rep_count_ = 255;
  std::vector<uint32_t> redirect_;  // per value: the output instruction it is written for
};

void Generator::Fail(std::string message, const Inst* at) {
  SourceLocation loc{};
  if (at && at->loc_line) loc = SourceLocation{at->loc_file, at->loc_line, at->loc_column, 0};
  else if (entry_.entry) loc = entry_.entry->loc;
  sink_.Error(loc, std::move(message));
  ok_ = false;
}

uint32_t Generator::LiteralComponent(float value) {
  for (size_t r = 0; r < literals_.size(); ++r)
    for (int c = 0; c < literal_used_[r]; ++c)
      if (literals_[r][c] == value) return static_cast<uint32_t>(r * 4 + c);
  for (size_t r = 0; r < literals_.size(); ++r)
    if (literal_used_[r] < 4) {
      literals_[r][literal_used_[r]] = value;
      return static_cast<uint32_t>(r * 4 + literal_used_[r]++);
    }
  literals_.push_back({value, 0, 0, 0});
  literal_used_.push_back(1);
  return static_cast<uint32_t>((literals_.size() - 1) * 4);
}

bool Generator::AssignConstants() {
  const size_t n = entry_.uniforms.size();
  // One block: which uniforms the code reads, then the c and s registers taken.
  std::vector<uint8_t> marks(n + hw_.const_float + 8 + hw_.sampler + 8, 0);
  const std::span<uint8_t> referenced(marks.data(), n);
  const std::span<uint8_t> c_used(marks.data() + n, hw_.const_float + 8);
  const std::span<uint8_t> s_used(c_used.data() + c_used.size(), hw_.sampler + 8);
  for (const Inst& inst : p_.code)
    for (int s = 0; s < inst.src_count; ++s) {
      const Operand& o = inst.src[s];
      if ((o.kind == OperandKind::kUniform || o.kind == OperandKind::kSampler) && o.index < n)
        referenced[o.index] = 1;
    }
  out_.uniform_register.assign(n, -1);
  out_.uniform_count.assign(n, 0);
  sampler_register_.assign(n, -1);
  const uint32_t float_limit = std::min<uint32_t>(limits_.float_constants, hw_.const_float);
  const uint32_t sampler_limit = std::min<uint32_t>(limits_.samplers, hw_.sampler);
  auto explicit_register = [](const Uniform& u, char kind) -> int {
    std::string_view r = u.register_name;
    if (r.size() < 2 || (r[0] != kind && r[0] != kind - 32)) return -1;
    return std::atoi(std::string(r.substr(1)).c_str());
  };
  uint32_t top = 0;  // past the highest c register taken
  // Explicit placements first, then the others where they fit.
  for (int pass = 0; pass < 2; ++pass) {
    for (size_t k = 0; k < n; ++k) {
      if (!referenced[k]) continue;
      const Uniform& u = entry_.uniforms[k];
      const bool sampler = Innermost(u.type)->IsSampler();
      const uint32_t count = LeafRegisters(u.type);
      const std::span<uint8_t> used = sampler ? s_used : c_used;
      const uint32_t limit = sampler ? sampler_limit : float_limit;
      const int fixed = explicit_register(u, sampler ? 's' : 'c');
      if ((pass == 0) != (fixed >= 0)) continue;
      uint32_t first = 0;
      if (fixed >= 0) {
        first = static_cast<uint32_t>(fixed);
      } else {
        for (;; ++first) {
          bool fits = true;
          for (uint32_t i = 0; i < count && fits; ++i)
            fits = first + i >= used.size() || !used[first + i];
          if (fits) break;
        }
      }
      if (first + count > limit) {
        Fail(std::string(sampler ? "too many samplers" : "too many uniform constants") + ": '" +
             u.name + "' needs " + (sampler ? "s" : "c") + std::to_string(first) + "-" +
             (sampler ? "s" : "c") + std::to_string(first + count - 1) + ", and the " +
             std::string(ProfileName(entry_.profile)) + " profile has " + std::to_string(limit));
        return false;
      }
      for (uint32_t i = 0; i < count; ++i) used[first + i] = 1;
      if (!sampler && count > 0) top = std::max(top, first + count);
      if (sampler) sampler_register_[k] = static_cast<int32_t>(first);
      out_.uniform_register[k] = static_cast<int32_t>(first);
      out_.uniform_count[k] = count;
    }
  }
  literals_ = p_.literals;
  literal_used_ = p_.literal_used;
  literal_base_ = top;
  return true;
}

bool Generator::AssignVaryings() {
  out_.input_register.assign(entry_.inputs.size(), -1);
  out_.output_register.assign(entry_.outputs.size(), -1);
  std::vector<uint8_t> read(entry_.inputs.size(), 0);
  for (const Inst& inst : p_.code)
    for (int s = 0; s < inst.src_count; ++s) {
      const Operand& o = inst.src[s];
      if (o.kind == OperandKind::kInput && o.index < read.size()) read[o.index] = 1;
      if (o.kind == OperandKind::kMisc && o.index < 2) misc_used_[o.index] = 1;
    }
  uint32_t next = 0;
  for (size_t k = 0; k < entry_.inputs.size(); ++k) {
    if (!read[k]) continue;
    out_.input_register[k] = static_cast<int32_t>(next);
    next += static_cast<uint32_t>(entry_.inputs[k].count);
  }
  const uint32_t input_limit = limits_.inputs ? std::min<uint32_t>(limits_.inputs, hw_.input) : hw_.input;
  if (next > input_limit) {
    Fail("the program reads " + std::to_string(next) + " input registers, and the " +
         std::string(ProfileName(entry_.profile)) + " profile has " + std::to_string(input_limit));
    return false;
  }
  uint32_t out_next = 0;
  for (size_t k = 0; k < entry_.outputs.size(); ++k) {
    const Varying& v = entry_.outputs[k];
    if (p_.pixel) {
      out_.output_register[k] = v.semantic.usage == Usage::kDepth ? 0 : v.semantic.index;
      if (v.semantic.usage == Usage::kColor && v.semantic.index + v.count > hw_.color_out) {
        Fail("COLOR" + std::to_string(v.semantic.index + v.count - 1) + " is beyond the " +
             std::to_string(hw_.color_out) + " colour outputs of the profile");
        return false;
      }
    } else {
      out_.output_register[k] = static_cast<int32_t>(out_next);
      out_next += static_cast<uint32_t>(v.count);
    }
  }
  if (out_next > hw_.output) {
    Fail("the program writes " + std::to_string(out_next) + " output registers, and the " +
         std::string(ProfileName(entry_.profile)) + " profile has " + std::to_string(hw_.output));
    return false;
  }
  return true;
}

uint64_t Generator::Cost(size_t from, size_t to, uint64_t count) const {
  uint64_t total = 0;
  for (size_t i = from; i < to; ++i) {
    if (p_.code[i].op == IrOp::kRep) {
      const size_t end = match_[i];
      total += 2 + count * (Cost(i + 1, end, count) + 1);
      i = end;
      continue;
    }
    total += 2;  // an output or kill may take a move as well
  }
  return total;
}

bool Generator::ChooseLoopCounts() {
  match_.assign(p_.code.size(), 0);
  std::vector<size_t> open;
  for (size_t i = 0; i < p_.code.size(); ++i) {
    if (p_.code[i].op == IrOp::kRep) {
      open.push_back(i);
      if (open.size() > hw_.loop_nesting) {
        Fail("loops that are kept nest " + std::to_string(open.size()) + " deep here, and the " +
                 std::string(ProfileName(entry_.profile)) + " profile allows " +
                 std::to_string(hw_.loop_nesting),
             &p_.code[i]);
        return false;
      }
    }
    if (p_.code[i].op == IrOp::kEndRep) {
      match_[open.back()] = i;
      match_[i] = open.back();
      open.pop_back();
    }
  }
  const uint64_t limit = limits_.executed_instructions;
  uint32_t lo = 1, hi = 255;
  bool loops = false;
  for (const Inst& inst : p_.code) loops |= inst.op == IrOp::kRep;
  if (!loops) hi = 1;  // no kept loop: nothing to choose
  if (Cost(0, p_.code.size(), 1) > limit) {
    Fail("the program would run more than " + std::to_string(limit) +
         " instructions, the executed-instruction limit of the profile");
    return false;
  }
  while (lo < hi) {
    const uint32_t mid = (lo + hi + 1) / 2;
    if (Cost(0, p_.code.size(), mid) <= limit) lo = mid;
    else hi = mid - 1;
  }
  rep_count_ = lo;
  return true;
}

sm3::SourceParam Generator::Source(const Operand& o) const {
  sm3::SourceParam s;
  s.swizzle = o.swizzle;
  s.modifier = ModifierFor(o.modifier);
  switch (o.kind) {
    case OperandKind::kValue:
      s.type = sm3::RegisterType::kTemp;
      s.number = static_cast<uint32_t>(std::max<int16_t>(0, regs_.reg[o.index]));
      break;
    case OperandKind::kLiteral:
      s.type = sm3::RegisterType::kConst;
      s.number = literal_base_ + o.index;
      break;
    case OperandKind::kUniform:
      s.type = sm3::RegisterType::kConst;
      s.number = static_cast<uint32_t>(out_.uniform_register[o.index]) + o.offset;
      if (o.address != kNoValue) {
        s.relative = true;
        s.address = sm3::RelativeAddress{sm3::RegisterType::kAddr, 0, sm3::ReplicateSwizzle(0)};
      }
      break;
    case OperandKind::kInput:
      s.type = sm3::RegisterType::kInput;
      s.number = static_cast<uint32_t>(out_.input_register[o.index]) + o.offset;
      break;
    case OperandKind::kSampler:
      s.type = sm3::RegisterType::kSampler;
      s.number = static_cast<uint32_t>(sampler_register_[o.index]) + o.offset;
      s.swizzle = sm3::kSwizzleIdentity;
      break;
    case OperandKind::kMisc:
      s.type = sm3::RegisterType::kMiscType;
      s.number = o.index;
      break;
    case OperandKind::kNone: break;
  }
  return s;
}

sm3::DestParam Generator::OutputDest(const Inst& inst) const {
  const Varying& v = entry_.outputs[inst.output];
  const uint32_t reg = static_cast<uint32_t>(out_.output_register[inst.output] + inst.output_offset);
  if (!p_.pixel) return sm3::Dst(sm3::RegisterType::kOutput, reg, inst.mask);
  if (v.semantic.usage == Usage::kDepth) return sm3::Dst(sm3::RegisterType::kDepthOut, 0, sm3::kMaskX);
  return sm3::Dst(sm3::RegisterType::kColorOut, reg, inst.mask);
}

bool Generator::Run() {
  // A value made only to be handed to an output is written straight into the output register.
  redirect_.assign(p_.values.size(), kNoValue);
  {
    struct Reads {
      uint32_t uses = 0;
      uint32_t user = kNoValue;  // the last instruction that reads the value
      bool direct = true;        // its result may go straight into an output register
    };
    std::vector<Reads> reads(p_.values.size());
    for (uint32_t i = 0; i < p_.code.size(); ++i) {
      const Inst& inst = p_.code[i];
      for (int s = 0; s < inst.src_count; ++s) {
        const Operand& o = inst.src[s];
        if (o.address != kNoValue) reads[o.address].uses += 2;
        if (o.kind != OperandKind::kValue) continue;
        ++reads[o.index].uses;
        reads[o.index].user = i;
      }
      if (IsArithmetic(inst.op) && inst.dst != kNoValue &&
          (IsTexture(inst.op) || inst.op == IrOp::kSinCos || inst.op == IrOp::kNrm || inst.op == IrOp::kCrs))
        reads[inst.dst].direct = false;
    }
    for (uint32_t v = 0; v < p_.values.size(); ++v) {
      if (reads[v].uses != 1 || !reads[v].direct || p_.values[v].carried) continue;
      const Inst& o = p_.code[reads[v].user];
      if (o.op != IrOp::kOutput || o.src[0].modifier != Modifier::kNone) continue;
      bool identity = true;
      for (int c = 0; c < 4; ++c)
        if (o.mask & (1 << c)) identity &= o.src[0].Component(c) == c;
      if (!identity || (o.mask >> p_.values[v].width) != 0) continue;
      redirect_[v] = reads[v].user;
    }
  }
  std::vector<uint8_t> skip(p_.values.size(), 0);
  for (uint32_t v = 0; v < p_.values.size(); ++v) skip[v] = redirect_[v] != kNoValue;
  regs_ = AllocateRegisters(p_, &skip);
  const uint32_t temp_limit = std::min<uint32_t>(limits_.temps, hw_.temp);
  bool needs_scratch = false;
  for (const Inst& inst : p_.code) needs_scratch |= inst.op == IrOp::kTexkill;
  const uint32_t scratch = regs_.count;
  const uint32_t temps = regs_.count + (needs_scratch ? 1 : 0);
  if (temps > temp_limit) {
    const Inst* at = regs_.peak_instruction < p_.code.size() ? &p_.code[regs_.peak_instruction] : nullptr;
    Fail("too many temporary registers: the program needs " + std::to_string(temps) +
             " here, and the " + std::string(ProfileName(entry_.profile)) + " profile has " +
             std::to_string(temp_limit),
         at);
    return false;
  }
  out_.temps = temps;
  if (!AssignConstants() || !AssignVaryings() || !ChooseLoopCounts()) return false;
  // Break comparisons need a zero.
  uint32_t zero = 0;
  bool has_break = false;
  for (const Inst& inst : p_.code)
    has_break |= inst.op == IrOp::kBreakZero || inst.op == IrOp::kBreakNonZero || inst.op == IrOp::kIf;
  if (has_break) zero = LiteralComponent(0.0f);
  const uint32_t float_limit = std::min<uint32_t>(limits_.float_constants, hw_.const_float);
  if (literal_base_ + literals_.size() > float_limit) {
    Fail("too many constants: the uniforms and " + std::to_string(literals_.size()) +
         " registers of literal values need " + std::to_string(literal_base_ + literals_.size()) +
         " float constants, and the " + std::string(ProfileName(entry_.profile)) + " profile has " +
         std::to_string(float_limit));
    return false;
  }

  sm3::Writer w(version_);
  // Declarations.
  for (size_t k = 0; k < entry_.inputs.size(); ++k) {
    const int32_t r = out_.input_register[k];
    if (r < 0) continue;
    const Varying& v = entry_.inputs[k];
    for (int i = 0; i < v.count; ++i)
      w.Add(sm3::MakeDcl(static_cast<sm3::Usage>(v.semantic.usage),
                         static_cast<uint8_t>(v.semantic.index + i),
                         sm3::Dst(sm3::RegisterType::kInput, static_cast<uint32_t>(r + i))));
  }
  for (int m = 0; m < 2; ++m)
    if (misc_used_[m])
      w.Add(sm3::MakeDcl(sm3::Usage::kPosition, 0,
                         sm3::Dst(sm3::RegisterType::kMiscType, static_cast<uint32_t>(m),
                                  m == 0 ? sm3::kMaskX | sm3::kMaskY : sm3::kMaskAll)));
  if (!p_.pixel) {
    for (size_t k = 0; k < entry_.outputs.size(); ++k) {
      const Varying& v = entry_.outputs[k];
      const Type* element = Innermost(v.type);
      const uint8_t mask = static_cast<uint8_t>((1 << (element->IsNumeric() ? element->cols : 4)) - 1);
      for (int i = 0; i < v.count; ++i)
        w.Add(sm3::MakeDcl(static_cast<sm3::Usage>(v.semantic.usage),
                           static_cast<uint8_t>(v.semantic.index + i),
                           sm3::Dst(sm3::RegisterType::kOutput,
                                    static_cast<uint32_t>(out_.output_register[k] + i),
                                    v.semantic.usage == Usage::kPosition ? sm3::kMaskAll : mask)));
    }
  }
  for (size_t k = 0; k < entry_.uniforms.size(); ++k) {
    if (sampler_register_[k] < 0) continue;
    const Type* element = Innermost(entry_.uniforms[k].type);
    for (uint32_t i = 0; i < out_.uniform_count[k]; ++i)
      w.Add(sm3::MakeDclSampler(TextureTypeFor(element->sampler),
                                static_cast<uint32_t>(sampler_register_[k]) + i));
  }
  for (size_t r = 0; r < literals_.size(); ++r)
    w.Add(sm3::MakeDef(literal_base_ + static_cast<uint32_t>(r), literals_[r][0], literals_[r][1],
                       literals_[r][2], literals_[r][3]));
  bool has_rep = false;
  for (const Inst& inst : p_.code) has_rep |= inst.op == IrOp::kRep;
  if (has_rep) w.Add(sm3::MakeDefi(0, static_cast<int32_t>(rep_count_), 0, 0, 0));

  uint32_t slots = 0;
  auto add = [&](const sm3::Instruction& ins) {
    if (const sm3::OpcodeInfo* info = sm3::FindOpcode(ins.opcode)) slots += sm3::InstructionSlots(*info, version_);
    w.Add(ins);
  };
  const sm3::SourceParam zero_src =
      sm3::Src(sm3::RegisterType::kConst, literal_base_ + zero / 4, sm3::ReplicateSwizzle(static_cast<uint8_t>(zero % 4)));
  uint32_t a0_value = kNoValue;
  uint8_t a0_comp = 0;
  for (const Inst& inst : p_.code) {
    if (!IsArithmetic(inst.op) && inst.op != IrOp::kOutput && inst.op != IrOp::kTexkill) a0_value = kNoValue;
    for (int s = 0; s < inst.src_count; ++s) {
      const Operand& o = inst.src[s];
      if (o.address == kNoValue) continue;
      if (o.address == a0_value && o.address_comp == a0_comp && !p_.values[o.address].carried) break;
      a0_value = o.address;
      a0_comp = o.address_comp;
      // a0 follows the run-time offset; the value holds a whole number.
      add(sm3::MakeInstruction(
          sm3::Opcode::kMova, sm3::Dst(sm3::RegisterType::kAddr, 0, sm3::kMaskX),
          {sm3::Src(sm3::RegisterType::kTemp, static_cast<uint32_t>(std::max<int16_t>(0, regs_.reg[o.address])),
                    sm3::ReplicateSwizzle(o.address_comp))}));
      break;
    }
    switch (inst.op) {
      case IrOp::kRep:
        add(sm3::MakeInstruction(sm3::Opcode::kRep, {sm3::Src(sm3::RegisterType::kConstInt, 0)}));
        continue;
      case IrOp::kEndRep: add(sm3::MakeInstruction(sm3::Opcode::kEndrep, {})); continue;
      case IrOp::kIf: {
        sm3::Instruction ins = sm3::MakeInstruction(sm3::Opcode::kIfc, {Source(inst.src[0]), zero_src});
        ins.control = static_cast<uint8_t>(sm3::Comparison::kNe);
        add(ins);
        continue;
      }
      case IrOp::kElse: add(sm3::MakeInstruction(sm3::Opcode::kElse, {})); continue;
      case IrOp::kEndIf: add(sm3::MakeInstruction(sm3::Opcode::kEndif, {})); continue;
      case IrOp::kBreakZero: case IrOp::kBreakNonZero: {
        sm3::Instruction ins = sm3::MakeInstruction(sm3::Opcode::kBreakc, {Source(inst.src[0]), zero_src});
        ins.control = static_cast<uint8_t>(inst.op == IrOp::kBreakZero ? sm3::Comparison::kEq : sm3::Comparison::kNe);
        add(ins);
        continue;
      }
      case IrOp::kTexkill: {
        const sm3::SourceParam s = Source(inst.src[0]);
        uint32_t reg = s.number;
        if (!(s.type == sm3::RegisterType::kTemp && s.swizzle == sm3::kSwizzleIdentity &&
              s.modifier == sm3::SourceModifier::kNone)) {
          add(sm3::MakeInstruction(sm3::Opcode::kMov, sm3::Dst(sm3::RegisterType::kTemp, scratch), {s}));
          reg = scratch;
        }
        sm3::Instruction ins;
        ins.opcode = sm3::Opcode::kTexkill;
        ins.dst_count = 1;
        ins.dst = sm3::Dst(sm3::RegisterType::kTemp, reg);
        add(ins);
        continue;
      }
      case IrOp::kOutput: {
        if (inst.src[0].kind == OperandKind::kValue && redirect_[inst.src[0].index] != kNoValue) continue;
        sm3::DestParam d = OutputDest(inst);
        add(sm3::MakeInstruction(sm3::Opcode::kMov, d, {Source(inst.src[0])}));
        continue;
      }
      default: break;
    }
    uint8_t control = 0;
    const sm3::Opcode opcode = OpcodeFor(inst.op, &control);
    sm3::DestParam d = sm3::Dst(sm3::RegisterType::kTemp,
                                static_cast<uint32_t>(std::max<int16_t>(0, regs_.reg[inst.dst])), inst.mask);
    if (redirect_[inst.dst] != kNoValue) {
      d = OutputDest(p_.code[redirect_[inst.dst]]);
      d.write_mask = inst.mask;
    }
    if (inst.saturate) d.modifiers = sm3::kModSaturate;
    sm3::Instruction ins;
    switch (inst.src_count) {
      case 1: ins = sm3::MakeInstruction(opcode, d, {Source(inst.src[0])}); break;
      case 2: ins = sm3::MakeInstruction(opcode, d, {Source(inst.src[0]), Source(inst.src[1])}); break;
      case 3:
        ins = sm3::MakeInstruction(opcode, d, {Source(inst.src[0]), Source(inst.src[1]), Source(inst.src[2])});
        break;
      default:
        ins = sm3::MakeInstruction(opcode, d,
                                   {Source(inst.src[0]), Source(inst.src[1]), Source(inst.src[2]), Source(inst.src[3])});
        break;
    }
    ins.control = control;
    if (const sm3::OpcodeInfo* info = sm3::FindOpcode(opcode); info && !sm3::IsAvailable(*info, version_)) {
      Fail(std::string("'").append(info->mnemonic) + "' is not available in the " +
               std::string(ProfileName(entry_.profile)) + " profile",
           &inst);
      return false;
    }
    add(ins);
  }
  const uint32_t slot_limit = std::min<uint32_t>(limits_.instruction_slots, hw_.instruction_slots);
  if (slots > slot_limit) {
    Fail("too many instructions: the program takes " + std::to_string(slots) +
         " instruction slots, and the " + std::string(ProfileName(entry_.profile)) + " profile has " +
         std::to_string(slot_limit));
    return false;
  }
  out_.instruction_slots = slots;
  out_.bytecode = w.Finish();
  return ok_;
}

}  // namespace

bool Generate(const IrProgram& program, const EntryAnalysis& entry, const TargetLimits& limits,
              GeneratedCode& out, DiagnosticSink& sink) {
  Generator g(program, entry, limits, out, sink);
  return g.Run();
}

}  // namespace cg::compiler
