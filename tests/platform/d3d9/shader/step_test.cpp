// The decoded steps against the record-by-record path: the same programs,
// inputs full of special values, and every result compared bit for bit.

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "d3d9/shader/steps.h"
#include "shader_test_util.h"

namespace d3d9::shader {
namespace {

constexpr float kInf = std::numeric_limits<float>::infinity();
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

constexpr float kValues[] = {0.0f, -0.0f, 1.0f, -1.0f, 0.5f, 2.5f, -3.75f, 1e-40f, kInf, -kInf,
                             kNaN, 1e30f, -1e-3f, 127.9f, 0.999f, 8.0f, -0.5f, 3.0f, 0.25f};
constexpr int kValueCount = sizeof(kValues) / sizeof(kValues[0]);

// The same program with every step turned back into its record.
Program RecordByRecord(const Program& program) {
  Program general = program;
  for (Step& s : general.steps) s = Step{};
  general.straight_length = 0;
  return general;
}

void FillInputs(ExecutorContext& ctx) {
  for (int v = 0; v < 3; ++v)
    for (int c = 0; c < 4; ++c)
      for (int lane = 0; lane < kLanes; ++lane)
        ctx.Reg(slot::kInput + v)[c][lane] = kValues[(lane * (v + 2) + c * 5 + v * 7) % kValueCount];
}

int OutputSlot(const Program& program) {
  return program.type == ShaderType::kPixel ? slot::kColorOut : slot::kOutput;
}

struct Outcome {
  std::array<std::array<std::array<float, kLanes>, 4>, 2> out;
  LaneMask killed;
  std::array<uint32_t, kLanes> counts;
};

Outcome RunOnce(const Program& program, const Bindings& bindings, LaneMask lanes) {
  auto owned = std::make_unique<ExecutorContext>();
  ExecutorContext& ctx = *owned;
  FillInputs(ctx);
  ctx.Run(program, bindings, lanes);
  Outcome o;
  for (int r = 0; r < 2; ++r)
    for (int c = 0; c < 4; ++c)
      std::memcpy(o.out[r][c].data(), ctx.Reg(OutputSlot(program) + r)[c], sizeof(float) * kLanes);
  o.killed = ctx.killed();
  for (int lane = 0; lane < kLanes; ++lane) o.counts[lane] = ctx.lane_executed_instructions(lane);
  return o;
}

// Compares the lanes of `lanes` bit for bit (the sign of 0 too), except that
// a NaN's sign and payload are the processor's choice of operand order.
void ExpectSame(const Program& program, const Bindings& bindings, LaneMask lanes) {
  const Outcome want = RunOnce(RecordByRecord(program), bindings, lanes);
  const Outcome got = RunOnce(program, bindings, lanes);
  EXPECT_EQ(got.killed, want.killed);
  for (int lane = 0; lane < kLanes; ++lane) {
    EXPECT_EQ(got.counts[lane], want.counts[lane]) << "lane " << lane;
    if (!((lanes >> lane) & 1u)) continue;
    for (int r = 0; r < 2; ++r)
      for (int c = 0; c < 4; ++c) {
        const float g = got.out[r][c][lane], w = want.out[r][c][lane];
        EXPECT_TRUE(std::memcmp(&g, &w, sizeof(float)) == 0 || (g != g && w != w))
            << "output " << r << "." << "xyzw"[c] << " lane " << lane << ": got " << g << ", want " << w;
      }
  }
}

const char* const kHead =
    "ps_3_0\ndcl_texcoord0 v0\ndcl_texcoord1 v1\ndcl_texcoord2 v2\n"
    "def c0, 1.5, -2, 0.25, -0\n";
const char* const kVertexHead =
    "vs_3_0\ndcl_texcoord0 v0\ndcl_texcoord1 v1\ndcl_texcoord2 v2\n"
    "dcl_texcoord0 o0\ndcl_texcoord1 o1\ndef c0, 1.5, -2, 0.25, -0\n";

// Chains that reuse a few temporaries, which a straight run reorders and
// gives registers of their own; values read together from several writers
// (r5 below) stay where the program put them.
const char* const kChains =
    "dcl_2d s0\ntexld r0, v0, s0\nmad r1.xyz, v1, c0.x, c0.y\n"
    "mul r2.xyz, r0, r1\ndp3 r1.x, r2, c1\nlrp r3.xyz, c0.z, r2, r1.x\n"
    "add r1.xyz, r3, -c0.w\nmad_sat r2.xyz, r1, c1.w, c0.w\n"
    "dp2add r1.x, v2, v2, -c0.y\nmul_sat r3.x, r1.x, c2.x\n"
    "mad r1.x, r3.x, -c2.y, c2.z\nmul r4.x, r3.x, r3.x\nmul r3.x, r4.x, r1.x\n"
    "mad r1.x, -r3.x, c2.w, c3.x\ndp2add r3.x, v0, c3.x, -c3.x\n"
    "add_sat r4.x, c3.x, -r3_abs.x\nmul r3.x, r4.x, r4.x\nmul r4.x, r3.x, r3.x\n"
    "mov r5.x, r4.x\ndp3 r5.yz, r3.x, v1\nadd r5.w, r5.y, r3.x\n"
    "mul r3.x, r4.x, r4.x\nmul r4.x, r3.x, c3.y\nmad oC0.xyz, r2, r1.x, r4.x\n"
    "mul oC0.w, r0.w, v1.w\nadd r1.y, r4.x, v2.z\nmul oC1, r5, r1.xyxy\n";

// A line and the next that reads it, for each pair with a routine of its
// own (kPairs), some of the first lines' results read again afterwards.
const char* const kPairsBody =
    "mul r0.x, v0.x, v1.y\nmul r1.x, r0.x, r0.x\n"
    "mul r2.x, v0.y, v2.x\nmul r3.x, r2.x, v1.z\n"
    "mul r4.x, v1.x, v2.w\nmul r5.x, v0.z, r4.x\n"
    "mul r6.x, v2.y, v2.z\nmul r7.x, r6.x, c1.y\n"
    "mul r8.x, v0.w, v1.w\nmad r9.x, -r8.x, c2.x, c3.y\n"
    "mul r10.x, v1.y, v0.x\nmad r11.x, r10.x, c1.z, c0.y\n"
    "mad r12.x, v2.x, c0.x, c1.w\nmul r13.x, v0.y, r12.x\n"
    "mad r14.x, v1.z, c3.x, c2.y\nmul r15.x, r14.x, v2.w\n"
    "mul_sat r16.x, v0.x, c3.z\nmul r17.x, r16.x, r16.x\n"
    "mul_sat r18.x, v1.x, c2.z\nmad r19.x, r18.x, c3.w, c1.x\n"
    "mad r20.xyz, v0, c1.x, c0.y\nmul r21.xyz, v1, r20\n"
    "mad r22.xyz, v2, c2.y, c3\nmul r23.xyz, r22, v0\n"
    "lrp r24.xyz, c0.z, v1, v2.x\nadd r25.xyz, r24, -c1.w\n"
    "add r26.xyz, v0, c2\nmad_sat r27.xyz, r26, c3.x, c0.w\n"
    "mul r28.xyz, v1, v2\nmad_sat r29.xyz, r28, c1.y, c2.x\n"
    "dp2add r30.x, v2, v2, c0.y\nmul_sat r31.x, r30.x, c2.w\n"
    "dp2add r0.y, v1, c3.x, -c3.x\nadd_sat r1.y, c1.x, -r0_abs.y\n"
    "dp2add r2.y, v0, c1, c2.z\nmul_sat r3.y, r2.y, c1.y\n"
    "mad r2.z, v0.x, c2.x, c3.z\nmad r3.z, v1.y, r2.z, c1.w\n"
    "mad r4.z, v2.y, c1.z, c0.x\nmad_sat r6.yzw, v0, c3.y, r4.z\n"
    "add r1.zw, r1.x, r3.x\nadd r1.zw, r1, r5.x\nadd r1.zw, r1, r7.x\nadd r1.zw, r1, r9.x\n"
    "add r1.zw, r1, r11.x\nadd r1.zw, r1, r13.x\nadd r1.zw, r1, r15.x\nadd r1.zw, r1, r17.x\n"
    "add r1.zw, r1, r19.x\nadd r1.zw, r1, r31.x\nadd r1.zw, r1, r3.y\nadd r1.w, r1, r0.x\n"
    "add r1.zw, r1, r3.z\nadd r1.zw, r1, r4.z\n"
    "add r1.w, r1, r30.x\nmov oC0, r1\nadd r21.xyz, r21, r23\nadd r21.xyz, r21, r6.yzw\nadd r21.xyz, r21, r25\n"
    "add r21.xyz, r21, r27\nadd r21.xyz, r21, r29\nadd r21.xyz, r21, r20\nmov oC1.xyz, r21\n"
    "mov oC1.w, r12.x\n";

// Three lines in a row for each triple with a routine of its own
// (kTriples), some of the first two lines' results read again afterwards.
const char* const kTriplesBody =
    "lrp r0.xyz, c0.z, v1, v2.x\nadd r1.xyz, r0, -c1.w\nmad_sat r2.xyz, r1, c3.x, c0.w\n"
    "dp2add r3.x, v1, c3.x, -c3.x\nadd_sat r4.x, c1.x, -r3_abs.x\nmul r5.x, r4.x, r4.x\n"
    "mul r6.x, v0.x, v1.y\nmul r7.x, r6.x, r6.x\nmul r8.x, r7.x, r7.x\n"
    "mul r9.x, v2.x, v0.w\nmul r10.x, r9.x, r9.x\nmul r11.x, r10.x, c2.y\n"
    "mul r12.x, v1.w, v2.z\nmul r13.x, r12.x, v0.z\nmad r14.x, -r13.x, c2.w, c3.x\n"
    "mul r15.x, v0.y, v2.y\nmul r16.x, r15.x, v1.x\nmad r17.x, r16.x, c1.z, c0.y\n"
    "dp2add r18.x, v2, v2, c0.y\nmul_sat r19.x, r18.x, c2.w\nmul r20.x, r19.x, r19.x\n"
    "dp2add r21.x, v0, v0, c0.x\nmul_sat r22.x, r21.x, c3.y\nmad r23.x, r22.x, c1.w, c2.x\n"
    "mad r26.x, v0.y, c1.x, c2.z\nmad r27.x, v2.w, r26.x, c3.x\nmad r28.xyz, v1, r27.x, v2\n"
    "add r24.xyz, r2, r0\nadd r24.xyz, r24, r28\nadd r25.x, r5.x, r8.x\nadd r25.x, r25.x, r11.x\n"
    "add r25.x, r25.x, r14.x\nadd r25.x, r25.x, r17.x\nadd r25.x, r25.x, r20.x\n"
    "add r25.x, r25.x, r23.x\nadd r25.y, r7.x, r19.x\nmov oC0.xyz, r24\nmov oC0.w, r25.x\n"
    "mov oC1, r25.xyxy\n";

struct Case {
  const char* name;
  bool vertex;
  // Writes oC0 and oC1 (o0 and o1) from v0-v2, c0 (def'd) and c1-c3 (device).
  const char* body;
};

const Case kCases[] = {
    {"componentwise", false, "add r0, v0, v1\nsub r1, v1, v2\nmul r2, v0, v2\nmad r3, v0, v1, v2\n"
                      "add r0, r0, r1\nmad oC0, r2, r3, r0\nlrp oC1, v0, v1, v2\n"},
    {"comparisons", true, "min r0, v0, v1\nmax r1, v1, v2\nslt r2, v0, v2\nsge r3, v2, v1\n"
                      "add r4, r0, r1\nadd o0, r4, r2\nmad o1, r0, r1, r3\n"},
    {"selects", false, "cmp r0, v0, v1, v2\ncmp r1, -v1, v2.x, c0.y\nadd oC0, r0, r1\n"
                       "cmp oC1, v2_abs, r1, -v0\n"},
    {"one-source functions", true, "frc r0, v0\nabs r1, v1\nsgn r2, v2, r4, r5\nmov r3, -v0_abs\n"
                             "add o0, r0, r1\nmad o1, r2, r3, r0\n"},
    {"one value per lane", false, "rcp r0.x, v0.x\nrsq r0.y, v1.z\nexp r0.z, v2.w\nlog r0.w, v0.y\n"
                           "pow r1, v1.x, v2.y\ndp3 r2, v0, v1\ndp4 r3.xw, v1, v2\n"
                           "dp2add r4.yz, v0, v2, v1.w\nmov oC0, r0\nadd r1.yz, r1, r2\n"
                           "add r3.yz, r3, r4\nadd oC1, r1, r3\n"},
    {"write masks keep the rest", false, "mov r0, v2\nmul r0.xz, v0, v1\nadd r0.w, r0.x, v0\n"
                                  "dp3 r0.y, r0, v1\nmov oC0, r0\nmov oC1.yw, v1\n"},
    {"swizzles", false, "add r0, v0.wzyx, v1.yxwz\nmad r1, v0.x, v1.yyzz, v2.wwxy\n"
                 "dp4 r2.z, v0.zwxy, v1.y\nmov oC0, r0.zxyw\nadd oC1, r1.wzyx, r2.z\n"},
    {"components in a row", false, "add r0.xyz, v0.yzwx, v1\nmul r1.yzw, v2.xxyz, c0\n"
                                   "mov r2.xy, v1.zwxy\nsub r2.zw, v0, v1.x\ndp4 r3.yzw, v0, v1\n"
                                   "lrp r0.w, v2, v1.y, c0\nadd oC0, r0, r2\nmad oC1, r1, r3, r2\n"},
    // Runs of components where some sources stay on one component.
    {"replicated sources in a row", false, "lrp r0.xyz, c0.z, v0, v1.x\nmad r1.yzw, v2, v0.y, c1.x\n"
                                           "add r2.xy, v1.w, v2\nmov r2.zw, v0.z\n"
                                           "mad r0.w, v2.x, v1, c0\nmul r3, v0.x, v1.y\n"
                                           "sub r3.xy, r3.z, r3\nadd oC0, r0, r2\nmad oC1, r1, r3, r0.x\n"},
    {"source modifiers", false, "mad r0, -v0, v1_abs, -v2_abs\nadd r1, -v1.yxzw, v0_abs.x\n"
                         "dp3 r2, -v0, v2_abs\npow r3, -v1.x, v0_abs.y\nadd r0.yw, r0, r2\n"
                         "mad oC0, r0, r1, r3\nmov oC1, -v2\n"},
    {"one modified source", false, "mad r0, -v0, v1, v2\nmad_sat r1, v0, v1_abs, v2\nmad r2, v1, v2, -v0_abs\n"
                                   "sub r3, -v1_abs, v2\nadd_sat r4, v2, -v0\nmul r5, v1, v0_abs\n"
                                   "add r0, r0, r1\nadd r2, r2, r3\nmad oC0, r4, r5, r0\nadd oC1, r2, r5\n"},
    {"modifiers on constants", false, "add r0, -c0.yxzw, c1_abs\nmad r1, v0, -c2_abs.x, -c1\n"
                               "mul r2, c0, -c2.wzyx\nadd oC0, r0, r1\nmax oC1, r2, -c0_abs\n"},
    // Constants read once for all lanes: each place a line takes them in.
    {"constants in every place", false, "mov r0, c1\nadd r1.xyz, c0, v0\nsub r1.w, v1, c2.y\n"
                                        "mul r2.xy, v2, c1.w\nmul_sat r2.zw, c3, -v0\n"
                                        "mad r3, v0, c1, v1\nmad r4.xyz, v1, v2.y, c2\n"
                                        "mad_sat r4.w, -v2_abs, c0.x, c3.y\nlrp r5, c3.z, v0, v1\n"
                                        "lrp r6.xyz, v2, v1, c1.y\nlrp r6.w, c0, v2, c2\n"
                                        "dp3 r7.x, v0, c1\ndp4 r7.y, v1.wzyx, c2\ndp4 r7.zw, -v2, c3\n"
                                        "dp2add r8.x, v0, c1, v2.z\ndp2add r8.y, v1.yx, v2, c2.w\n"
                                        "dp2add_sat r8.zw, v2, c3, c0.y\nadd r0, r0, r1\n"
                                        "add r2, r2, r3\nadd r4, r4, r5\nadd r6, r6, r7\n"
                                        "add r0, r0, r2\nmad oC0, r4, r6, r0\nmad oC1, r8, r3, r1\n"},
    {"saturate", false, "mad_sat r0, v0, v1, v2\ndp3_sat r1.xy, v0, v2\npow_sat r1.zw, v1.y, v0.z\n"
                 "add_sat r2, -v0_abs, c0.x\nmov_sat oC0, r0\nadd oC1, r1, r2\n"},
    // The destination read as a source: through a swizzle the step cannot
    // write in place, component by component it can.
    {"destination as a source", false, "mov r0, v0\nmov r1, v1\nadd r0, r0.yxzw, r1\n"
                                "mad r1, r1, r1.x, r1.w\nsub r1.xy, -r1, r0\n"
                                "dp3 r0.xyz, r0, r0.zyxw\npow r1.yw, r1.y, r1.w\n"
                                "lrp r0, r0.wzyx, r0, r1\nmov oC0, r0\nmov oC1, r1\n"},
    {"steps between general records", false, "texkill v0\nmov r0, v0\nsincos r1.xy, v1.x\nnrm r2, v0\n"
                                      "crs r3.xyz, v0, v1\nmul r0, r0, r1\nadd r2, r2, r3\n"
                                      "m4x4 r4, v2, c0\nmad oC0, r0, r2, r4\nmov oC1, r3\n"},
    {"interleaved chains", false, kChains},
    {"pairs of lines", false, kPairsBody},
    {"triples of lines", false, kTriplesBody},
    // Lines that a pair's second line may not move above, or whose
    // registers the pair's order would disturb.
    {"pairs in the way of other lines", false, "mov r1, v1\nmul r0.x, r1.x, v0.x\nmul r1.x, r0.x, r0.x\n"
                                               "mul r2.x, v0.z, v2.z\nmov r3, v1.yxzw\nmul r3.x, r2.x, r3.y\n"
                                               "mul r4.x, v2.w, v0.y\nadd r5, r4.x, v2\nmul r6.x, r4.x, r4.x\n"
                                               "mad r7.xyz, v0, c1.x, c0.y\nmul r7.xyz, v1, r7\n"
                                               "mul r8.x, r7.y, c1.y\nmul r8.x, r8.x, r8.x\n"
                                               "add oC0, r1, r3\nmad oC1, r5, r6.x, r7\nadd oC1.w, r8.x, r5.w\n"},
    // r5's halves are read together, so its values keep their place: the
    // second, wanted early by the longer chain, waits for the first's reader.
    {"values that keep their place", false, "mov r5.x, v0.x\nmov r5.y, v1.y\nadd r6.xy, r5, v2\n"
                                            "add r6.zw, r6.xyxy, v0\nmul r6, r6, r6\nmov r5.x, v2.z\n"
                                            "mov r5.y, v0.w\nmul r7.xy, r5, v1\nmul r7.xy, r7, r7\n"
                                            "mul r7.xy, r7, r7\nmul r7.xy, r7, r7\nadd oC0, r6, r7.xyxy\n"
                                            "mov oC1, r5\n"},
    {"texld", false, "dcl_2d s0\ndcl_2d s1\ndcl_2d s2\nmul r0, v0, c0.z\n"
                     "texld r1, r0, s0\ntexld r2, r0.yxzw, s1\ntexld r3, r0, s2\n"
                     "texld r0, r0, s0\nadd r1, r1, r2\nadd oC0, r1, r3\nmov oC1, r0\n"},
    {"flow control around steps", false, "if_lt v0.x, c0.x\n add r0, v0, v1\n mul_sat r1, v1, v2\n"
                                  "else\n mad r0, v0, v2, v1\n mov r1, -v0\nendif\n"
                                  "setp_gt p0, v1, c0.z\n(p0) add r0, r0, v2\n"
                                  "add oC0, r0, r1\nmul oC1, r0, v0\n"},
};

// A 4x4 texture of distinct texels on s0 (point, wrap) and s1 (linear,
// clamp, so not the sampler's fast path); s2 is unbound.
struct Textures {
  std::array<uint32_t, 16> texels;
  TextureLevel level;
  TextureView view;
  std::array<SamplerBinding, 3> samplers;
  Textures() {
    for (uint32_t i = 0; i < texels.size(); ++i) texels[i] = 0x10203040u * (i + 1) ^ (i << 28);
    level.texels = reinterpret_cast<const std::byte*>(texels.data());
    level.width = level.height = 4;
    level.row_pitch = 16;
    view.format = TextureFormat::kA8R8G8B8;
    view.levels = &level;
    view.level_count = 1;
    samplers[0].texture = samplers[1].texture = &view;
    samplers[1].state.min_filter = samplers[1].state.mag_filter = Filter::kLinear;
    samplers[1].state.address_u = samplers[1].state.address_v = Address::kClamp;
  }
};

TEST(StepTest, SameBitsAsRecordByRecord) {
  Textures textures;
  std::array<std::array<float, 4>, 4> constants{};
  constants[1] = {-0.75f, 2.0f, -0.0f, kInf};
  constants[2] = {-3.0f, kNaN, 0.125f, -1e30f};
  constants[3] = {1.0f, -1.0f, 0.5f, 2.0f};
  Bindings bindings;
  bindings.constants.f = constants.data();
  bindings.constants.f_count = 4;
  bindings.samplers = textures.samplers.data();
  bindings.sampler_count = 3;
  for (const Case& k : kCases) {
    SCOPED_TRACE(k.name);
    auto program = testing::Build(std::string(k.vertex ? kVertexHead : kHead) + k.body);
    if (!program) continue;
    for (LaneMask lanes : {kAllLanes, 0x0F0F00F3u, 0x80000001u, 0x10u}) {
      SCOPED_TRACE(lanes);
      ExpectSame(*program, bindings, lanes);
    }
  }
}

// The steps' lines of a straight program, in the program's order.
std::vector<Line> LinesInOrder(const Program& program) {
  std::vector<Line> lines;
  for (uint32_t k = 0; k < program.straight_length; ++k) {
    const Step& step = program.steps[k];
    lines.insert(lines.end(), program.lines.begin() + step.first_line,
                 program.lines.begin() + step.first_line + step.line_count);
  }
  return lines;
}

bool SameLine(const Line& a, const Line& b) {
  return a.code == b.code && a.mods == b.mods && a.dst == b.dst && a.src == b.src &&
         a.swizzle == b.swizzle && a.record == b.record;
}

TEST(StepTest, StraightRunsReorderOnlyStraightLineCode) {
  auto chains = testing::Build(std::string(kHead) + kChains);
  ASSERT_TRUE(chains);
  ASSERT_GT(chains->straight_length, 0u);
  const std::vector<Line> in_order = LinesInOrder(*chains);
  ASSERT_EQ(chains->straight_lines.size(), in_order.size() + 1);
  EXPECT_EQ(chains->straight_lines.back().code, kEndLine);
  bool moved = false;
  for (size_t i = 0; i < in_order.size(); ++i) moved = moved || !SameLine(in_order[i], chains->straight_lines[i]);
  EXPECT_TRUE(moved);
  // A general record (sincos) keeps the lines in the program's order.
  auto general = testing::Build(std::string(kHead) +
                                "mul r0, v0, v1\nsincos r1.xy, v1.x\nadd r2, v1, v2\nmad oC0, r0, r1, r2\n");
  ASSERT_TRUE(general);
  const std::vector<Line> general_order = LinesInOrder(*general);
  ASSERT_EQ(general->straight_lines.size(), general_order.size() + 1);
  for (size_t i = 0; i < general_order.size(); ++i)
    EXPECT_TRUE(SameLine(general_order[i], general->straight_lines[i])) << i;
}

TEST(StepTest, WhichRecordsBecomeSteps) {
  auto program = testing::Build(std::string(kHead) + "dcl_2d s0\n"
                                "mov r0, v0\n"
                                "add r0, r0.yxzw, v1\n"  // reads a component it has written
                                "add r0, r0, v1\n"       // component by component: in place
                                "dp3 r0.xy, r0.yxzw, r0\n"
                                "texld r1, v0, s0\n"
                                "texld r2, r2, s0\n"
                                "texld r3.xy, v0, s0\n"
                                "mov oC0, r0\nmov oC1, r1\n");
  ASSERT_TRUE(program);
  ASSERT_EQ(program->steps.size(), program->code.size());
  EXPECT_EQ(program->steps[0].kind, StepKind::kMov);
  EXPECT_EQ(program->steps[1].kind, StepKind::kGeneral);
  EXPECT_EQ(program->steps[2].kind, StepKind::kAdd);
  EXPECT_EQ(program->steps[3].kind, StepKind::kDp3);
  EXPECT_EQ(program->steps[4].kind, StepKind::kTexld);
  EXPECT_EQ(program->steps[5].kind, StepKind::kGeneral);  // samples into its coordinate
  EXPECT_EQ(program->steps[6].kind, StepKind::kGeneral);  // part of a register
  EXPECT_EQ(program->straight_length, 9u);
  auto flow = testing::Build(std::string(kHead) + "if_lt v0.x, c0.x\n mov r0, v0\nendif\nmov oC0, r0\n");
  auto predicated = testing::Build(std::string(kHead) + "setp_gt p0, v0, v1\n(p0) mov oC0, v0\n");
  ASSERT_TRUE(flow && predicated);
  EXPECT_EQ(flow->straight_length, 0u);
  EXPECT_EQ(predicated->straight_length, 0u);
  EXPECT_EQ(predicated->steps[1].kind, StepKind::kGeneral);
}

// Lines reading constants take the codes that read them once, where there
// are such codes; the others read the constants' lanes.
TEST(StepTest, LinesMarkTheConstantsTheyRead) {
  auto program = testing::Build(std::string(kHead) +
                                "mad r0.xyz, v0, c1.x, c2\nadd r1, v1, v2\ndp3 r2.x, v0, c1\n"
                                "mad r3, c1, v0, v1\nmov oC0, r0\nadd oC1, r1, r2.x\n");
  ASSERT_TRUE(program);
  std::vector<int> uniforms;
  for (const Line& line : LinesInOrder(*program)) uniforms.push_back(LineUniforms(line.code));
  EXPECT_EQ(uniforms, (std::vector<int>{6, 0, 2, 0, 0, 0}));
}

// Every pair with a routine of its own forms, storing the first line's
// result where it is read again and not where it is not.
TEST(StepTest, PairsOfLinesForm) {
  auto program = testing::Build(std::string(kHead) + kPairsBody);
  ASSERT_TRUE(program);
  std::vector<int> formed(kPairCount, 0);
  std::vector<int> kept(2, 0);
  for (const Line& line : program->straight_lines) {
    if (line.code < kCodeCount) continue;
    const int pair = (line.code - kCodeCount) / 2;
    ASSERT_LT(pair, kPairCount);
    ++formed[pair];
    ++kept[(line.code - kCodeCount) % 2];
  }
  for (int p = 0; p < kPairCount; ++p) EXPECT_GE(formed[p], 1) << "pair " << p;
  EXPECT_GE(kept[0], 1);
  EXPECT_GE(kept[1], 1);
}

TEST(StepTest, TriplesOfLinesForm) {
  auto program = testing::Build(std::string(kHead) + kTriplesBody);
  ASSERT_TRUE(program);
  const int first = kCodeCount + 2 * kPairCount;
  std::vector<int> formed(kTripleCount, 0);
  int kept = 0;
  for (const Line& line : program->straight_lines) {
    if (line.code < first) continue;
    const int triple = (line.code - first) / 4;
    ASSERT_LT(triple, kTripleCount);
    ++formed[triple];
    kept += (line.code - first) % 4 != 0;
  }
  for (int t = 0; t < kTripleCount; ++t) EXPECT_GE(formed[t], 1) << "triple " << t;
  EXPECT_GE(kept, 2);
}

TEST(StepTest, StraightLineCountsAndTheInstructionLimit) {
  auto program = testing::Build(std::string(kHead) +
                                "add r0, v0, v1\nmul r0, r0, v2\nmad r0, r0, v1, v0\n"
                                "add r0, r0, c0\nmov oC0, r0\nmov oC1, v1\n");
  ASSERT_TRUE(program);
  ASSERT_EQ(program->straight_length, 6u);
  Bindings bindings;
  const LaneMask lanes = 0x00FF0F0Fu;
  const Outcome o = RunOnce(*program, bindings, lanes);
  for (int lane = 0; lane < kLanes; ++lane)
    EXPECT_EQ(o.counts[lane], ((lanes >> lane) & 1u) ? 6u : 0u) << lane;
  ExpectSame(*program, bindings, lanes);
  // A limit the program reaches: it runs record by record and stops there.
  Program limited = *program;
  limited.instruction_limit = 4;
  BuildSteps(limited);
  EXPECT_EQ(limited.straight_length, 0u);
  auto owned = std::make_unique<ExecutorContext>();
  ExecutorContext& ctx = *owned;
  FillInputs(ctx);
  ctx.Run(limited, bindings, lanes);
  EXPECT_EQ(ctx.stopped(), lanes);
  EXPECT_EQ(ctx.lane_executed_instructions(0), 4u);
  ExpectSame(limited, bindings, lanes);
}

}  // namespace
}  // namespace d3d9::shader
