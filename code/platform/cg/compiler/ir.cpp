#include "cg/compiler/ir.h"

#include <cstdio>

namespace cg::compiler::ir {

int SourceCount(IrOp op) {
  switch (op) {
    case IrOp::kMov: case IrOp::kFrc: case IrOp::kRcp: case IrOp::kRsq: case IrOp::kExp:
    case IrOp::kLog: case IrOp::kSinCos: case IrOp::kNrm: case IrOp::kDsx: case IrOp::kDsy:
    case IrOp::kOutput: case IrOp::kTexkill: case IrOp::kBreakZero: case IrOp::kBreakNonZero:
    case IrOp::kIf:
      return 1;
    case IrOp::kMad: case IrOp::kCmp: case IrOp::kLrp: case IrOp::kDp2Add: return 3;
    case IrOp::kTexGrad: return 4;
    case IrOp::kRep: case IrOp::kEndRep: case IrOp::kElse: case IrOp::kEndIf: return 0;
    default: return 2;
  }
}

uint8_t SourceReadMask(IrOp op, int i, uint8_t mask) {
  switch (op) {
    case IrOp::kDp3: case IrOp::kCrs: case IrOp::kNrm: return 0x7;
    case IrOp::kDp4: case IrOp::kTexkill: return 0xF;
    case IrOp::kDp2Add: return i == 2 ? 0x1 : 0x3;
    case IrOp::kRcp: case IrOp::kRsq: case IrOp::kExp: case IrOp::kLog: case IrOp::kPow:
    case IrOp::kSinCos: case IrOp::kBreakZero: case IrOp::kBreakNonZero: case IrOp::kIf:
      return 0x1;
    case IrOp::kTex: case IrOp::kTexProj: case IrOp::kTexBias: case IrOp::kTexLod:
    case IrOp::kTexGrad:
      return i == 1 ? 0 : 0xF;
    default: return mask;
  }
}

const char* IrOpName(IrOp op) {
  static const char* const kNames[] = {
      "mov", "add", "mul", "mad", "min", "max", "slt", "sge", "cmp", "lrp", "dp3", "dp4",
      "frc", "rcp", "rsq", "exp", "log", "pow", "sincos", "crs", "nrm", "dp2add", "dsx", "dsy", "tex",
      "texproj", "texbias", "texlod", "texgrad", "output", "texkill", "rep", "endrep",
      "break_zero", "break_nonzero", "if", "else", "endif"};
  return kNames[static_cast<int>(op)];
}

namespace {

std::string MaskText(uint8_t mask) {
  std::string s = ".";
  for (int i = 0; i < 4; ++i)
    if (mask & (1 << i)) s += "xyzw"[i];
  return s;
}

}  // namespace

std::string PrintOperand(const Operand& o) {
  std::string s;
  char buf[48];
  switch (o.kind) {
    case OperandKind::kNone: return "_";
    case OperandKind::kValue: std::snprintf(buf, sizeof buf, "v%u", o.index); break;
    case OperandKind::kLiteral: std::snprintf(buf, sizeof buf, "l%u", o.index); break;
    case OperandKind::kUniform:
      if (o.address != kNoValue)
        std::snprintf(buf, sizeof buf, "u%u[v%u.%c + %u]", o.index, o.address, "xyzw"[o.address_comp & 3],
                      unsigned{o.offset});
      else
        std::snprintf(buf, sizeof buf, "u%u[%u]", o.index, unsigned{o.offset});
      break;
    case OperandKind::kInput:
      std::snprintf(buf, sizeof buf, "in%u[%u]", o.index, unsigned{o.offset});
      break;
    case OperandKind::kSampler:
      std::snprintf(buf, sizeof buf, "s%u[%u]", o.index, unsigned{o.offset});
      return buf;
    case OperandKind::kMisc: return o.index == 0 ? "vpos" : "vface";
  }
  s = buf;
  s += '.';
  for (int i = 0; i < 4; ++i) s += "xyzw"[o.Component(i)];
  switch (o.modifier) {
    case Modifier::kNone: return s;
    case Modifier::kNeg: return "-" + s;
    case Modifier::kAbs: return "|" + s + "|";
    case Modifier::kAbsNeg: return "-|" + s + "|";
  }
  return s;
}

std::string PrintIr(const IrProgram& program) {
  std::string out;
  char buf[160];
  for (size_t i = 0; i < program.literals.size(); ++i) {
    const auto& l = program.literals[i];
    std::snprintf(buf, sizeof buf, "l%zu = (%g, %g, %g, %g)\n", i, l[0], l[1], l[2], l[3]);
    out += buf;
  }
  int depth = 0;
  for (const Inst& inst : program.code) {
    if (inst.op == IrOp::kEndRep || inst.op == IrOp::kEndIf || inst.op == IrOp::kElse) --depth;
    out.append(static_cast<size_t>(depth) * 2, ' ');
    if (inst.op == IrOp::kRep || inst.op == IrOp::kIf || inst.op == IrOp::kElse) ++depth;
    if (inst.op == IrOp::kOutput) {
      std::snprintf(buf, sizeof buf, "out%u[%u]", inst.output, unsigned{inst.output_offset});
      out += buf + MaskText(inst.mask) + " = ";
    } else if (IsArithmetic(inst.op)) {
      std::snprintf(buf, sizeof buf, "v%u", inst.dst);
      out += buf + MaskText(inst.mask) + " = ";
    }
    out += IrOpName(inst.op);
    if (inst.saturate) out += "_sat";
    for (int s = 0; s < inst.src_count; ++s) out += (s ? ", " : " ") + PrintOperand(inst.src[s]);
    out += '\n';
  }
  return out;
}

std::string ValidateIr(const IrProgram& program) {
  std::vector<uint8_t> written(program.values.size(), 0);
  char buf[128];
  int depth = 0;
  std::vector<uint8_t> flow;  // open reps (0) and ifs (1, 2 after else)
  for (size_t n = 0; n < program.code.size(); ++n) {
    const Inst& inst = program.code[n];
    if (inst.src_count != SourceCount(inst.op)) {
      std::snprintf(buf, sizeof buf, "instruction %zu: %d sources for %s", n, inst.src_count,
                    IrOpName(inst.op));
      return buf;
    }
    for (int s = 0; s < inst.src_count; ++s) {
      const Operand& o = inst.src[s];
      const uint8_t read = SourceReadMask(inst.op, s, inst.mask);
      if (o.kind == OperandKind::kValue) {
        if (o.index >= program.values.size()) {
          std::snprintf(buf, sizeof buf, "instruction %zu: no value v%u", n, o.index);
          return buf;
        }
        for (int c = 0; c < 4; ++c) {
          if (!(read & (1 << c))) continue;
          const int comp = o.Component(c);
          if (!(written[o.index] & (1 << comp)) && !program.values[o.index].carried) {
            std::snprintf(buf, sizeof buf, "instruction %zu: v%u.%c read before it is written",
                          n, o.index, "xyzw"[comp]);
            return buf;
          }
        }
      } else if (o.address != kNoValue &&
                 (o.address >= program.values.size() ||
                  !(written[o.address] & (1 << (o.address_comp & 3))))) {
        std::snprintf(buf, sizeof buf, "instruction %zu: address v%u not written", n, o.address);
        return buf;
      } else if (o.kind == OperandKind::kLiteral && o.index >= program.literals.size()) {
        std::snprintf(buf, sizeof buf, "instruction %zu: no literal l%u", n, o.index);
        return buf;
      } else if (o.kind == OperandKind::kNone) {
        std::snprintf(buf, sizeof buf, "instruction %zu: missing source %d", n, s);
        return buf;
      }
    }
    if (inst.op == IrOp::kRep) {
      ++depth;
      flow.push_back(0);
    }
    if (inst.op == IrOp::kEndRep) {
      if (flow.empty() || flow.back() != 0) return "endrep without rep";
      flow.pop_back();
      --depth;
    }
    if (inst.op == IrOp::kIf) flow.push_back(1);
    if (inst.op == IrOp::kElse) {
      if (flow.empty() || flow.back() != 1) return "else without if";
      flow.back() = 2;
    }
    if (inst.op == IrOp::kEndIf) {
      if (flow.empty() || flow.back() == 0) return "endif without if";
      flow.pop_back();
    }
    if ((inst.op == IrOp::kBreakZero || inst.op == IrOp::kBreakNonZero) && depth == 0)
      return "break outside a rep";
    if (IsArithmetic(inst.op)) {
      if (inst.dst >= program.values.size()) {
        std::snprintf(buf, sizeof buf, "instruction %zu: no value v%u", n, inst.dst);
        return buf;
      }
      const ValueInfo& info = program.values[inst.dst];
      if (inst.mask == 0 || (inst.mask >> info.width) != 0) {
        std::snprintf(buf, sizeof buf, "instruction %zu: mask outside v%u", n, inst.dst);
        return buf;
      }
      if (!info.carried && (written[inst.dst] & inst.mask)) {
        std::snprintf(buf, sizeof buf, "instruction %zu: v%u written twice", n, inst.dst);
        return buf;
      }
      written[inst.dst] |= inst.mask;
    }
  }
  if (!flow.empty()) return "rep or if without its end";
  return {};
}

}  // namespace cg::compiler::ir
