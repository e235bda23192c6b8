// What does not fit the profile is refused with a diagnostic naming the limit and the place.
#include <gtest/gtest.h>

#include "run_program.h"

namespace cg_backend_test {
namespace {

using cg::compiler::CompileOutput;
using cg::compiler::TargetLimits;

CompileOutput CompileWith(const std::string& source, const std::string& profile, const TargetLimits& limits) {
  cg::compiler::CompileRequest request;
  request.file_name = "limits.cg";
  request.source = source;
  request.profile = profile;
  return cg::compiler::Compile(request, limits);
}

struct Case {
  const char* name;
  const char* profile;
  std::string source;
  const char* message;  // part of the diagnostic
  TargetLimits limits = TargetLimits::ForProfile(cg::compiler::Profile::kPs30);
};

std::string ManySamples(int n) {
  // n samples all alive at once: each is read again at the end.
  std::string s = "sampler2D t;\nfloat4 main(float2 uv : TEXCOORD0) : COLOR {\n";
  for (int i = 0; i < n; ++i)
    s += "  float4 s" + std::to_string(i) + " = tex2D(t, uv * " + std::to_string(i + 2) + ");\n";
  s += "  float4 r = 0;\n";
  for (int i = 0; i < n; ++i) s += "  r = r * s" + std::to_string(i) + " + s" + std::to_string(n - 1 - i) + ";\n";
  return s + "  return r;\n}\n";
}

std::string ManySamplers(int n) {
  std::string s;
  for (int i = 0; i < n; ++i) s += "sampler2D t" + std::to_string(i) + ";\n";
  s += "float4 main(float2 uv : TEXCOORD0) : COLOR {\n  float4 r = 0;\n";
  for (int i = 0; i < n; ++i) s += "  r += tex2D(t" + std::to_string(i) + ", uv);\n";
  return s + "  return r;\n}\n";
}

TEST(LimitsTest, RefusedWithTheLimitNamed) {
  TargetLimits few_slots = TargetLimits::ForProfile(cg::compiler::Profile::kPs30);
  few_slots.instruction_slots = 4;
  TargetLimits short_runs = few_slots;
  short_runs.instruction_slots = 32768;
  short_runs.executed_instructions = 40;
  TargetLimits few_temps = short_runs;
  few_temps.executed_instructions = 65535;
  few_temps.temps = 2;
  const Case cases[] = {
      {"temporaries", "ps_3_0", ManySamples(40), "too many temporary registers: the program needs"},
      {"temporaries the device reports", "ps_3_0", ManySamples(4), "the ps_3_0 profile has 2", few_temps},
      {"float constants", "ps_3_0",
       "float4 table[300];\nfloat4 main(float2 uv : TEXCOORD0) : COLOR { return table[0] + table[299]; }",
       "too many uniform constants: 'table' needs c0-c299, and the ps_3_0 profile has 224"},
      {"literal constants", "ps_3_0",
       [] {
         std::string s = "float4 table[220];\nfloat4 main(float2 uv : TEXCOORD0) : COLOR { float4 r = table[3];\n";
         for (int i = 0; i < 40; ++i) s += "  r = r * " + std::to_string(i + 2) + ".5 + " + std::to_string(i) + ".25 * uv.x;\n";
         return s + "  return r + table[219]; }\n";
       }(),
       "too many constants"},
      {"samplers", "ps_3_0", ManySamplers(17), "too many samplers"},
      {"vertex samplers", "vs_3_0",
       "sampler2D a, b, c, d, e;\nfloat4 main(float4 p : POSITION) : POSITION {\n"
       "  return tex2Dlod(a, p) + tex2Dlod(b, p) + tex2Dlod(c, p) + tex2Dlod(d, p) + tex2Dlod(e, p); }",
       "too many samplers", TargetLimits::ForProfile(cg::compiler::Profile::kVs30)},
      {"instruction slots", "ps_3_0", ManySamplers(4), "too many instructions: the program takes", few_slots},
      {"executed instructions", "ps_3_0",
       "float n;\nfloat4 main(float2 uv : TEXCOORD0) : COLOR { float4 r = 0;\n"
       "  for (int i = 0; i < 20; i++) { r = r * uv.x + 1; r = r * uv.y + 2; r = r * 0.5 + 3; }\n"
       "  return r; }",
       "the executed-instruction limit", short_runs},
      {"constant loop too long to keep", "ps_3_0",
       "float4 main(float4 c : COLOR0) : COLOR { float4 r = 0; for (int i = 0; i < 100000; i++) r += c * i; return r; }",
       "this loop runs more than 1024 times"},
      {"kept loops nested too deep", "ps_3_0",
       "float n; float4 main(float4 c : COLOR0) : COLOR { float4 r = 0;\n"
       " for (float a = 0; a < n; a++) for (float b = 0; b < n; b++) for (float d = 0; d < n; d++)\n"
       "  for (float e = 0; e < n; e++) for (float f = 0; f < n; f++) r += c;\n return r; }",
       "loops that are kept nest 5 deep here, and the ps_3_0 profile allows 4"},
      {"bitwise operators", "ps_3_0",
       "int k; float4 main(float4 c : COLOR0) : COLOR { return (float)(k & 3); }", "'&'"},
      {"noise", "ps_3_0", "float4 main(float2 uv : TEXCOORD0) : COLOR { return noise(uv); }",
       "'noise' is not available in the ps_3_0 profile"},
      {"texel offsets", "ps_3_0",
       "sampler2D s; float4 main(float2 uv : TEXCOORD0) : COLOR { return tex2D(s, uv, int2(1, 0)); }",
       "texel offsets are not available"},
  };
  for (const Case& c : cases) {
    CompileOutput out = CompileWith(c.source, c.profile, c.limits);
    EXPECT_FALSE(out.ok) << c.name << "\n" << out.assembly;
    EXPECT_TRUE(out.bytecode.empty()) << c.name;
    EXPECT_NE(out.listing.find(c.message), std::string::npos) << c.name << "\n" << out.listing;
    EXPECT_NE(out.listing.find("limits.cg:"), std::string::npos) << c.name << "\n" << out.listing;
  }
}

TEST(LimitsTest, NestedLoopsTooLongToUnrollStayLoops) {
  cg::compiler::CompileOutput out = CompileText(
      "float4 main(float4 c : COLOR0) : COLOR { float4 r = 0;\n"
      "  for (int i = 0; i < 200; i++) for (int j = 0; j < 200; j++) r += c * 0.0001; return r; }",
      "ps_3_0");
  ASSERT_TRUE(out.ok) << out.listing;
  EXPECT_TRUE(ValidateBytecode(out).empty()) << ValidateBytecode(out);
}

TEST(LimitsTest, KeptLoopsStayWithinTheExecutedInstructionLimit) {
  // The loop's bound is known only at run time: it repeats as often as the limit allows.
  Inputs in;
  in.uniforms["n"] = {100000};
  in.varyings["TEXCOORD0"] = {0.5f, 0.5f, 0, 0};
  Outputs out = RunProgram(
      "float n;\nfloat4 main(float2 uv : TEXCOORD0) : COLOR {\n"
      "  float4 r = 0; for (float i = 0; i < n; i += 1) { r = r * uv.x + 1; r = r * uv.y + 0.5; }\n"
      "  return r; }",
      "ps_3_0", in);
  ASSERT_TRUE(out.validated) << out.error;
  EXPECT_FALSE(out.hit_limit);
  EXPECT_NEAR(out.values["COLOR0"][0], 4.0f / 3, 1e-3f);  // the fixed point of r = (r/2 + 1)/2 + 1/2
}

TEST(LimitsTest, AKnownIndexThatNamesNoElementIsRefused) {
  // z / z folds to NaN, which names no element; past the end and before it; read and written.
  const struct {
    const char* body;
    const char* message;
  } cases[] = {
      {"float z = 0; return arr[(int)(z / z)];", "index NaN is outside float4[4]"},
      {"float z = 0; return arr[(int)(z + 3e9)];", "index 3e+09 is outside float4[4]"},
      {"float z = 0; float4 r[2]; r[0] = 1; r[(int)(z / z) % 2] = 2; return r[0];", "index NaN is outside float4[2]"},
      {"float z = 0; return arr[(int)(z - 5.5)];", "index -5 is outside float4[4]"},
  };
  for (const auto& c : cases) {
    cg::compiler::CompileOutput out = CompileText(
        std::string("float4 arr[4];\nfloat4 main(float2 uv : TEXCOORD0) : COLOR {\n  ") + c.body + "\n}\n", "ps_3_0");
    EXPECT_FALSE(out.ok) << c.body;
    EXPECT_NE(out.listing.find(c.message), std::string::npos) << c.body << "\n" << out.listing;
  }
}

}  // namespace
}  // namespace cg_backend_test
