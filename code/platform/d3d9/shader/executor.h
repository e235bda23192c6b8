#pragma once
// Runs a decoded program over up to kLanes invocations at a time. Registers
// are stored as structure of arrays: register, component, lane. One context
// per worker thread; the program and bindings are only read.

#include <array>
#include <cstdint>

#include "d3d9/shader/program.h"
#include "d3d9/shader/sampler.h"

namespace d3d9::shader {

// The device's constant registers as set by Set*ShaderConstant{F,I,B}; a
// program's def/defi/defb override them. Reads past a count give 0.
struct Constants {
  const std::array<float, 4>* f = nullptr;
  int f_count = 0;
  const std::array<int32_t, 4>* i = nullptr;
  int i_count = 0;
  const int32_t* b = nullptr;  // BOOL
  int b_count = 0;
};

struct Bindings {
  Constants constants;
  const SamplerBinding* samplers = nullptr;  // indexed by s#
  int sampler_count = 0;
};

struct OtherLine;

class ExecutorContext {
 public:
  using Register = float[4][kLanes];

  ExecutorContext();
  ExecutorContext(const ExecutorContext&) = delete;
  ExecutorContext& operator=(const ExecutorContext&) = delete;

  // Inputs (the slots of Program::inputs, slot::kPos, slot::kFace) are
  // written here before Run; outputs are read here after it.
  Register& Reg(int slot) { return regs_[slot]; }
  const Register& Reg(int slot) const { return regs_[slot]; }

  // Runs the program over `lanes`. Temporaries and outputs start at 0; what
  // lanes outside `lanes` hold afterwards is unspecified. For pixel programs
  // pass whole quads: helper lanes feed the derivatives.
  void Run(const Program& program, const Bindings& bindings, LaneMask lanes);

  // After Run: lanes that executed texkill with a negative coordinate.
  LaneMask killed() const { return killed_; }
  // After Run: lanes whose invocation the executed-instruction limit ended
  // (each lane counts the instructions it ran itself).
  LaneMask stopped() const { return stopped_; }
  bool hit_instruction_limit() const { return stopped_ != 0; }
  // After Run: instructions the batch ran, and those one lane ran.
  uint32_t executed_instructions() const { return executed_; }
  uint32_t lane_executed_instructions(int lane) const {
    const bool in_segment = (segment_lanes_ >> lane) & 1u;
    return lane_executed_[lane] + (in_segment ? executed_ - segment_start_ : 0u);
  }

 private:
  friend struct OtherLine;  // the lines' routines hand it what they do not run

  struct Operand {
    const float* c[4];
  };
  enum FrameKind : uint8_t { kFrameIf, kFrameLoop, kFrameRep };
  struct Frame {
    uint8_t kind;
    LaneMask outer;
    LaneMask cond;
    LaneMask saved_broken;
    int32_t saved_loop;
    int32_t remaining;
    int32_t step;
    uint32_t head;
  };
  struct CallFrame {
    uint32_t return_pc;
    LaneMask saved_exec;
    LaneMask saved_returned;
    LaneMask saved_broken;
    uint32_t control_depth;
  };
  // Nesting limits hold per function: main and four calls of 24 ifs and
  // four loops each.
  static constexpr int kMaxFrames = 5 * (24 + 4);
  static constexpr int kMaxCalls = 8;

  void Execute(const Program& program, const Bindings& bindings);
  // Straight-line programs: every record in every batch lane, no bookkeeping.
  void RunStraight(const Program& program);
  // One step's lines (not kGeneral) over all lanes.
  void RunStep(const Program& program, const Step& step);
  // From `line` to the next end line.
  void RunLines(const Program& program, const Line* line);
  // A kTexld line: the sampler's fast path, or else its record.
  void TexldLine(const Program& program, const Line& line);
  // One record that is not flow control, under exec_.
  void Arithmetic(const Instruction& in);
  void FlushCounts();
  void FillUniforms(const Program& program);
  void Fetch(const Source& s, int which, Operand& out);
  void FetchInline(const Source& s, int which, Operand& out);
  void Commit(const Instruction& in);
  LaneMask PredicateLanes(uint8_t component, bool negate) const;
  LaneMask CompareLanes(const Instruction& in);
  bool BoolConstant(uint16_t index) const;
  std::array<int32_t, 4> IntConstant(uint16_t index) const;
  void Sample(const Instruction& in, const Operand& coord);
  void Derivative(const Instruction& in, const Operand& src, bool horizontal);

  // The lane slots, then Program::uniforms as lanes (kUniformSlot on).
  alignas(64) Register regs_[kFileSlots];
  alignas(64) float scratch_[4][4][kLanes];
  alignas(64) float result_[4][kLanes];
  // Where the current instruction computes: result_, or its destination
  // itself when Instruction::in_place allows and every batch lane runs.
  float (*out_)[kLanes] = result_;
  alignas(64) int32_t address_[4][kLanes];
  uint8_t predicate_[4][kLanes];
  // The values the uniform lanes were filled from.
  std::array<float, 4> uniform_values_[kMaxUniforms];
  // What the uniform lanes were last filled from: the program and a copy of
  // the device constants it reads. Equal again: nothing to refill.
  uint64_t filled_program_ = 0;
  int filled_count_ = -1;
  std::array<float, 4> filled_constants_[256];
  Frame frames_[kMaxFrames];
  CallFrame calls_[kMaxCalls];

  const Program* program_ = nullptr;
  const Bindings* bindings_ = nullptr;
  LaneMask batch_ = 0;
  LaneMask exec_ = 0;
  LaneMask broken_ = 0;
  LaneMask returned_ = 0;
  LaneMask killed_ = 0;
  int32_t loop_ = 0;  // aL: the same in every lane
  uint32_t executed_ = 0;
  // Per-lane counts are credited lazily: the instructions since
  // segment_start_ ran in segment_lanes_.
  uint32_t lane_executed_[kLanes];
  bool lane_counts_written_ = true;  // lane_executed_ may hold counts
  uint32_t segment_start_ = 0;
  LaneMask segment_lanes_ = 0;
  LaneMask stopped_ = 0;
};

}  // namespace d3d9::shader
