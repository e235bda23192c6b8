// The back end's intermediate representation: one flat list of vector instructions.
//
// Contract: an IrProgram is what lowering produces and what optimisation and code generation
// consume. Every node lives in an array and is named by a small index: instructions in
// `code`, values (virtual registers of 1-4 components) in `values`, literal registers in
// `literals`. A value is written before it is read, by one instruction or by several whose
// write masks do not overlap; only a value marked `carried` (a variable a real loop updates)
// is written again, at the end of its loop's body or of a branch. Flow control is kRep/kEndRep
// with kBreakZero/kBreakNonZero inside, and kIf/kElse/kEndIf for branches too large to be
// selections; a value made inside a branch is read only inside it. Uniform, input and
// sampler operands name the entry's reflection leaves, so registers are chosen after dead code
// is gone. ValidateIr checks all of this between passes.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace cg::compiler::ir {

enum class OperandKind : uint8_t {
  kNone,
  kValue,    // index: value
  kLiteral,  // index: literal register
  kUniform,  // index: uniform leaf; offset: register within the leaf
  kInput,    // index: input varying; offset: register within the varying
  kSampler,  // index: uniform leaf of a sampler; offset: array element
  kMisc,     // index 0: the pixel position, 1: the face register
};

enum class Modifier : uint8_t { kNone, kNeg, kAbs, kAbsNeg };

struct Operand {
  OperandKind kind = OperandKind::kNone;
  uint8_t swizzle = 0xE4;  // two bits per component, x lowest (as shader model 3 encodes it)
  Modifier modifier = Modifier::kNone;
  uint16_t offset = 0;
  uint32_t index = 0;
  // kUniform in vertex programs: a value whose component `address_comp` holds the register
  // offset read at run time (c[a0.x + first + offset]); kNoValue for a fixed register.
  uint32_t address = 0xFFFFFFFFu;
  uint8_t address_comp = 0;

  uint8_t Component(int i) const { return (swizzle >> (2 * i)) & 3; }
  friend bool operator==(const Operand&, const Operand&) = default;
};

enum class IrOp : uint8_t {
  // Arithmetic, one result per written component unless noted.
  kMov, kAdd, kMul, kMad, kMin, kMax, kSlt, kSge,
  kCmp,     // a >= 0 ? b : c
  kLrp,     // a * b + (1 - a) * c
  kDp3, kDp4,  // the dot product in every written component
  kFrc,
  kRcp, kRsq, kExp, kLog,  // of a.x (scalar source), in every written component
  kPow,     // |a.x| ^ b.x
  kSinCos,  // of a.x: cos in x, sin in y
  kCrs,     // a.xyz x b.xyz, into xyz
  kNrm,     // a.xyz normalised, into xyz
  kDp2Add,  // a.x * b.x + a.y * b.y + c.x in every written component (pixel programs)
  kDsx, kDsy,
  kTex,     // sample b (a sampler) at a
  kTexProj, kTexBias, kTexLod,
  kTexGrad,  // c, d: the derivatives
  // Effects.
  kOutput,   // output varying `output` register `output_offset` <- a (write mask `mask`)
  kTexkill,  // kill the pixel if a component of a.xyzw is below zero
  kRep,      // repeat the body (the count is chosen by code generation)
  kEndRep,
  kBreakZero,     // leave the innermost rep when a.x == 0
  kBreakNonZero,  // leave the innermost rep when a.x != 0
  kIf,            // run what follows, to kElse or kEndIf, where a.x != 0
  kElse,
  kEndIf,
};

inline constexpr uint32_t kNoValue = 0xFFFFFFFFu;

struct Inst {
  IrOp op = IrOp::kMov;
  uint8_t mask = 0xF;       // components of `dst` written
  bool saturate = false;    // clamp the result to [0, 1]
  uint8_t src_count = 0;
  uint32_t dst = kNoValue;  // a value, for arithmetic
  uint32_t output = 0;      // kOutput: the output varying
  uint16_t output_offset = 0;
  uint32_t loc_line = 0;    // source line, for diagnostics about this instruction
  uint32_t loc_column = 0;
  uint32_t loc_file = 0;
  std::array<Operand, 4> src{};
};

struct ValueInfo {
  uint8_t width = 4;     // components 0..width-1
  bool carried = false;  // a loop-carried variable: written again at the end of a loop body
  bool exact = false;    // integer or truth value: its arithmetic is not reassociated
};

struct IrProgram {
  bool pixel = true;
  std::vector<Inst> code;
  std::vector<ValueInfo> values;
  std::vector<std::array<float, 4>> literals;
  std::vector<uint8_t> literal_used;  // components taken in each literal register (1-4)
};

inline bool IsArithmetic(IrOp op) { return op <= IrOp::kTexGrad; }
inline bool IsTexture(IrOp op) { return op >= IrOp::kTex && op <= IrOp::kTexGrad; }
// Sources read by the operation.
int SourceCount(IrOp op);
// Which components of source `i` an instruction that writes `mask` reads.
uint8_t SourceReadMask(IrOp op, int i, uint8_t mask);
const char* IrOpName(IrOp op);

// One instruction per line:
//   v3.xy = mad v1.xyzz, u0[1].xxxx, l0.yyyy
//   out1[0].xyzw = mov v7
//   v4.x = dp4 u2[v3.x + 1].xyzw, in0[0].xyzw      (a uniform read at a run-time offset)
std::string PrintIr(const IrProgram& program);
std::string PrintOperand(const Operand& operand);

// Empty when the program keeps every rule above; otherwise the first broken rule.
std::string ValidateIr(const IrProgram& program);

}  // namespace cg::compiler::ir
