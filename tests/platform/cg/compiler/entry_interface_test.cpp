// Entry-point analysis: what becomes a varying input, an output or a uniform parameter, with
// which semantic and under which full name.
#include <gtest/gtest.h>

#include "check_fixture.h"

namespace cg::compiler {
namespace {

struct EntryCase {
  const char* name;
  const char* profile;
  const char* source;
  const char* interface;  // DumpEntry without its first line
};

const EntryCase kCases[] = {
    {"globals_are_uniform_unless_static_or_constant", "vs_3_0",
     "float4x4 worldViewProj;\nstatic float4 scratch;\nconst float kPi = 3.14159;\n"
     "static const float kTwo = 2;\nextern float4 tint : register(c4);\nuniform float unusedScale = 2;\n"
     "float4 main(float4 p : POSITION) : POSITION { scratch = p; return mul(worldViewProj, p) * kPi * kTwo + tint; }\n",
     "in float4 p : POSITION0\n"
     "out float4 return : POSITION0\n"
     "uniform float4x4 worldViewProj\n"
     "uniform float4 tint : register(c4)\n"
     "uniform float unusedScale [default] [unused]\n"},
    {"uniform_struct_arrays_expand_to_full_names", "ps_3_0",
     "struct Light { float3 color; float4 position; };\nuniform Light lights[2];\nfloat4 weights[3];\n"
     "float4 main(uniform float gain, uniform sampler2D tex : TEXUNIT3) : COLOR {\n"
     "  return float4(lights[1].color, 1) * gain + weights[2] + tex2D(tex, 0);\n}\n",
     "out float4 return : COLOR0\n"
     "uniform float3 lights[0].color [unused]\n"
     "uniform float4 lights[0].position [unused]\n"
     "uniform float3 lights[1].color\n"
     "uniform float4 lights[1].position [unused]\n"
     "uniform float4[3] weights\n"
     "uniform float gain\n"
     "uniform sampler2D tex : TEXUNIT3\n"},
    {"automatic_texcoords_fill_gaps_in_declaration_order", "vs_3_0",
     "struct V { float4 p : POSITION; float2 a; float3 b : TEXCOORD1; float4 c[2]; float d; };\n"
     "V main(float4 p : POSITION) { V v = (V)0; v.p = p; return v; }\n",
     "in float4 p : POSITION0\n"
     "out float4 return.p : POSITION0\n"
     "out float2 return.a : TEXCOORD0 [automatic]\n"
     "out float3 return.b : TEXCOORD1\n"
     "out float4[2] return.c : TEXCOORD2 x2 [automatic]\n"
     "out float return.d : TEXCOORD4 [automatic]\n"},
    {"pixel_input_struct_drops_position_and_reads_bare_texcoord", "ps_3_0",
     "struct V { float4 p : POSITION; float2 uv : TEXCOORD; float4 c : COLOR; float3 unused; };\n"
     "float4 main(V IN, float2 pix : WPOS, float face : FACE) : COLOR { return IN.c * IN.uv.x + pix.x * face; }\n",
     "in float4 IN.p : POSITION0 [dropped]\n"
     "in float2 IN.uv : TEXCOORD0\n"
     "in float4 IN.c : COLOR0\n"
     "in float3 IN.unused : TEXCOORD1 [automatic] [unused]\n"
     "in float2 pix : VPOS0\n"
     "in float face : FACE0\n"
     "out float4 return : COLOR0\n"},
    {"short_spellings_of_the_profiles", "vs_3_0",
     "void main(float4 p : POSITION, float4 c : COL, float2 uv : TEX3, out float4 h : HPOS,\n"
     "          out float4 oc : COL1, out float2 ouv : TEX0) { h = p; oc = c; ouv = uv; }\n",
     "in float4 p : POSITION0\n"
     "in float4 c : COLOR0\n"
     "in float2 uv : TEXCOORD3\n"
     "out float4 h : POSITION0\n"
     "out float4 oc : COLOR1\n"
     "out float2 ouv : TEXCOORD0\n"},
    {"struct_semantic_gives_consecutive_resources", "ps_3_0",
     "struct In { float2 a; float3 b; float4 c : COLOR1; float2x4 m; };\n"
     "float4 main(In IN : TEXCOORD2) : COLOR { return IN.a.x + IN.b.y + IN.c + IN.m[1]; }\n",
     "in float2 IN.a : TEXCOORD2\n"
     "in float3 IN.b : TEXCOORD3\n"
     "in float4 IN.c : COLOR1\n"
     "in float2x4 IN.m : TEXCOORD4 x2\n"
     "out float4 return : COLOR0\n"},
    {"samplers_and_uniform_members_of_varying_structs_are_uniform", "ps_3_0",
     "struct Surface { float2 uv : TEXCOORD0; sampler2D map; uniform float4 texture_size; };\n"
     "float4 main(Surface IN) : COLOR { return tex2D(IN.map, IN.uv) * IN.texture_size; }\n",
     "in float2 IN.uv : TEXCOORD0\n"
     "out float4 return : COLOR0\n"
     "uniform sampler2D IN.map\n"
     "uniform float4 IN.texture_size\n"},
    {"out_and_inout_parameters", "vs_3_0",
     "void main(inout float4 p : POSITION, float3 n : NORMAL, out float4 c : COLOR0, out float2 t) {\n"
     "  c = float4(n, 1); t = p.xy;\n}\n",
     "in float4 p : POSITION0\n"
     "in float3 n : NORMAL0\n"
     "out float4 p : POSITION0\n"
     "out float4 c : COLOR0\n"
     "out float2 t : TEXCOORD0 [automatic]\n"},
    {"pixel_outputs_colour_and_depth", "ps_3_0",
     "struct Out { float4 c0 : COLOR0; float4 c1 : COLOR1; float depth : DEPTH; };\n"
     "Out main(float4 c : COLOR0) { Out o; o.c0 = c; o.c1 = 1 - c; o.depth = c.w; return o; }\n",
     "in float4 c : COLOR0\n"
     "out float4 return.c0 : COLOR0\n"
     "out float4 return.c1 : COLOR1\n"
     "out float return.depth : DEPTH0\n"},
    {"vertex_inputs_take_any_usage", "vs_3_0",
     "float4 main(float4 p : POSITION, float3 t : TANGENT, float3 b : BINORMAL, float4 w : BLENDWEIGHT,\n"
     "            float4 i : BLENDINDICES, float s : PSIZE, float4 c : DIFFUSE, float4 t5 : TEXCOORD5)\n"
     "  : POSITION { return p; }\n",
     "in float4 p : POSITION0\n"
     "in float3 t : TANGENT0 [unused]\n"
     "in float3 b : BINORMAL0 [unused]\n"
     "in float4 w : BLENDWEIGHT0 [unused]\n"
     "in float4 i : BLENDINDICES0 [unused]\n"
     "in float s : PSIZE0 [unused]\n"
     "in float4 c : COLOR0 [unused]\n"
     "in float4 t5 : TEXCOORD5 [unused]\n"
     "out float4 return : POSITION0\n"},
};

class EntryInterface : public ::testing::TestWithParam<EntryCase> {};

TEST_P(EntryInterface, Matches) {
  const EntryCase& c = GetParam();
  CheckResult result = testing::CompileText(c.source, c.profile);
  ASSERT_EQ(testing::Messages(result), "") << result.Listing();
  std::string dump = DumpEntry(result.entry);
  EXPECT_EQ(dump.substr(dump.find('\n') + 1), c.interface);
}

INSTANTIATE_TEST_SUITE_P(Cases, EntryInterface, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(EntryInterface, BothStagesNumberUnmarkedVaryingsAlike) {
  const char* shared =
      "struct Link { float4 position : POSITION; float2 uv; float4 color : COLOR0; float3 normal; float fog; };\n";
  CheckResult vs = testing::CompileText(std::string(shared) +
                                            "Link main(float4 p : POSITION) { Link l = (Link)0; l.position = p; return l; }\n",
                                        "vs_3_0");
  CheckResult ps = testing::CompileText(std::string(shared) +
                                            "float4 main(Link IN) : COLOR { return IN.color + IN.uv.x + IN.normal.y + IN.fog; }\n",
                                        "ps_3_0");
  ASSERT_TRUE(vs.ok() && ps.ok()) << vs.Listing() << ps.Listing();
  std::vector<std::string> written, read;
  for (const Varying& v : vs.entry.outputs)
    if (v.semantic.usage != Usage::kPosition)
      written.push_back(std::string(UsageName(v.semantic.usage)) + std::to_string(v.semantic.index));
  for (const Varying& v : ps.entry.inputs)
    if (!v.dropped) read.push_back(std::string(UsageName(v.semantic.usage)) + std::to_string(v.semantic.index));
  EXPECT_EQ(written, read);
  EXPECT_EQ(written, (std::vector<std::string>{"TEXCOORD0", "COLOR0", "TEXCOORD1", "TEXCOORD2"}));
}

TEST(EntryInterface, LeavesRecordTheirPathFromTheRoot) {
  CheckResult result = testing::CompileText(
      "struct L { float3 color; float range; };\nstruct S { float4 a; L lights[3]; };\nuniform S scene;\n"
      "float4 main() : COLOR { return scene.lights[2].range; }\n");
  ASSERT_TRUE(result.ok()) << result.Listing();
  const Uniform* u = result.entry.FindUniform("scene.lights[2].range");
  ASSERT_NE(u, nullptr);
  EXPECT_TRUE(u->used);
  EXPECT_EQ(u->root, RootKind::kGlobal);
  EXPECT_EQ(u->global->name, "scene");
  ASSERT_EQ(u->path.size(), 3u);
  EXPECT_FALSE(u->path[0].is_index);
  EXPECT_EQ(u->path[0].value, 1);  // member 'lights'
  EXPECT_TRUE(u->path[1].is_index);
  EXPECT_EQ(u->path[1].value, 2);
  EXPECT_EQ(u->path[2].value, 1);  // member 'range'
  EXPECT_FALSE(result.entry.FindUniform("scene.lights[1].range")->used);
}

TEST(EntryInterface, ErrorsInUncalledHelpersAreWarnings) {
  CheckResult result = testing::CompileText(
      "float4 helper(float2 uv) { return tex2D(missing, uv); }\n"
      "float4 main(float2 uv : TEXCOORD0) : COLOR { return float4(uv, 0, 1); }\n");
  EXPECT_TRUE(result.ok());
  EXPECT_EQ(testing::Messages(result),
            "1:41: warning: undefined identifier 'missing'\n"
            "  note: in function 'helper', which the entry point 'main' never calls\n");
  // Called, the same helper fails the program.
  CheckResult called = testing::CompileText(
      "float4 helper(float2 uv) { return tex2D(missing, uv); }\n"
      "float4 main(float2 uv : TEXCOORD0) : COLOR { return helper(uv); }\n");
  EXPECT_FALSE(called.ok());
}

}  // namespace
}  // namespace cg::compiler
