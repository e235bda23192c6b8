// The shipped pair, end to end: the matrix lands row by row, the picture comes through.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "run_program.h"
#include "support/golden.h"

namespace cg_backend_test {
namespace {

std::string ReadShader(const std::string& name) {
  std::ifstream in(test_support::SourceDir() / "tests/platform/cg/compiler/shaders" / name);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

TEST(QuadProgramsTest, VertexProgramPlacesTheCornerWithTheFramesMatrix) {
  Inputs in;
  // The frame's transposed world-view-projection matrix, row by row.
  in.uniforms["worldViewProj"] = {2.060608f, 0, 0, 0, 0, 2.747477f, 0, 0,
                                  0, 0, 1.001001f, 2.902903f, 0, 0, 1, 3};
  in.varyings["POSITION0"] = {1, 1, 0, 1};
  in.varyings["COLOR0"] = {0.25f, 0.5f, 0.75f, 1};
  in.varyings["TEXCOORD0"] = {1, 0, 0, 0};
  Outputs out = RunProgram(ReadShader("quad_vs.cg"), "vs_3_0", in, "main_vs");
  ASSERT_TRUE(out.validated) << out.error;
  const Float4 pos = out.values["POSITION0"];
  EXPECT_NEAR(pos[0], 2.060608f, 1e-5f);
  EXPECT_NEAR(pos[1], 2.747477f, 1e-5f);
  EXPECT_NEAR(pos[2], 2.902903f, 1e-5f);
  EXPECT_NEAR(pos[3], 3.0f, 1e-5f);
  EXPECT_FLOAT_EQ(out.values["COLOR0"][1], 0.5f);
  EXPECT_FLOAT_EQ(out.values["TEXCOORD0"][0], 1.0f);
  EXPECT_FLOAT_EQ(out.values["TEXCOORD1"][0], 1.0f);   // uv * 2 - 1
  EXPECT_FLOAT_EQ(out.values["TEXCOORD1"][1], -1.0f);
  const cg::compiler::UniformInfo* m = out.compile.FindUniform("worldViewProj");
  ASSERT_NE(m, nullptr);
  EXPECT_TRUE(m->referenced);
  EXPECT_EQ(m->register_count, 4u);
  EXPECT_EQ(m->type.Name(), "float4x4");
}

TEST(QuadProgramsTest, PixelProgramCompilesAndSamples) {
  Inputs in;
  in.varyings["COLOR0"] = {1, 1, 1, 1};
  in.varyings["TEXCOORD0"] = {0.25f, 0.25f, 0, 0};
  in.varyings["TEXCOORD1"] = {0, 0, 0, 0};
  in.texels = {0xFF808080u, 0xFF808080u, 0xFF808080u, 0xFF808080u};
  Outputs out = RunProgram(ReadShader("quad_ps.cg"), "ps_3_0", in, "main_ps");
  ASSERT_TRUE(out.validated) << out.error;
  const Float4 c = out.values["COLOR0"];
  EXPECT_GT(c[0], 0.3f);
  EXPECT_LT(c[0], 1.0f);
  EXPECT_FLOAT_EQ(c[3], 1.0f);
  const cg::compiler::UniformInfo* t = out.compile.FindUniform("testTexture");
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(t->set, cg::compiler::RegisterSet::kSampler);
  EXPECT_TRUE(t->referenced);
}

TEST(QuadProgramsTest, PixelProgramRunsFewInstructions) {
  // Every pixel of the frame runs it. It was 22 instructions with a pow and five literal
  // registers; the tint is one mad, the sums dp2add, pow(x, 8) three multiplies.
  const cg::compiler::CompileOutput out = CompileText(ReadShader("quad_ps.cg"), "ps_3_0", "main_ps");
  ASSERT_TRUE(out.ok) << out.listing;
  int instructions = 0, defs = 0;
  std::istringstream lines(out.assembly);
  for (std::string line; std::getline(lines, line);) {
    if (line.empty() || line.rfind("//", 0) == 0 || line.rfind("ps_3_0", 0) == 0 || line.rfind("dcl", 0) == 0) continue;
    if (line.rfind("def ", 0) == 0) ++defs;
    else ++instructions;
  }
  EXPECT_LE(instructions, 21) << out.assembly;
  EXPECT_LE(defs, 4) << out.assembly;
  EXPECT_EQ(out.assembly.find("pow"), std::string::npos) << out.assembly;
}

}  // namespace
}  // namespace cg_backend_test
