// Programs that must be refused, each with the exact diagnostics it must produce. All the
// listings go to one golden file, so a change of wording is reviewed as one diff.
#include <gtest/gtest.h>

#include "check_fixture.h"
#include "support/golden.h"

namespace cg::compiler {
namespace {

struct RejectCase {
  const char* name;
  const char* profile;
  const char* source;
};

constexpr const char* kPs = "ps_3_0";
constexpr const char* kVs = "vs_3_0";

const RejectCase kCases[] = {
    {"assign_vector_to_matrix", kPs,
     "float4 main() : COLOR {\n  float4 c = 1;\n  float2x2 m;\n  m = c;\n  return c;\n}\n"},
    {"no_matching_overload", kPs,
     "sampler2D s;\nfloat4 main(float2 uv : TEXCOORD0) : COLOR {\n"
     "  return tex2D(s, float3x3(1,0,0,0,1,0,0,0,1));\n}\n"},
    {"misspelt_uniform", kVs,
     "float4x4 worldViewProj;\nfloat4 main(float4 p : POSITION) : POSITION {\n"
     "  return mul(worldviewProj, p);\n}\n"},
    {"glsl_names", kPs,
     "float4 main(float2 uv : TEXCOORD0) : COLOR {\n  vec4 c = float4(uv, 0, 1);\n"
     "  return fract(c) + mix(c, c, 0.5) + mod(c, 2);\n}\n"},
    {"ambiguous_overload", kPs,
     "float f(float a, half b) { return a; }\nfloat f(half a, float b) { return b; }\n"
     "float4 main() : COLOR { return f(1, 2); }\n"},
    {"recursion", kPs,
     "float down(float x);\nfloat up(float x) { return down(x) + 1; }\n"
     "float down(float x) { return up(x - 1); }\nfloat4 main() : COLOR { return up(3); }\n"},
    {"bitwise_operators", kPs,
     "float4 main(float2 uv : TEXCOORD0) : COLOR {\n  int i = (int)uv.x;\n  i = (i << 2) | 1;\n"
     "  i ^= ~i;\n  return i;\n}\n"},
    {"write_mask_repeats", kPs,
     "float4 main() : COLOR {\n  float4 c = 0;\n  c.xx = float2(1, 2);\n  c.rgx = 1;\n  return c;\n}\n"},
    {"const_is_read_only", kPs,
     "float4 main(float2 uv : TEXCOORD0) : COLOR {\n  const float k = uv.x;\n  k += 1;\n"
     "  return k;\n}\n"},
    {"missing_return", kPs,
     "float pick(float x) { if (x > 0) return 1; }\nfloat4 main() : COLOR { return pick(1); }\n"},
    {"vector_condition", kPs,
     "float4 main(float2 uv : TEXCOORD0) : COLOR { if (uv > 0.5) return 1; return 0; }\n"},
    {"syntax_errors_recover", kPs,
     "float a = ;\nfloat4 main() : COLOR {\n  float x = 1\n  float y = (2 + ;\n  return x + y;\n}\n"
     "float b = 2 +;\n"},
    {"undefined_function_suggestion", kPs,
     "float4 main(float3 n : TEXCOORD0) : COLOR { return float4(normalise(n), 1); }\n"},
    {"unknown_member", kPs,
     "struct Light { float3 color; float range; };\nuniform Light light;\n"
     "float4 main() : COLOR { return float4(light.colour, 1); }\n"},
    {"bad_swizzles", kPs,
     "float4 main(float2 uv : TEXCOORD0) : COLOR {\n  float4x4 m = 0;\n"
     "  return uv.xyzw + uv.xr + m._m44 + m._55;\n}\n"},
    {"constructor_component_count", kPs,
     "float4 main(float2 uv : TEXCOORD0) : COLOR { return float4(uv, uv, 1); }\n"},
    {"out_argument_needs_variable", kPs,
     "float4 main(float2 uv : TEXCOORD0) : COLOR { float c; sincos(uv.x, 1.0, c); return c; }\n"},
    {"break_outside_loop", kPs, "float4 main() : COLOR { break; return 0; }\n"},
    {"array_size_not_constant", kPs,
     "uniform int n;\nfloat4 main() : COLOR { float a[n]; return 0; }\n"},
    {"index_out_of_range", kPs,
     "static const float w[3] = { 1, 2, 3 };\nfloat4 main() : COLOR { return w[3]; }\n"},
    {"vertex_program_without_position", kVs,
     "float4 main(float4 p : POSITION) : COLOR0 { return p; }\n"},
    {"vertex_output_semantics", kVs,
     "struct Out { float4 p : POSITION; float3 n : NORMAL; float4 t : TEXCOORD8; };\n"
     "Out main(float4 p : POSITION) { Out o; o.p = p; o.n = 0; o.t = 0; return o; }\n"},
    {"pixel_output_semantics", kPs,
     "void main(out float4 c : TEXCOORD0, out float4 d : COLOR4) { c = 0; d = 0; }\n"},
    {"pixel_input_semantics", kPs,
     "float4 main(float3 n : NORMAL, float4 c : COLOR2, float4 w : BOGUS) : COLOR { return c; }\n"},
    {"duplicate_semantic", kPs,
     "float4 main(float2 a : TEXCOORD0, float2 b : TEXCOORD0) : COLOR { return a.xyxy; }\n"},
    {"entry_not_found", kPs, "float4 mainps() : COLOR { return 0; }\n"},
    {"vertex_program_texture_and_discard", kVs,
     "sampler2D s;\nfloat4 main(float4 p : POSITION) : POSITION {\n"
     "  if (p.x < 0) discard;\n  return p + tex2D(s, p.xy) + ddx(p);\n}\n"},
    {"vertex_program_clip", kVs, "float4 main(float4 p : POSITION) : POSITION { clip(p); return p; }\n"},
    {"matrix_times_vector_operator", kVs,
     "float4x4 m;\nfloat4 main(float4 p : POSITION) : POSITION { return m * p; }\n"},
    {"redefinitions", kPs,
     "float f(float x) { return x; }\nfloat f(float y) { return y; }\n"
     "float4 main() : COLOR { float a = 1; float a = 2; return f(a); }\n"},
    {"unknown_type", kPs, "flaot4 main() : COLOR { return 0; }\n"},
    {"struct_contains_itself", kPs,
     "struct S;\nstruct T { float a; S s; };\nstruct S { T t[2]; };\nstruct U { U next; };\n"
     "float4 main() : COLOR { return 0; }\n"},
    {"struct_without_semicolon_and_misspelt_semantic", kPs,
     "struct V { float4 p : POSITION; float2 uv : TEXCORD0; }\nfloat4 main(V IN) : COLOR { return IN.uv.xyxy; }\n"},
    {"incomplete_struct", kPs,
     "struct S;\nS make();\nfloat4 main(S IN) : COLOR { S local; return 0; }\n"},
    {"sampler_chosen_at_run_time", kPs,
     "sampler2D a, b;\nfloat4 main(float2 uv : TEXCOORD0) : COLOR { return tex2D(uv.x > 0.5 ? a : b, uv); }\n"},
    {"output_types", kPs,
     "struct S { float4 c : COLOR0; sampler2D s; };\nS main() { S o; o.c = 0; return o; }\n"},
    {"deep_nesting", kPs, nullptr},  // built below
    {"long_chain", kPs, nullptr},
    {"garbage", kPs, "\x01\x02 }}}{{{ ))) float4 ;;; @@@ main ( : COLOR"},
};

std::string SourceOf(const RejectCase& c) {
  if (c.source) return c.source;
  // One token a line, so that the listing shows short lines.
  if (std::string(c.name) == "deep_nesting") {
    std::string nest;
    for (int i = 0; i < 5000; ++i) nest += "(\n";
    return "float4 main() : COLOR {\nreturn\n" + nest + "1;\n}\n";
  }
  std::string chain = "1";
  for (int i = 0; i < 5000; ++i) chain += "\n+1";
  return "float4 main() : COLOR { return " + chain + "; }\n";
}

TEST(RejectPrograms, DiagnosticsMatchTheGolden) {
  std::string all;
  for (const RejectCase& c : kCases) {
    CheckResult result = testing::CompileText(SourceOf(c), c.profile);
    EXPECT_FALSE(result.ok()) << c.name << " was accepted";
    all += "=== " + std::string(c.name) + " (" + c.profile + ")\n" + result.Listing();
  }
  test_support::ExpectTextMatchesGolden(all, "tests/platform/cg/compiler/reject_programs.golden.txt");
}

}  // namespace
}  // namespace cg::compiler
