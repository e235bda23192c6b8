#pragma once
// A shader program decoded once, at creation, into flat records that the
// executor runs with one switch. Immutable after creation, so one program is
// shared by every worker thread.

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace d3d9::shader {

// Lanes run side by side; for pixels every four lanes are one 2x2 quad
// (top-left, top-right, bottom-left, bottom-right).
inline constexpr int kLanes = 32;
using LaneMask = uint32_t;
inline constexpr LaneMask kAllLanes = 0xFFFFFFFFu;

enum class ShaderType : uint8_t { kVertex, kPixel };

// Per-lane float4 registers live in one file of slots; the decoder maps every
// register type of every version onto it.
namespace slot {
inline constexpr int kTemp = 0;         // r0-r31
inline constexpr int kTempCount = 32;
inline constexpr int kInput = 32;       // v#; ps_2: v0-v1 then t0-t7
inline constexpr int kInputCount = 16;
inline constexpr int kPos = 48;         // vPos
inline constexpr int kFace = 49;        // vFace: its sign in all four components
inline constexpr int kOutput = 50;      // vs o#; vs_2: oPos, oFog, oPts, oD0-1, oT0-7
inline constexpr int kOutputCount = 16;
inline constexpr int kColorOut = 66;    // oC0-oC3
inline constexpr int kColorOutCount = 4;
inline constexpr int kDepthOut = 70;    // oDepth (x)
inline constexpr int kCount = 71;
// Fixed sm2 register positions inside the input and output ranges.
inline constexpr int kPs2Color = kInput;         // v0, v1
inline constexpr int kPs2Texture = kInput + 2;   // t0-t7
inline constexpr int kVs2Pos = kOutput;
inline constexpr int kVs2Fog = kOutput + 1;
inline constexpr int kVs2PointSize = kOutput + 2;
inline constexpr int kVs2Color = kOutput + 3;    // oD0, oD1
inline constexpr int kVs2Texture = kOutput + 5;  // oT0-oT7
}  // namespace slot

enum class Op : uint8_t {
  kNop, kMov, kMova, kAdd, kSub, kMad, kMul, kRcp, kRsq, kDp3, kDp4, kDp2Add,
  kMin, kMax, kSlt, kSge, kExp, kExpp, kLog, kLogp, kLit, kDst, kLrp, kFrc,
  kPow, kCrs, kSgn, kAbs, kNrm, kSinCos, kCmp, kCnd,
  kM4x4, kM4x3, kM3x4, kM3x3, kM3x2,
  kSetp, kDsx, kDsy, kTexld, kTexldp, kTexldb, kTexldl, kTexldd, kTexkill,
  // Flow control.
  kIfBool, kIfPred, kIfc, kElse, kEndif, kLoop, kEndLoop, kRep, kEndRep,
  kBreak, kBreakc, kBreakp, kCall, kCallnzBool, kCallnzPred, kRet, kEnd,
};

enum class File : uint8_t {
  kLane,       // a per-lane float4 slot
  kConst,      // c#: float constants set on the device (a def overrides)
  kConstInt,   // i#
  kConstBool,  // b#
  kAddress,    // a0
  kLoop,       // aL
  kPredicate,  // p0
  kSampler,    // s#
  kLabel,      // l#
  kNone,
};

enum class SourceMod : uint8_t {
  kNone, kNeg, kBias, kBiasNeg, kSign, kSignNeg, kComp, kX2, kX2Neg, kDz, kDw,
  kAbs, kAbsNeg, kNot,
};

enum class Compare : uint8_t { kNone, kGt, kEq, kGe, kLt, kNe, kLe };

struct Source {
  File file = File::kNone;
  SourceMod mod = SourceMod::kNone;
  uint16_t index = 0;
  std::array<uint8_t, 4> swizzle{0, 1, 2, 3};
  bool relative = false;
  File rel_file = File::kNone;  // kAddress or kLoop
  uint8_t rel_component = 0;
  // Relative reads outside [rel_first, rel_first + rel_count) give 0.
  uint16_t rel_first = 0;
  uint16_t rel_count = 0;
  // Which components (after the swizzle) the instruction reads.
  uint8_t read_mask = 0xF;
  // A constant read without relative addressing: its entry in
  // Program::uniforms, whose lanes the executor keeps filled (kNoUniform: none).
  uint16_t uniform = 0xFFFF;
};

inline constexpr uint16_t kNoUniform = 0xFFFF;
inline constexpr int kMaxUniforms = 64;

// One swizzled, modified constant operand, the same in every lane of a draw.
struct UniformSource {
  uint16_t index = 0;
  SourceMod mod = SourceMod::kNone;
  std::array<uint8_t, 4> swizzle{0, 1, 2, 3};
};

struct Dest {
  File file = File::kNone;
  uint16_t index = 0;
  uint8_t mask = 0xF;
  bool saturate = false;
  bool relative = false;
  File rel_file = File::kNone;
  uint8_t rel_component = 0;
  uint16_t rel_first = 0;
  uint16_t rel_count = 0;
};

struct Instruction {
  Op op = Op::kNop;
  uint8_t source_count = 0;
  Compare compare = Compare::kNone;
  bool predicated = false;
  bool predicate_not = false;
  std::array<uint8_t, 4> predicate_swizzle{0, 1, 2, 3};
  Dest dst;
  std::array<Source, 4> src;
  // The result may be computed straight into the destination (and then
  // saturated there): nothing to mask or predicate, and no source reads the
  // destination except component by component.
  bool in_place = false;
  // Flow control: the matching else/endif/endloop, the loop head, or the
  // called label's first record.
  uint32_t target = 0;
};

// The executor's register file: the lane slots, then one register per entry
// of Program::uniforms holding that operand in every lane.
inline constexpr int kUniformSlot = slot::kCount;
inline constexpr int kFileSlots = slot::kCount + kMaxUniforms;

// A record's operand set-up done once, at creation, for records whose result
// goes straight to a plain register in every lane that runs: the operation,
// and lines of work that the executor runs one after another. Anything else
// (relative addressing, predication, flow, sampling...) is kGeneral: the
// record itself is run.
enum class StepKind : uint8_t {
  kGeneral,
  // Component by component: a line for each written component.
  kMov, kAdd, kSub, kMul, kMad, kMin, kMax, kSlt, kSge, kLrp, kCmp, kCnd, kFrc, kAbs, kSgn,
  // One value per lane: a line computes it into the first written component,
  // kCopy lines replicate it into the others.
  kRcp, kRsq, kExp, kLog, kPow, kDp3, kDp4, kDp2Add,
  // texld into a whole register that is not its coordinate: one line, which
  // takes the sampler's fast path or else runs the record.
  kTexld,
  kCopy,  // lines only
};

// Offsets are in floats into the executor's register file,
// (slot * 4 + component) * kLanes.
struct Line {
  // LineCode: the kind, how many components in a row, the variant.
  uint16_t code = 0;
  // Per source i: bit 2i takes the absolute value, bit 2i + 1 negates after.
  uint8_t mods = 0;
  uint16_t dst = 0;
  // The source component; for dp3, dp4 and the products of dp2add, the
  // register, whose components swizzle gives (two bits each, x first); for
  // texld, u, v and the sampler's number.
  std::array<uint16_t, 3> src{};
  // dp3, dp4, dp2add: the two products' swizzles. A line of several
  // components: bit i of swizzle[0] keeps source i on one component.
  std::array<uint8_t, 2> swizzle{};
  uint32_t record = 0;  // kGeneral and kTexld: the record to run
};

// mov, add, sub, mul, mad and lrp lines without source modifiers cover up
// to four destination components in a row, each source moving on to its
// next component with the destination or staying on one; kCopy lines
// likewise, from one source component. Every other line covers one.
// For a line of several components `modifiers` says that some source stays
// on one component (Line::swizzle[0]). dp3, dp4 and dp2add lines of count 2
// multiply each source's components in order (the swizzles are x, y, z, w).
inline constexpr uint16_t LineCode(StepKind kind, bool modifiers, bool saturate, int count = 1) {
  return static_cast<uint16_t>((static_cast<int>(kind) * 4 + count - 1) * 4 + (modifiers ? 2 : 0) +
                               (saturate ? 1 : 0));
}
inline constexpr int LineCount(uint16_t code) { return ((code >> 2) & 3) + 1; }
// Ends a step's lines and the straight lines.
inline constexpr uint16_t kEndLine = LineCode(StepKind::kGeneral, false, true);

// The codes above: kind, count and variant. A code of kBaseCodes * m and on
// is the same line with the sources of the bits of m uniform (a constant's
// lanes, every one the same value), which its routine reads once for all
// lanes instead of once for each group of them.
inline constexpr int kBaseCodes = LineCode(StepKind::kCopy, true, true, 4) + 1;
inline constexpr int kCodeCount = kBaseCodes * 8;
inline constexpr StepKind LineKind(int code) {
  return static_cast<StepKind>((code % kBaseCodes) / 16);
}
inline constexpr int LineUniforms(int code) { return code / kBaseCodes; }

// How many sources a line of that kind reads.
inline constexpr int LineSources(StepKind kind) {
  switch (kind) {
    case StepKind::kMov: case StepKind::kFrc: case StepKind::kAbs: case StepKind::kSgn:
    case StepKind::kRcp: case StepKind::kRsq: case StepKind::kExp: case StepKind::kLog:
    case StepKind::kCopy:
      return 1;
    case StepKind::kMad: case StepKind::kLrp: case StepKind::kCmp: case StepKind::kCnd:
    case StepKind::kDp2Add:
      return 3;
    default:
      return 2;
  }
}

// Whether a code with uniform sources has a routine of its own: the
// arithmetic of several components in a row and the dot products, with the
// uniforms where programs commonly have them.
inline constexpr bool HasUniformRoutine(int code) {
  const int u = LineUniforms(code);
  switch (LineKind(code)) {
    case StepKind::kMov: return u == 1;
    case StepKind::kAdd: case StepKind::kSub: case StepKind::kMul: return u == 1 || u == 2;
    case StepKind::kMad: return u == 2 || u == 4 || u == 6;
    case StepKind::kLrp: return u == 1 || u == 4 || u == 5;
    case StepKind::kDp3: case StepKind::kDp4:
      return u == 2 && LineCount(static_cast<uint16_t>(code)) <= 2;
    case StepKind::kDp2Add:
      return (u == 2 || u == 4 || u == 6) && LineCount(static_cast<uint16_t>(code)) <= 2;
    default: return false;
  }
}

// Two lines of a straight run taken as one: the first, its code replaced by
// PairCode, and next to it a line that reads its result, which the pair's
// routine hands over in registers; the result is stored as well only if
// `keep` (another line reads it, or it is an output).
struct PairShape {
  uint16_t first = 0;   // the lines' codes
  uint16_t second = 0;
  uint8_t carry = 0;    // the second's sources (bit i: source i) that are the first's result
};

inline constexpr uint16_t UniformCode(StepKind kind, bool modifiers, bool saturate, int count,
                                      int uniforms) {
  return static_cast<uint16_t>(LineCode(kind, modifiers, saturate, count) + kBaseCodes * uniforms);
}

// The pairs with routines of their own: a product's square, a sum or a
// product scaled and offset, the dot products feeding a scale or a sum.
inline constexpr PairShape kPairs[] = {
    // mul/mad of one component into another's first, second or both sources.
    {UniformCode(StepKind::kMul, false, false, 1, 0), UniformCode(StepKind::kMul, false, false, 1, 0), 3},
    {UniformCode(StepKind::kMul, false, false, 1, 0), UniformCode(StepKind::kMul, false, false, 1, 0), 1},
    {UniformCode(StepKind::kMul, false, false, 1, 0), UniformCode(StepKind::kMul, false, false, 1, 0), 2},
    {UniformCode(StepKind::kMul, false, false, 1, 0), UniformCode(StepKind::kMul, false, false, 1, 2), 1},
    {UniformCode(StepKind::kMul, false, false, 1, 0), UniformCode(StepKind::kMad, true, false, 1, 6), 1},
    {UniformCode(StepKind::kMul, false, false, 1, 0), UniformCode(StepKind::kMad, false, false, 1, 6), 1},
    {UniformCode(StepKind::kMad, false, false, 1, 6), UniformCode(StepKind::kMul, false, false, 1, 0), 2},
    {UniformCode(StepKind::kMad, false, false, 1, 6), UniformCode(StepKind::kMul, false, false, 1, 0), 1},
    {UniformCode(StepKind::kMul, false, true, 1, 2), UniformCode(StepKind::kMul, false, false, 1, 0), 3},
    {UniformCode(StepKind::kMul, false, true, 1, 2), UniformCode(StepKind::kMad, false, false, 1, 6), 1},
    // Three components: a scaled and offset colour times another, a mix
    // offset, a sum scaled and offset.
    {UniformCode(StepKind::kMad, false, false, 3, 6), UniformCode(StepKind::kMul, false, false, 3, 0), 2},
    {UniformCode(StepKind::kMad, false, false, 3, 6), UniformCode(StepKind::kMul, false, false, 3, 0), 1},
    {UniformCode(StepKind::kLrp, true, false, 3, 1), UniformCode(StepKind::kAdd, false, false, 3, 2), 1},
    {UniformCode(StepKind::kAdd, false, false, 3, 2), UniformCode(StepKind::kMad, false, true, 3, 6), 1},
    {UniformCode(StepKind::kMul, false, false, 3, 0), UniformCode(StepKind::kMad, false, true, 3, 6), 1},
    // Dot products of two components in order into a scale or a sum.
    {UniformCode(StepKind::kDp2Add, false, false, 2, 4), UniformCode(StepKind::kMul, false, true, 1, 2), 1},
    {UniformCode(StepKind::kDp2Add, false, false, 2, 6), UniformCode(StepKind::kAdd, true, true, 1, 1), 2},
    {UniformCode(StepKind::kDp2Add, false, false, 2, 6), UniformCode(StepKind::kMul, false, true, 1, 2), 1},
    // A value scaled and offset into a factor of a product, and into the
    // offset of a colour's scale (the line of three computes it once).
    {UniformCode(StepKind::kMad, false, false, 1, 6), UniformCode(StepKind::kMad, false, false, 1, 4), 2},
    {UniformCode(StepKind::kMad, false, false, 1, 6), UniformCode(StepKind::kMad, true, true, 3, 2), 4},
};
inline constexpr int kPairCount = sizeof(kPairs) / sizeof(kPairs[0]);
inline constexpr uint16_t PairCode(int pair, bool keep) {
  return static_cast<uint16_t>(kCodeCount + 2 * pair + (keep ? 1 : 0));
}

// A pair whose second line's result goes on, the same way, to a third line
// next to it: TripleCode in place of the first line's code; the first two
// results stored as well only if kept.
struct TripleShape {
  uint8_t pair = 0;     // the first two lines, an entry of kPairs
  uint16_t third = 0;   // the third line's code
  uint8_t carry = 0;    // its sources that are the second's result
};

inline constexpr TripleShape kTriples[] = {
    // A mix offset, then scaled and offset.
    {12, UniformCode(StepKind::kMad, false, true, 3, 6), 1},
    // A dot product into a sum, squared.
    {16, UniformCode(StepKind::kMul, false, false, 1, 0), 3},
    // A product squared, squared again or scaled.
    {0, UniformCode(StepKind::kMul, false, false, 1, 0), 3},
    {0, UniformCode(StepKind::kMul, false, false, 1, 2), 1},
    // A product times another, scaled and offset.
    {1, UniformCode(StepKind::kMad, true, false, 1, 6), 1},
    {1, UniformCode(StepKind::kMad, false, false, 1, 6), 1},
    // A dot product scaled, then squared or scaled and offset.
    {15, UniformCode(StepKind::kMul, false, false, 1, 0), 3},
    {15, UniformCode(StepKind::kMad, false, false, 1, 6), 1},
    // A factor scaled and offset into a product, which then scales a colour.
    {18, UniformCode(StepKind::kMad, true, false, 3, 0), 2},
};
inline constexpr int kTripleCount = sizeof(kTriples) / sizeof(kTriples[0]);
inline constexpr uint16_t TripleCode(int triple, bool keep_first, bool keep_second) {
  return static_cast<uint16_t>(kCodeCount + 2 * kPairCount + 4 * triple + (keep_first ? 2 : 0) +
                               (keep_second ? 1 : 0));
}

struct Step {
  StepKind kind = StepKind::kGeneral;
  uint8_t line_count = 0;  // without the end line
  uint32_t first_line = 0;  // in Program::lines
};

// D3DDECLUSAGE values.
enum Usage : uint8_t {
  kUsagePosition = 0, kUsageBlendWeight = 1, kUsageBlendIndices = 2, kUsageNormal = 3,
  kUsagePSize = 4, kUsageTexcoord = 5, kUsageTangent = 6, kUsageBinormal = 7,
  kUsageTessFactor = 8, kUsagePositionT = 9, kUsageColor = 10, kUsageFog = 11,
  kUsageDepth = 12, kUsageSample = 13,
};

enum class TextureType : uint8_t { kUnknown, k2D, kCube, kVolume };

struct InputDecl {
  uint16_t slot = 0;
  uint8_t usage = 0;
  uint8_t usage_index = 0;
  uint8_t mask = 0xF;
  bool centroid = false;
};

struct OutputDecl {
  uint16_t slot = 0;
  uint8_t usage = 0;
  uint8_t usage_index = 0;
  uint8_t mask = 0xF;
};

struct SamplerDecl {
  uint8_t index = 0;
  TextureType type = TextureType::kUnknown;
};

struct IntDef {
  uint16_t index = 0;
  std::array<int32_t, 4> value{};
};

struct BoolDef {
  uint16_t index = 0;
  bool value = false;
};

struct Program {
  ShaderType type = ShaderType::kVertex;
  int major = 0;
  int minor = 0;
  std::vector<Instruction> code;
  std::vector<Step> steps;  // one for each record of code
  // The steps' lines, in the order of code, each step's followed by an end
  // line.
  std::vector<Line> lines;
  // Records before the end when main is straight-line code (no flow control,
  // no predication) shorter than the instruction limit: every lane runs every
  // record, and no lane can reach the limit. 0: run record by record.
  uint32_t straight_length = 0;
  // The lines of those records as a straight run takes them, then an end
  // line: reordered, and temporaries given registers of their own, where
  // that keeps every value the same.
  std::vector<Line> straight_lines;
  std::vector<InputDecl> inputs;
  std::vector<OutputDecl> outputs;
  std::vector<SamplerDecl> samplers;
  // def'd float constants: literal pool, and each c# index's entry (-1: none).
  std::vector<std::array<float, 4>> literals;
  std::vector<int16_t> literal_of_const;
  std::vector<UniformSource> uniforms;  // at most kMaxUniforms
  std::vector<IntDef> int_defs;
  std::vector<BoolDef> bool_defs;
  // Highest register numbers read from the device's constants, plus one.
  int const_f_used = 0;
  int const_i_used = 0;
  int const_b_used = 0;
  bool const_f_relative = false;  // reads c[a0/aL + n]: any constant may be read
  // Highest device constant that an entry of uniforms reads (not def'd), plus one.
  int uniform_const_used = 0;
  int temp_count = 0;
  // Temporaries and outputs cleared before each run: those that may be read,
  // or left, before the program writes them whole.
  std::vector<uint16_t> clear_slots;
  // For each of clear_slots, the components (bits x, y, z, w) to clear.
  std::vector<uint8_t> clear_masks;
  std::vector<uint32_t> label_entry;  // l# -> record index (UINT32_MAX: none)
  bool writes_depth = false;
  bool uses_texkill = false;
  bool uses_derivatives = false;  // dsx/dsy or texld with implicit LOD
  bool uses_position = false;     // vPos
  bool uses_face = false;         // vFace
  bool uses_address = false;      // a0
  bool uses_predicate = false;    // p0
  uint32_t instruction_limit = 65535;
  // Unique among the programs of the process (never 0): what was computed
  // for one program is known to hold for it alone.
  uint64_t id = 0;

  // The declared input or output with that (usage, index); nullptr if none.
  const InputDecl* FindInput(uint8_t usage, uint8_t usage_index) const;
  const OutputDecl* FindOutput(uint8_t usage, uint8_t usage_index) const;
};

struct CreateResult {
  std::shared_ptr<const Program> program;  // null when the bytecode is refused
  std::string error;                       // why it was refused
};

// Validates the bytecode completely, then decodes it. `tokens` may run past
// the end token; nothing after it is read.
CreateResult CreateProgram(std::span<const uint32_t> tokens, ShaderType expected);

}  // namespace d3d9::shader
