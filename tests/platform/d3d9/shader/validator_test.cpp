// Validation: every kind of invalid program is refused with a reason, valid
// ones are accepted, and the decoded interface names registers by semantic.

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "d3d9/shader/executor.h"
#include "shader_test_util.h"
#include "sm3/assembler.h"

namespace d3d9::shader {
namespace {

std::vector<uint32_t> Tokens(const std::string& text) {
  sm3::AssembleResult r = sm3::Assemble(text);
  EXPECT_TRUE(r.ok()) << (r.ok() ? "" : r.errors[0].ToString()) << "\n" << text;
  return r.tokens;
}

std::string Repeat(const std::string& line, int n) {
  std::string s;
  for (int i = 0; i < n; ++i) s += line;
  return s;
}

const char* const kValidVs3 =
    "vs_3_0\ndcl_position v0\ndcl_texcoord0 v1\ndcl_position o0\ndcl_texcoord0 o1.xy\n"
    "m4x4 o0, v0, c0\nmov o1.xy, v1\n";

TEST(ValidatorTest, AcceptsValidPrograms) {
  const std::string programs[] = {
      kValidVs3,
      "vs_2_0\ndcl_position v0\ndcl_color v1\nm4x4 oPos, v0, c0\nmov oD0, v1\nmov oT0.xy, v0\n"
      "mov oFog, v0.x\nmova a0.x, v0.x\nmov oT1, c[a0.x + 4]\n",
      "vs_2_x\ndcl_position v0\nrep i0\n if b0\n  add r0, r0, v0\n endif\nendrep\nmov oPos, r0\n",
      "ps_2_0\ndcl t0.xy\ndcl v0\ndcl_2d s0\ntexld r0, t0, s0\nmul r0, r0, v0\nmov oC0, r0\n",
      "ps_2_x\ndcl t0\ndcl_cube s1\ntexld r0, t0, s1\nsetp_gt p0, r0, c0\n(p0) mov r0, c1\n"
      "if p0.x\n mov r0.x, c2.x\nendif\nmov oC0, r0\n",
      "ps_3_0\ndcl_texcoord0 v0.xy\ndcl_texcoord1_centroid v1\ndcl vFace\ndcl_volume s2\n"
      "defi i0, 3, 0, 1, 0\nloop aL, i0\n add r0, r0, v[aL]\nendloop\n"
      "texldl r1, v1, s2\ncall l3\nmov oC0, r0\nmov oDepth, r1.x\nret\nlabel l3\nret\n",
  };
  for (const std::string& p : programs) {
    ValidationResult r = testing::ValidateText(p);
    EXPECT_TRUE(r.ok) << r.reason << "\n" << p;
  }
}

TEST(ValidatorTest, RefusesInvalidPrograms) {
  struct Case {
    const char* name;
    std::string text;
  };
  const Case cases[] = {
      {"temporary out of range", "vs_3_0\ndcl_position o0\nmov o0, r32\n"},
      {"vs_2_0 has 12 temporaries", "vs_2_0\nmov oPos, r12\n"},
      {"constant out of range", "ps_2_0\nmov oC0, c32\n"},
      {"output register in vs_3_0 needs a declaration", "vs_3_0\ndcl_position v0\nmov o3, v0\n"},
      {"input not declared", "vs_3_0\ndcl_position o0\nmov o0, v1\n"},
      {"ps_2_0 texture coordinate not declared", "ps_2_0\nmov oC0, t1\n"},
      {"sampler not declared", "ps_3_0\ndcl_texcoord0 v0\ntexld r0, v0, s1\nmov oC0, r0\n"},
      {"sampler declared twice", "ps_3_0\ndcl_2d s0\ndcl_2d s0\nmov oC0, c0\n"},
      {"input declared twice", "vs_3_0\ndcl_position v0\ndcl_normal v0\nmov r0, v0\n"},
      {"usage declared twice", "vs_3_0\ndcl_texcoord0 v0\ndcl_texcoord0 v1\nmov r0, v0\n"},
      {"dcl after an instruction", "vs_3_0\nmov r0, c0\ndcl_position v0\n"},
      {"vPos outside ps_3_0", "ps_2_x\ndcl vPos.xy\nmov oC0, c0\n"},
      {"vFace not declared", "ps_3_0\nmov oC0, vFace\n"},
      {"writing an input", "vs_3_0\ndcl_position v0\nmov v0, c0\n"},
      {"oPos in vs_3_0", "vs_3_0\nmov oPos, c0\n"},
      {"oC0 in a vertex shader", "vs_2_0\nmov oC0, c0\n"},
      {"relative addressing in ps_2_x", "ps_2_x\ndcl t0\nmov oC0, c[aL + 1]\n"},
      {"relative input outside vs_3_0/ps_3_0", "vs_2_0\ndcl_position v0\nmova a0.x, v0.x\nmov oPos, v[a0.x]\n"},
      {"vs_2_0 addresses with a0.x", "vs_2_0\ndcl_position v0\nmova a0.y, v0.x\nmov oPos, c[a0.y]\n"},
      {"aL outside a loop", "vs_3_0\ndcl_position o0\nmov o0, c[aL]\n"},
      {"predication in ps_2_0", "ps_2_0\n(p0) mov oC0, c0\n"},
      {"predicated flow control", "vs_2_x\nrep i0\n(p0) break\nendrep\nmov oPos, c0\n"},
      {"mova to a temporary", "vs_2_0\nmova r0, c0\nmov oPos, c0\n"},
      {"setp to a temporary", "vs_2_x\nsetp_gt r0, c0, c1\nmov oPos, c0\n"},
      {"texld into an output", "ps_3_0\ndcl_texcoord0 v0\ndcl_2d s0\ntexld oC0, v0, s0\n"},
      {"sincos writes .z", "vs_3_0\ndcl_position o0\nsincos r0.z, c0.x\nmov o0, r0\n"},
      {"crs writes .w", "vs_3_0\ndcl_position o0\ncrs r0, c0, c1\nmov o0, r0\n"},
      {"rcp without a replicate swizzle", "vs_3_0\ndcl_position o0\nrcp r0, c0\nmov o0, r0\n"},
      {"ps_2_0 arbitrary swizzle", "ps_2_0\nmov r0, c0.yxzw\nmov oC0, r0\n"},
      {"shader model 1 modifier", "ps_2_0\nmov r0, c0_bx2\nmov oC0, r0\n"},
      {"result shift", "ps_2_0\nmul_x2 r0, c0, c1\nmov oC0, r0\n"},
      {"endif without if", "vs_2_0\nendif\nmov oPos, c0\n"},
      {"if without endif", "vs_2_0\nif b0\nmov oPos, c0\n"},
      {"else twice", "vs_2_0\nif b0\nelse\nelse\nendif\nmov oPos, c0\n"},
      {"endrep for a loop", "vs_2_0\nloop aL, i0\nendrep\nmov oPos, c0\n"},
      {"break outside a loop", "vs_2_x\nbreak\nmov oPos, c0\n"},
      {"loops nested too deeply", "ps_3_0\n" + Repeat("rep i0\n", 5) + Repeat("endrep\n", 5) + "mov oC0, c0\n"},
      {"vs_2_0 nests one loop", "vs_2_0\nrep i0\nrep i0\nendrep\nendrep\nmov oPos, c0\n"},
      {"if nested too deeply", "vs_3_0\n" + Repeat("if b0\n", 25) + Repeat("endif\n", 25)},
      {"loop with a float count", "vs_2_0\nloop aL, c0\nendloop\nmov oPos, c0\n"},
      {"call to a missing label", "vs_2_0\ncall l2\nmov oPos, c0\nret\nlabel l1\nret\n"},
      {"recursion", "vs_3_0\ncall l1\nret\nlabel l1\ncall l1\nret\n"},
      {"calls nested too deeply", "vs_2_0\ncall l1\nret\nlabel l1\ncall l2\nret\nlabel l2\nret\n"},
      {"subroutine without ret", "vs_2_0\ncall l1\nret\nlabel l1\nmov oPos, c0\n"},
      {"code after the final ret", "vs_2_0\nmov oPos, c0\nret\nmov oD0, c0\n"},
      {"label inside flow control", "vs_2_0\nif b0\nlabel l1\nret\nendif\n"},
      {"label defined twice", "vs_2_0\nret\nlabel l1\nret\nlabel l1\nret\n"},
      {"constant defined twice", "ps_2_0\ndef c0, 1, 2, 3, 4\ndef c0, 1, 2, 3, 4\nmov oC0, c0\n"},
      {"too many ps_2_0 arithmetic instructions", "ps_2_0\n" + Repeat("mov r0, c0\n", 65) + "mov oC0, r0\n"},
      {"too many ps_2_0 texture instructions",
       "ps_2_0\ndcl t0\ndcl_2d s0\n" + Repeat("texld r0, t0, s0\n", 33) + "mov oC0, r0\n"},
      {"too many vs_2_0 instructions", "vs_2_0\n" + Repeat("mov r0, c0\n", 256) + "mov oPos, r0\n"},
      {"too many vs_3_0 instructions", "vs_3_0\ndcl_position o0\n" + Repeat("mov o0, c0\n", 32769)},
  };
  for (const Case& k : cases) {
    if (k.text.empty()) continue;
    SCOPED_TRACE(k.name);
    std::vector<uint32_t> tokens = Tokens(k.text);
    if (tokens.empty()) continue;
    ShaderType type = (tokens[0] >> 16) == 0xFFFF ? ShaderType::kPixel : ShaderType::kVertex;
    ValidationResult r = Validate(tokens, type);
    EXPECT_FALSE(r.ok) << k.text;
    EXPECT_FALSE(r.reason.empty());
    EXPECT_FALSE(CreateProgram(tokens, type).program);
  }
}

// Faults the assembler cannot write, made by editing tokens.
TEST(ValidatorTest, RefusesMalformedTokens) {
  const std::vector<uint32_t> good = Tokens(kValidVs3);
  ASSERT_TRUE(Validate(good, ShaderType::kVertex).ok) << Validate(good, ShaderType::kVertex).reason;
  const size_t first = 1 + 3 * 4;  // the version token, then four dcl of three tokens
  ASSERT_EQ(good[first] & 0xFFFF, 20u);  // m4x4
  struct Case {
    const char* name;
    std::vector<uint32_t> tokens;
    ShaderType type = ShaderType::kVertex;
  };
  std::vector<Case> cases;
  cases.push_back({"empty", {}});
  cases.push_back({"pixel program for a vertex shader", good, ShaderType::kPixel});
  auto edit = [&](const char* name, auto change) {
    Case c{name, good};
    change(c.tokens);
    cases.push_back(std::move(c));
  };
  edit("bad version token", [](auto& t) { t[0] = 0x12345678; });
  edit("shader model 1", [](auto& t) { t[0] = 0xFFFE0101; });
  edit("missing end", [](auto& t) { t.pop_back(); });
  edit("truncated inside an instruction", [&](auto& t) { t.resize(first + 2); });
  edit("length too long", [&](auto& t) { t[first] += 1u << 24; });
  edit("length too short", [&](auto& t) { t[first] -= 1u << 24; });
  edit("unknown opcode", [&](auto& t) { t[first] = (t[first] & ~0xFFFFu) | 0x7Fu; });
  edit("shader model 1 opcode", [&](auto& t) { t[first] = (t[first] & ~0xFFFFu) | 64u; });
  edit("empty write mask", [&](auto& t) { t[first + 1] &= ~(0xFu << 16); });
  edit("register number past the type", [&](auto& t) { t[first + 2] |= 0x7FF; });
  edit("bad register type", [&](auto& t) { t[first + 2] = (t[first + 2] & ~0x70001800u) | (2u << 11); });
  edit("parameter without its top bit", [&](auto& t) { t[first + 2] &= 0x7FFFFFFF; });
  edit("comment running past the end", [&](auto& t) { t.insert(t.begin() + 1, 0x7FFFFFFEu & 0x7FFEFFFEu); });
  edit("co-issue", [&](auto& t) { t[first] |= 1u << 30; });
  edit("comparison on add", [&](auto& t) { t[first] |= 1u << 16; });
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    ValidationResult r = Validate(k.tokens, k.type);
    EXPECT_FALSE(r.ok);
    EXPECT_FALSE(r.reason.empty());
  }
  // A comment block is skipped.
  std::vector<uint32_t> commented = good;
  commented.insert(commented.begin() + 1, {0x0002FFFEu, 0x12345678u, 0xFFFFFFFFu});
  EXPECT_TRUE(Validate(commented, ShaderType::kVertex).ok);
}

TEST(ValidatorTest, RandomTokensNeverCrash) {
  // Mutations of valid programs, run when accepted: no crash, no hang, no
  // read outside the tokens (the sanitizer build checks that).
  const std::vector<uint32_t> seeds[] = {
      Tokens(kValidVs3),
      Tokens("ps_3_0\ndcl_texcoord0 v0\ndcl_2d s0\ndefi i0, 3, 0, 1, 0\nloop aL, i0\n"
             "texld r0, v0, s0\nif_lt r0.x, c0.x\nbreak\nendif\nendloop\nmov oC0, r0\n"),
  };
  std::mt19937 rng(1234);
  ExecutorContext ctx;
  Bindings bindings;
  int accepted = 0;
  for (int round = 0; round < 4000; ++round) {
    std::vector<uint32_t> t = seeds[round % 2];
    int edits = 1 + static_cast<int>(rng() % 3);
    for (int e = 0; e < edits; ++e) {
      size_t at = rng() % t.size();
      switch (rng() % 3) {
        case 0: t[at] ^= 1u << (rng() % 32); break;
        case 1: t[at] = rng(); break;
        default: t.resize(at + 1); break;
      }
    }
    ShaderType type = round % 2 ? ShaderType::kPixel : ShaderType::kVertex;
    CreateResult r = CreateProgram(t, type);
    if (r.program) {
      ++accepted;
      ctx.Run(*r.program, bindings, kAllLanes);
    } else {
      EXPECT_FALSE(r.error.empty());
    }
  }
  EXPECT_GT(accepted, 0);
}

TEST(ValidatorTest, MeasureFindsTheEndToken) {
  std::vector<uint32_t> t = Tokens(kValidVs3);
  const size_t size = t.size();
  t.push_back(0xDEADBEEF);
  EXPECT_EQ(MeasureProgram(t.data(), t.size()), size);
  EXPECT_EQ(MeasureProgram(t.data(), size - 1), 0u);
  EXPECT_EQ(MeasureProgram(nullptr, 10), 0u);
}

TEST(ProgramTest, ShaderModel2RegistersMapToSemantics) {
  auto vs = testing::Build(
      "vs_2_0\ndcl_position v0\ndcl_color v1\nm4x4 oPos, v0, c0\nmov oD1, v1\n"
      "mov oT3.xy, v0\nmov oFog, v0.x\nmov oPts, v0.y\n");
  ASSERT_TRUE(vs);
  struct Out {
    uint8_t usage, index;
    int slot;
    uint8_t mask;
  };
  const Out outs[] = {{kUsagePosition, 0, slot::kVs2Pos, 0xF}, {kUsageColor, 1, slot::kVs2Color + 1, 0xF},
                      {kUsageTexcoord, 3, slot::kVs2Texture + 3, 0x3}, {kUsageFog, 0, slot::kVs2Fog, 0xF},
                      {kUsagePSize, 0, slot::kVs2PointSize, 0xF}};
  for (const Out& o : outs) {
    const OutputDecl* d = vs->FindOutput(o.usage, o.index);
    ASSERT_NE(d, nullptr) << int(o.usage) << " " << int(o.index);
    EXPECT_EQ(d->slot, o.slot);
    EXPECT_EQ(d->mask, o.mask);
  }
  ASSERT_NE(vs->FindInput(kUsageColor, 0), nullptr);
  EXPECT_EQ(vs->FindInput(kUsageColor, 0)->slot, slot::kInput + 1);

  auto ps = testing::Build("ps_2_0\ndcl t2.xy\ndcl v1\ndcl_2d s0\ntexld r0, t2, s0\nmul r0, r0, v1\nmov oC0, r0\n");
  ASSERT_TRUE(ps);
  ASSERT_NE(ps->FindInput(kUsageTexcoord, 2), nullptr);
  EXPECT_EQ(ps->FindInput(kUsageTexcoord, 2)->slot, slot::kPs2Texture + 2);
  EXPECT_EQ(ps->FindInput(kUsageTexcoord, 2)->mask, 0x3);
  ASSERT_NE(ps->FindInput(kUsageColor, 1), nullptr);
  EXPECT_EQ(ps->FindInput(kUsageColor, 1)->slot, slot::kPs2Color + 1);
  ASSERT_NE(ps->FindOutput(kUsageColor, 0), nullptr);
  ASSERT_EQ(ps->samplers.size(), 1u);
  EXPECT_EQ(ps->samplers[0].type, TextureType::k2D);
  EXPECT_TRUE(ps->uses_derivatives);
  EXPECT_EQ(ps->instruction_limit, 96u);

  auto vs3 = testing::Build(kValidVs3);
  ASSERT_TRUE(vs3);
  ASSERT_NE(vs3->FindOutput(kUsageTexcoord, 0), nullptr);
  EXPECT_EQ(vs3->FindOutput(kUsageTexcoord, 0)->slot, slot::kOutput + 1);
  EXPECT_EQ(vs3->FindOutput(kUsageTexcoord, 0)->mask, 0x3);
  EXPECT_EQ(vs3->FindInput(kUsageTexcoord, 0)->slot, slot::kInput + 1);
  EXPECT_EQ(vs3->const_f_used, 4);
}

TEST(ProgramTest, DefsOverrideSetConstants) {
  auto program = testing::Build(
      "ps_3_0\ndef c1, 0.5, 0.5, 0.5, 0.5\ndefb b0, true\nadd r0, c0, c1\n"
      "if b0\n add r0, r0, c1\nendif\nmov oC0, r0\n");
  ASSERT_TRUE(program);
  std::array<float, 4> set[2] = {{1, 2, 3, 4}, {100, 100, 100, 100}};
  const int32_t bools[1] = {0};
  Bindings bindings;
  bindings.constants.f = set;
  bindings.constants.f_count = 2;
  bindings.constants.b = bools;
  bindings.constants.b_count = 1;
  ExecutorContext ctx;
  ctx.Run(*program, bindings, kAllLanes);
  EXPECT_EQ(testing::GetLane(ctx, slot::kColorOut, 0), (testing::Vec4{2, 3, 4, 5}));
  // A constant set between two runs is seen by the next one.
  set[0] = {-1, -2, -3, -4};
  ctx.Run(*program, bindings, kAllLanes);
  EXPECT_EQ(testing::GetLane(ctx, slot::kColorOut, 0), (testing::Vec4{0, -1, -2, -3}));
}

// One context alternates programs and constant sets, as a device's worker
// does between draws: each run sees its own program's constants as set now.
TEST(ProgramTest, ConstantsFollowTheProgramAndTheCount) {
  auto add = testing::Build("ps_3_0\nadd oC0, c0, c1\n");
  auto swizzled = testing::Build("ps_3_0\nmov oC0, -c1.wzyx\n");
  ASSERT_TRUE(add && swizzled);
  std::array<float, 4> set[2] = {{1, 2, 3, 4}, {10, 20, 30, 40}};
  Bindings bindings;
  bindings.constants.f = set;
  bindings.constants.f_count = 2;
  ExecutorContext ctx;
  ctx.Run(*add, bindings, kAllLanes);
  EXPECT_EQ(testing::GetLane(ctx, slot::kColorOut, 3), (testing::Vec4{11, 22, 33, 44}));
  ctx.Run(*swizzled, bindings, kAllLanes);
  EXPECT_EQ(testing::GetLane(ctx, slot::kColorOut, 3), (testing::Vec4{-40, -30, -20, -10}));
  ctx.Run(*add, bindings, kAllLanes);
  EXPECT_EQ(testing::GetLane(ctx, slot::kColorOut, 3), (testing::Vec4{11, 22, 33, 44}));
  bindings.constants.f_count = 1;  // c1 past the count reads 0
  ctx.Run(*add, bindings, kAllLanes);
  EXPECT_EQ(testing::GetLane(ctx, slot::kColorOut, 3), (testing::Vec4{1, 2, 3, 4}));
  bindings.constants.f_count = -1;  // nothing set
  ctx.Run(*add, bindings, kAllLanes);
  EXPECT_EQ(testing::GetLane(ctx, slot::kColorOut, 3), (testing::Vec4{0, 0, 0, 0}));
  std::array<float, 4> other[2] = {{1, 2, 3, 4}, {5, 5, 5, 5}};  // same first register, elsewhere
  bindings.constants.f = other;
  bindings.constants.f_count = 2;
  ctx.Run(*add, bindings, kAllLanes);
  EXPECT_EQ(testing::GetLane(ctx, slot::kColorOut, 3), (testing::Vec4{6, 7, 8, 9}));
}

// Registers left by an earlier program in the same context never show:
// components read before they are written, or read under flow control,
// start at 0.
TEST(ProgramTest, TemporariesStartAtZeroWhateverRanBefore) {
  auto fill = testing::Build(
      "ps_3_0\ndef c0, 1, 2, 3, 4\nmov r0, c0\nmov r1, c0\nmov r2, c0\nmov oC0, c0\n");
  auto partial = testing::Build(
      "ps_3_0\ndcl_texcoord0 v0\nmov r0.x, v0.x\nadd r1.yw, r0.xxxx, v0\nmov oC0, r0\n"
      "mov oC1, r1\n");
  auto branchy = testing::Build(
      "ps_3_0\ndefb b0, true\ndcl_texcoord0 v0\nmov r2.x, v0.x\nif b0\n mov oC0, r2\nendif\n");
  ASSERT_TRUE(fill && partial && branchy);
  Bindings bindings;
  ExecutorContext ctx;
  const int v0 = partial->FindInput(kUsageTexcoord, 0)->slot;
  for (int round = 0; round < 2; ++round) {
    ctx.Run(*fill, bindings, kAllLanes);
    testing::SetAll(ctx, v0, {5, 6, 7, 8});
    ctx.Run(*partial, bindings, kAllLanes);
    // Every lane: the clearing goes a group of lanes at a time.
    for (int lane = 0; lane < kLanes; ++lane) {
      EXPECT_EQ(testing::GetLane(ctx, slot::kColorOut, lane), (testing::Vec4{5, 0, 0, 0})) << lane;
      EXPECT_EQ(testing::GetLane(ctx, slot::kColorOut + 1, lane), (testing::Vec4{0, 11, 0, 13}))
          << lane;
    }
    ctx.Run(*fill, bindings, kAllLanes);
    ctx.Run(*branchy, bindings, kAllLanes);
    for (int lane = 0; lane < kLanes; ++lane)
      EXPECT_EQ(testing::GetLane(ctx, slot::kColorOut, lane), (testing::Vec4{5, 0, 0, 0})) << lane;
  }
}

}  // namespace
}  // namespace d3d9::shader
