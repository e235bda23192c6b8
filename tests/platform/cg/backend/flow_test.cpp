// Flow control, structs, arrays and out parameters, run on the executor.
#include <gtest/gtest.h>

#include "run_program.h"

namespace cg_backend_test {
namespace {

struct Case {
  const char* name;
  const char* source;  // a pixel program `main` with a : TEXCOORD0 and b : TEXCOORD1
  Float4 a, b;
  Float4 want;
  bool killed = false;
  bool has_loop = false;  // the loop stays a loop (rep)
};

void Check(const Case& c) {
  Inputs in;
  in.varyings["TEXCOORD0"] = c.a;
  in.varyings["TEXCOORD1"] = c.b;
  in.uniforms["weights"] = {1, 2, 3, 4, 10, 20, 30, 40, 100, 200, 300, 400};
  in.uniforms["count"] = {3};
  Outputs out = RunProgram(c.source, "ps_3_0", in);
  ASSERT_TRUE(out.validated) << c.name << "\n" << out.error;
  EXPECT_FALSE(out.hit_limit) << c.name;
  EXPECT_EQ(out.killed, c.killed) << c.name;
  EXPECT_EQ(out.compile.assembly.find("rep ") != std::string::npos, c.has_loop)
      << c.name << "\n" << out.compile.assembly;
  if (c.killed) return;
  for (int i = 0; i < 4; ++i)
    EXPECT_NEAR(out.values["COLOR0"][i], c.want[i], 1e-4f)
        << c.name << " component " << i << "\n" << out.compile.assembly;
}

#define MAIN "float4 main(float4 a : TEXCOORD0, float4 b : TEXCOORD1) : COLOR "

TEST(FlowTest, Branches) {
  const Case cases[] = {
      {"if else", MAIN "{ float4 r; if (a.x > b.x) r = a; else r = b; return r; }", {1, 2, 3, 4}, {0, 0, 0, 0},
       {1, 2, 3, 4}},
      {"else taken", MAIN "{ float4 r = 0; if (a.x > b.x) r.x = 1; else { r.y = 2; r.z = 3; } return r; }",
       {0, 0, 0, 0}, {1, 0, 0, 0}, {0, 2, 3, 0}},
      {"nested", MAIN "{ float r = 0; if (a.x > 0) { if (a.y > 0) r = 1; else r = 2; } else r = 3; return r.xxxx; }",
       {1, -1, 0, 0}, {}, {2, 2, 2, 2}},
      {"early return", MAIN "{ if (a.x > 0) return float4(1, 1, 1, 1); float4 r = b; r.x += 5; return r; }",
       {-1, 0, 0, 0}, {1, 2, 3, 4}, {6, 2, 3, 4}},
      {"early return taken", MAIN "{ if (a.x > 0) return float4(1, 1, 1, 1); return b; }", {1, 0, 0, 0},
       {1, 2, 3, 4}, {1, 1, 1, 1}},
      {"discard", MAIN "{ if (a.x < 0.5) discard; return a; }", {0, 0, 0, 0}, {}, {}, true},
      {"discard not taken", MAIN "{ if (a.x < 0.5) discard; return a; }", {1, 0, 0, 1}, {}, {1, 0, 0, 1}},
      {"clip of a negative scalar", MAIN "{ clip(a.x - 0.5); return a; }", {0, 0, 0, 0}, {}, {}, true},
      {"clip of zero keeps", MAIN "{ clip(a.x - 0.5); return a; }", {0.5f, 0, 0, 1}, {}, {0.5f, 0, 0, 1}},
      {"clip of a float3", MAIN "{ clip(a.xyz); return a; }", {1, 1, -1, 1}, {}, {}, true},
      {"clip tests w too", MAIN "{ clip(a); return a; }", {1, 1, 1, -1}, {}, {}, true},
      {"clip of a float4 keeps", MAIN "{ clip(a); return a; }", {1, 0, 2, 3}, {}, {1, 0, 2, 3}},
      {"clip in a branch not taken", MAIN "{ if (b.x > 0) clip(a); return a; }", {-1, 0, 0, 0}, {0, 0, 0, 0},
       {-1, 0, 0, 0}},
      {"clip in a branch taken", MAIN "{ if (b.x > 0) clip(a.xy); return a; }", {1, -1, 0, 0}, {1, 0, 0, 0}, {},
       true},
      {"clip of a constant", MAIN "{ clip(-1); return a; }", {1, 1, 1, 1}, {}, {}, true},
      {"return in a helper", "float f(float x) { if (x > 1) return 10; return x * 2; }\n" MAIN
                             "{ return float4(f(a.x), f(a.y), f(0.25), 0); }",
       {5, 0.5f, 0, 0}, {}, {10, 1, 0.5f, 0}},
  };
  for (const Case& c : cases) Check(c);
}

TEST(FlowTest, Loops) {
  const Case cases[] = {
      {"unrolled for", MAIN "{ float s = 0; for (int i = 0; i < 4; i++) s += a[i]; return s.xxxx; }", {1, 2, 3, 4},
       {}, {10, 10, 10, 10}},
      {"counter indexes a uniform array", "float4 weights[3];\n" MAIN
       "{ float4 s = 0; for (int i = 0; i < 3; ++i) s += weights[i] * a.x; return s; }",
       {1, 0, 0, 0}, {}, {111, 222, 333, 444}},
      {"bound constant after inlining", "float sum(float4 v, int n) { float s = 0; for (int i = 0; i < n; i++) s += v[i]; return s; }\n" MAIN
       "{ return float4(sum(a, 2), sum(a, 3), 0, 0); }",
       {1, 2, 3, 4}, {}, {3, 6, 0, 0}},
      {"break and continue", MAIN "{ float s = 0; for (int i = 0; i < 8; i++) { if (i == 1) continue; if (i == 4) break; s += i; } return s.xxxx; }",
       {}, {}, {5, 5, 5, 5}},
      {"run-time break", MAIN "{ float s = 0; for (int i = 0; i < 8; i++) { if (s > a.x) break; s += 1; } return s.xxxx; }",
       {2.5f, 0, 0, 0}, {}, {3, 3, 3, 3}},
      {"while with a run-time bound", "float count;\n" MAIN "{ float s = 0; float i = 0; while (i < count) { s += a.x; i += 1; } return float4(s, i, 0, 0); }",
       {2, 0, 0, 0}, {}, {6, 3, 0, 0}, false, true},
      {"do while kept", "float count;\n" MAIN "{ float i = 0; do { i += 1; } while (i < count); return i.xxxx; }",
       {}, {}, {3, 3, 3, 3}, false, true},
      {"kept loop with break", MAIN "{ float s = 0; while (true) { s += 1; if (s >= a.x) break; } return s.xxxx; }",
       {4, 0, 0, 0}, {}, {4, 4, 4, 4}, false, true},
      {"swap in a kept loop", "float count;\n" MAIN "{ float x = a.x, y = a.y; for (float i = 0; i < count; i += 1) { float t = x; x = y; y = t; } return float4(x, y, 0, 0); }",
       {1, 2, 0, 0}, {}, {2, 1, 0, 0}, false, true},
  };
  for (const Case& c : cases) Check(c);
}

TEST(FlowTest, LargeBranchesAreRealFlowControl) {
  // Each side is long enough to be worth skipping: if/else/endif, not a selection.
  const char* source =
      "float4 weights[3];\n"
      "float4 shade(float4 v, float k) { float4 r = v; for (int i = 0; i < 3; i++) r = r * k + weights[i] * v.x; return r; }\n"
      "float4 main(float4 a : TEXCOORD0, float4 b : TEXCOORD1) : COLOR {\n"
      "  float4 r = a; float t = 0;\n"
      "  if (a.x > b.x) { r = shade(a, 0.5); r += shade(b, 2); t = 1; }\n"
      "  else { r = shade(b, 0.25) - shade(a, 3); t = 2; }\n"
      "  return r + t;\n}\n";
  auto shade = [](Float4 v, float k, int c) {
    const float w[3][4] = {{1, 2, 3, 4}, {10, 20, 30, 40}, {100, 200, 300, 400}};
    float r = v[c];
    for (int i = 0; i < 3; ++i) r = r * k + w[i][c] * v[0];
    return r;
  };
  for (int taken = 0; taken < 2; ++taken) {
    Inputs in;
    const Float4 a = taken ? Float4{2, 1, 0.5f, 1} : Float4{0.5f, 1, 2, 0};
    const Float4 b = {1, 0.5f, 1, 2};
    in.varyings["TEXCOORD0"] = a;
    in.varyings["TEXCOORD1"] = b;
    in.uniforms["weights"] = {1, 2, 3, 4, 10, 20, 30, 40, 100, 200, 300, 400};
    Outputs out = RunProgram(source, "ps_3_0", in);
    ASSERT_TRUE(out.validated) << out.error;
    EXPECT_NE(out.compile.assembly.find("if_ne"), std::string::npos) << out.compile.assembly;
    EXPECT_NE(out.compile.assembly.find("else"), std::string::npos);
    for (int c = 0; c < 4; ++c) {
      const float want = taken ? shade(a, 0.5f, c) + shade(b, 2, c) + 1 : shade(b, 0.25f, c) - shade(a, 3, c) + 2;
      EXPECT_NEAR(out.values["COLOR0"][c], want, 1e-2f) << "taken " << taken << " component " << c;
    }
  }
}

TEST(FlowTest, StructsArraysAndOutParameters) {
  const Case cases[] = {
      {"struct input and output",
       "struct In { float4 a : TEXCOORD0; float4 b : TEXCOORD1; };\nstruct Out { float4 c : COLOR0; };\n"
       "Out main(In i) { Out o; o.c = i.a + i.b; return o; }",
       {1, 2, 3, 4}, {1, 1, 1, 1}, {2, 3, 4, 5}},
      {"local array", MAIN "{ float v[3] = {a.x, a.y, a.z}; v[1] = 7; return float4(v[0], v[1], v[2], 0); }",
       {1, 2, 3, 4}, {}, {1, 7, 3, 0}},
      {"array indexed at run time", MAIN "{ float v[4] = {10, 20, 30, 40}; int i = (int)a.x; v[i] += 1; return float4(v[i], v[0], v[3], 0); }",
       {3, 0, 0, 0}, {}, {41, 10, 41, 0}},
      {"struct local and copy", "struct S { float3 p; float w; };\n" MAIN
       "{ S s; s.p = a.xyz; s.w = b.w; S t = s; t.p.x = 9; return float4(t.p, s.p.x + t.w); }",
       {1, 2, 3, 4}, {0, 0, 0, 5}, {9, 2, 3, 6}},
      {"out and inout", "void f(float x, out float y, inout float z) { y = x * 2; z += y; }\n" MAIN
       "{ float y, z = 1; f(a.x, y, z); return float4(y, z, 0, 0); }",
       {3, 0, 0, 0}, {}, {6, 7, 0, 0}},
      {"struct cast zero", "struct S { float a; float2 b; };\n" MAIN "{ S s = (S)0; s.b.y = a.x; return float4(s.a, s.b, 1); }",
       {2, 0, 0, 0}, {}, {0, 0, 2, 1}},
      {"static const table", "static const float kTable[3] = {0.5, 1.5, 2.5};\n" MAIN
       "{ float s = 0; for (int i = 0; i < 3; i++) s += kTable[i]; return float4(s, kTable[2], 0, 0); }",
       {}, {}, {4.5f, 2.5f, 0, 0}},
  };
  for (const Case& c : cases) Check(c);
}

TEST(FlowTest, VertexProgramWithStructsAndMatrices) {
  const char* source =
      "struct VIn { float4 pos : POSITION; float3 normal : NORMAL; };\n"
      "struct VOut { float4 pos : POSITION; float4 color : COLOR0; float3 n : TEXCOORD0; };\n"
      "uniform float4x4 mvp; uniform float3x3 rot;\n"
      "VOut main(VIn v) { VOut o; o.pos = mul(v.pos, mvp); o.n = mul(rot, v.normal);\n"
      "  o.color = float4(max(dot(o.n, float3(0, 0, 1)), 0).xxx, 1); return o; }\n";
  Inputs in;
  // Row vector times the matrix: the translation sits in the last row.
  in.uniforms["mvp"] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 5, 6, 7, 1};
  in.uniforms["rot"] = {0, 1, 0, -1, 0, 0, 0, 0, 1};
  in.varyings["POSITION0"] = {1, 2, 3, 1};
  in.varyings["NORMAL0"] = {1, 0, 0.5f, 0};
  Outputs out = RunProgram(source, "vs_3_0", in);
  ASSERT_TRUE(out.validated) << out.error;
  const Float4 pos = out.values["POSITION0"];
  EXPECT_FLOAT_EQ(pos[0], 6);
  EXPECT_FLOAT_EQ(pos[1], 8);
  EXPECT_FLOAT_EQ(pos[2], 10);
  EXPECT_FLOAT_EQ(pos[3], 1);
  const Float4 n = out.values["TEXCOORD0"];
  EXPECT_FLOAT_EQ(n[0], 0);
  EXPECT_FLOAT_EQ(n[1], -1);
  EXPECT_FLOAT_EQ(n[2], 0.5f);
  EXPECT_FLOAT_EQ(out.values["COLOR0"][0], 0.5f);
  const cg::compiler::UniformInfo* rot = out.compile.FindUniform("rot");
  ASSERT_NE(rot, nullptr);
  EXPECT_EQ(rot->register_count, 3u);
}

}  // namespace
}  // namespace cg_backend_test
