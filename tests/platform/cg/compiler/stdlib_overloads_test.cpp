// The standard library: every function resolves for its documented shapes to the right result,
// and the table itself is sound.
#include <gtest/gtest.h>

#include <set>

#include "cg/compiler/stdlib.h"
#include "check_fixture.h"

namespace cg::compiler {
namespace {

// Declarations every case may use.
constexpr const char* kPrelude =
    "sampler1D s1; sampler2D s2; sampler3D s3; samplerCUBE sc; samplerRECT sr;\n"
    "float f; float2 f2; float3 f3; float4 f4; half h; half3 h3; fixed x; fixed4 x4;\n"
    "int i; int2 i2; int3 i3; bool b; bool3 b3; float2x2 m22; float3x3 m33; float4x4 m44;\n"
    "float4x3 m43; float3x4 m34; half4x4 hm44;\n";

struct CallCase {
  const char* call;
  const char* result;  // the type the call must have
};

const CallCase kCalls[] = {
    // Component-wise functions keep the argument's shape and kind.
    {"abs(f3)", "float3"}, {"abs(i2)", "int2"}, {"abs(m33)", "float3x3"}, {"abs(h)", "half"},
    {"acos(f)", "float"}, {"asin(f2)", "float2"}, {"atan(f4)", "float4"}, {"atan2(f2, f2)", "float2"},
    {"ceil(x4)", "fixed4"}, {"cos(m22)", "float2x2"}, {"cosh(f)", "float"}, {"sin(h3)", "half3"},
    {"sinh(f3)", "float3"}, {"tan(f)", "float"}, {"tanh(f2)", "float2"}, {"degrees(f)", "float"},
    {"radians(f3)", "float3"}, {"exp(f)", "float"}, {"exp2(f2)", "float2"}, {"log(f)", "float"},
    {"log2(f3)", "float3"}, {"log10(f4)", "float4"}, {"floor(f)", "float"}, {"frac(f3)", "float3"},
    {"round(f2)", "float2"}, {"trunc(f)", "float"}, {"rsqrt(f)", "float"}, {"sqrt(f4)", "float4"},
    {"saturate(f3)", "float3"}, {"sign(f)", "float"}, {"sign(i3)", "int3"}, {"fmod(f3, f3)", "float3"},
    {"pow(f3, 2)", "float3"}, {"step(0.5, f3)", "float3"}, {"ldexp(f, f)", "float"},
    {"max(f3, 0)", "float3"}, {"min(i, i)", "int"}, {"min(f3, h3)", "float3"},
    {"clamp(f4, 0, 1)", "float4"}, {"clamp(i, 0, 4)", "int"}, {"lerp(f3, f3, 0.5)", "float3"},
    {"lerp(h3, h3, h)", "half3"}, {"smoothstep(0, 1, f2)", "float2"},
    {"isfinite(f3)", "bool3"}, {"isinf(f)", "bool"}, {"isnan(f2)", "bool2"},
    {"ddx(f2)", "float2"}, {"ddy(f)", "float"}, {"fwidth(f3)", "float3"},
    {"all(b3)", "bool"}, {"any(f4)", "bool"}, {"all(m33)", "bool"},
    // Out parameters.
    {"frexp(f3, f3)", "float3"}, {"modf(f, f)", "float"}, {"sincos(f2, f2, f2)", "void"}, {"clip(f3)", "void"},
    // Geometry.
    {"dot(f3, f3)", "float"}, {"dot(h3, h3)", "half"}, {"length(f2)", "float"},
    {"distance(f3, f3)", "float"}, {"normalize(f3)", "float3"}, {"reflect(f3, f3)", "float3"},
    {"refract(f3, f3, 0.9)", "float3"}, {"faceforward(f3, f3, f3)", "float3"},
    {"cross(f3, f3)", "float3"}, {"lit(f, f, f)", "float4"}, {"determinant(m33)", "float"},
    {"transpose(m43)", "float3x4"}, {"noise(f2)", "float"},
    // Every form of mul.
    {"mul(m44, f4)", "float4"}, {"mul(f4, m44)", "float4"}, {"mul(m43, f3)", "float4"},
    {"mul(f4, m43)", "float3"}, {"mul(m44, m44)", "float4x4"}, {"mul(m43, m34)", "float4x4"},
    {"mul(m34, m43)", "float3x3"}, {"mul(hm44, h3.xyzz)", "half4"},
    // Textures, with their proj, lod, bias and gradient forms and the extra arguments.
    {"tex1D(s1, f)", "float4"}, {"tex1D(s1, f2)", "float4"}, {"tex1D(s1, f, f, f)", "float4"},
    {"tex1D(s1, f, i)", "float4"}, {"tex1Dproj(s1, f2)", "float4"}, {"tex1Dproj(s1, f3)", "float4"},
    {"tex1Dlod(s1, f4)", "float4"}, {"tex1Dbias(s1, f4)", "float4"}, {"tex1Dgrad(s1, f, f, f)", "float4"},
    {"tex2D(s2, f2)", "float4"}, {"tex2D(s2, f3)", "float4"}, {"tex2D(s2, f2, i2)", "float4"},
    {"tex2D(s2, f2, f2, f2)", "float4"}, {"tex2D(s2, f3, f2, f2)", "float4"},
    {"tex2D(s2, f2, f2, f2, i2)", "float4"}, {"tex2Dproj(s2, f3)", "float4"},
    {"tex2Dproj(s2, f4)", "float4"}, {"tex2Dproj(s2, f4, i2)", "float4"}, {"tex2Dlod(s2, f4)", "float4"},
    {"tex2Dbias(s2, f4)", "float4"}, {"tex2Dgrad(s2, f2, f2, f2)", "float4"},
    {"tex3D(s3, f3)", "float4"}, {"tex3D(s3, f3, f3, f3)", "float4"}, {"tex3D(s3, f3, i3)", "float4"},
    {"tex3Dproj(s3, f4)", "float4"}, {"tex3Dlod(s3, f4)", "float4"}, {"tex3Dbias(s3, f4)", "float4"},
    {"texCUBE(sc, f3)", "float4"}, {"texCUBE(sc, f4)", "float4"}, {"texCUBE(sc, f3, f3, f3)", "float4"},
    {"texCUBEproj(sc, f4)", "float4"}, {"texCUBElod(sc, f4)", "float4"}, {"texCUBEbias(sc, f4)", "float4"},
    {"texRECT(sr, f2)", "float4"}, {"texRECT(sr, f3)", "float4"}, {"texRECTproj(sr, f3)", "float4"},
    {"texRECTlod(sr, f4)", "float4"}, {"texRECTbias(sr, f4)", "float4"},
    {"texRECT(sr, f2, f2, f2)", "float4"}, {"tex3Dgrad(s3, f3, f3, f3)", "float4"},
    {"texCUBEgrad(sc, f3, f3, f3)", "float4"}, {"texRECTgrad(sr, f2, f2, f2)", "float4"},
    // A wider vector argument narrows, as an assignment would (with a warning).
    {"cross(f4, f4)", "float3"}, {"dot(f3, f4)", "float"},
};

// The type of `call` when checked inside a pixel program, or its error messages.
std::string TypeOfCall(const std::string& call) {
  std::string source = std::string(kPrelude) + "float4 main() : COLOR {\n  " + call + ";\n  return 0;\n}\n";
  CheckResult result = testing::CompileText(source, "ps_3_0");
  if (!result.ok()) return testing::Errors(result);
  for (const FunctionDecl* fn : result.program->unit.functions)
    if (fn->name == "main") return TypeName(fn->body->stmts[0]->expr->type);
  return "?";
}

TEST(StandardLibrary, EveryFunctionResolvesForItsShapes) {
  for (const CallCase& c : kCalls) EXPECT_EQ(TypeOfCall(c.call), c.result) << c.call;
}

TEST(StandardLibrary, EveryFunctionIsCovered) {
  std::set<std::string> called;
  for (const CallCase& c : kCalls) {
    std::string call = c.call;
    called.insert(call.substr(0, call.find('(')));
  }
  for (std::string_view name : StandardLibrary::Get().Names())
    EXPECT_TRUE(called.count(std::string(name))) << name << " has no case";
}

TEST(StandardLibrary, TableIsBuiltOnceAndHasUniqueSignatures) {
  const StandardLibrary& a = StandardLibrary::Get();
  EXPECT_EQ(&a, &StandardLibrary::Get());
  std::set<std::string> signatures;
  for (std::string_view name : a.Names()) {
    std::span<const Overload> overloads = a.Find(name);
    EXPECT_FALSE(overloads.empty()) << name;
    for (const Overload& o : overloads) {
      EXPECT_EQ(IntrinsicName(o.intrinsic), name);
      std::string params = OverloadSignature(o);
      params = params.substr(params.find(' ') + 1);  // without the result: overloads differ in params
      EXPECT_TRUE(signatures.insert(params).second) << "duplicate " << params;
      EXPECT_EQ(a.FindExact(overloads, o.Params()), &o) << "not found exactly: " << params;
    }
  }
  EXPECT_TRUE(a.Find("fract").empty());
  // No exact overload: resolution has to rank the family (or refuse the call).
  const BuiltinTypes& types = BuiltinTypes::Get();
  const Type* matrix_and_float3[] = {types.Matrix(ScalarKind::kFloat, 4, 4),
                                     types.Vector(ScalarKind::kFloat, 3)};
  EXPECT_EQ(a.FindExact(a.Find("mul"), matrix_and_float3), nullptr);
  const Type* int_and_float[] = {types.Int(), types.Float()};
  EXPECT_EQ(a.FindExact(a.Find("max"), int_and_float), nullptr);
  EXPECT_EQ(a.FindExact({}, int_and_float), nullptr);
}

TEST(StandardLibrary, RefusesWhatNoOverloadTakes) {
  EXPECT_EQ(TypeOfCall("mul(m44, f3)"), "no overload of 'mul' takes (float4x4, float3)\n");
  EXPECT_EQ(TypeOfCall("mul(f3, m44)"), "no overload of 'mul' takes (float3, float4x4)\n");
  EXPECT_EQ(TypeOfCall("transpose(f4)"), "no overload of 'transpose' takes (float4)\n");
  EXPECT_EQ(TypeOfCall("tex2D(s2, f2, f)"), "no overload of 'tex2D' takes (sampler2D, float2, float)\n");
  EXPECT_EQ(TypeOfCall("texCUBE(s2, f3)"), "no overload of 'texCUBE' takes (sampler2D, float3)\n");
  EXPECT_EQ(TypeOfCall("sincos(f, 1.0, f)"),
            "argument 2 of 'sincos' is an out parameter: pass a variable\n");
  EXPECT_EQ(TypeOfCall("normalize()"), "no overload of 'normalize' takes ()\n");
}

TEST(StandardLibrary, VertexProgramsSampleOnlyWithLod) {
  std::string source = std::string(kPrelude) +
                       "float4 main(float4 p : POSITION) : POSITION { return p + tex2Dlod(s2, p); }\n";
  EXPECT_TRUE(testing::CompileText(source, "vs_3_0").ok());
}

}  // namespace
}  // namespace cg::compiler
