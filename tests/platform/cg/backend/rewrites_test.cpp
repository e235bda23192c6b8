// The back end's rewrites against what they replace: each program is compiled once with its
// constants known (so the rewrite happens, which the listing shows) and once with the same
// values handed in as uniforms (the general instructions), and both are run on the executor
// over ordinary values, zeros, infinities and NaN.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <functional>
#include <limits>
#include <vector>

#include "run_program.h"

namespace cg_backend_test {
namespace {

constexpr float kInf = std::numeric_limits<float>::infinity();
const float kNaN = std::numeric_limits<float>::quiet_NaN();

struct Row {
  Float4 a, b;
};

// Ordinary values, zeros, signs, and the values where a rewrite could differ.
const std::vector<Row> kRows = {
    {{0.5f, -1.5f, 2.0f, 3.0f}, {0.25f, 4.0f, -0.75f, 1.0f}},
    {{0.0f, -0.0f, 1.0f, -1.0f}, {0.0f, 1.0f, -2.0f, 0.125f}},
    {{kInf, -kInf, kNaN, 0.3f}, {kNaN, kInf, 0.0f, -kInf}},
    {{1e-20f, 7.0f, -3.25f, 1e20f}, {-1e20f, 1e-30f, 5.5f, 0.9f}},
};

struct Case {
  const char* name;
  const char* body;            // returns a float4 from a, b and the constants k0..k3
  std::vector<float> k;        // values of k0.., known or uniform
  const char* present;         // in the listing with the constants known
  const char* absent;          // not in it (nullptr: no check)
  float tolerance = 1e-6f;     // relative to max(1, |reference|)
  const char* once = nullptr;  // an instruction the listing has exactly once
  // Reassociated (fast math): compared over finite inputs only, where infinities may meet in
  // another order.
  bool fast = false;
};

bool Finite(const Row& row) {
  for (int i = 0; i < 4; ++i)
    if (!std::isfinite(row.a[i]) || !std::isfinite(row.b[i])) return false;
  return true;
}

size_t CountInstructions(const std::string& listing, const std::string& op) {
  size_t n = 0;
  for (size_t at = listing.find("\n" + op + " "); at != std::string::npos; at = listing.find("\n" + op + " ", at + 1)) ++n;
  return n;
}

std::string ConstantName(size_t i) {
  char name[24];
  std::snprintf(name, sizeof name, "k%zu", i);
  return name;
}

std::string Program(const Case& c, bool known) {
  std::string s;
  for (size_t i = 0; i < c.k.size(); ++i) {
    char line[64];
    if (known) std::snprintf(line, sizeof line, "static const float k%zu = %.9g;\n", i, c.k[i]);
    else std::snprintf(line, sizeof line, "float k%zu;\n", i);
    s += line;
  }
  return s + "float4 main(float4 a : TEXCOORD0, float4 b : TEXCOORD1) : COLOR {\n" + c.body + "\n}\n";
}

Outputs RunCase(const Case& c, bool known, const Row& row) {
  Inputs in;
  in.varyings["TEXCOORD0"] = row.a;
  in.varyings["TEXCOORD1"] = row.b;
  for (size_t i = 0; i < c.k.size(); ++i) in.uniforms[ConstantName(i)] = {c.k[i]};
  return RunProgram(Program(c, known), "ps_3_0", in);
}

// Same class (NaN, infinity of a sign, zero) and the same value within the tolerance.
void ExpectClose(float got, float want, float tolerance, const std::string& where) {
  if (std::isnan(want)) {
    EXPECT_TRUE(std::isnan(got)) << where << ": " << got << ", want NaN";
  } else if (std::isinf(want)) {
    EXPECT_EQ(got, want) << where;
  } else {
    EXPECT_NEAR(got, want, tolerance * std::max(1.0f, std::fabs(want))) << where;
  }
}

// A program main(a : TEXCOORD0, b : TEXCOORD1) whose colour the host works out to the bit.
struct Exact {
  const char* body;
  std::function<Float4(const Float4&, const Float4&)> want;
};

// Runs every case over every row, hands each listing to `check`, and compares the colour
// exactly.
template <size_t N>
void ExpectExact(const Exact (&cases)[N], const std::function<void(const std::string&)>& check) {
  for (const Exact& c : cases) {
    for (size_t r = 0; r < kRows.size(); ++r) {
      Inputs in;
      in.varyings["TEXCOORD0"] = kRows[r].a;
      in.varyings["TEXCOORD1"] = kRows[r].b;
      const Outputs out = RunProgram(
          std::string("float4 main(float4 a : TEXCOORD0, float4 b : TEXCOORD1) : COLOR {\n") + c.body + "\n}\n",
          "ps_3_0", in);
      ASSERT_TRUE(out.validated) << c.body << "\n" << out.error;
      check(out.compile.assembly);
      const Float4 want = c.want(kRows[r].a, kRows[r].b);
      for (int i = 0; i < 4; ++i)
        ExpectClose(out.values.at("COLOR0")[i], want[i], 0,
                    std::string(c.body) + " row " + std::to_string(r) + "\n" + out.compile.assembly);
    }
  }
}

void CheckAgainstGeneral(const Case& c) {
  for (size_t r = 0; r < kRows.size(); ++r) {
    if (c.fast && !Finite(kRows[r])) continue;
    const Outputs known = RunCase(c, true, kRows[r]);
    const Outputs general = RunCase(c, false, kRows[r]);
    ASSERT_TRUE(known.validated) << c.name << "\n" << known.error;
    ASSERT_TRUE(general.validated) << c.name << "\n" << general.error;
    const std::string& listing = known.compile.assembly;
    if (r == 0) {
      if (c.present) {
        EXPECT_NE(listing.find(c.present), std::string::npos) << c.name << "\n" << listing;
      }
      if (c.absent) {
        EXPECT_EQ(listing.find(c.absent), std::string::npos) << c.name << "\n" << listing;
      }
      if (c.once) {
        EXPECT_EQ(CountInstructions(listing, c.once), 1u) << c.name << "\n" << listing;
      }
    }
    for (int i = 0; i < 4; ++i)
      ExpectClose(known.values.at("COLOR0")[i], general.values.at("COLOR0")[i], c.tolerance,
                  std::string(c.name) + " row " + std::to_string(r) + " component " + std::to_string(i) +
                      "\n" + known.compile.assembly + "\n" + general.compile.assembly);
  }
}

TEST(RewritesTest, PowersByMultiplies) {
  // The platform's pow is exp2(y log2|x|), good to a few units in the last place: the
  // multiplies agree with it that closely, and on |x|, zeros, infinities and NaN.
  const Case cases[] = {
      {"pow 8", "return pow(a, k0);", {8}, "mul", "pow", 4e-6f},
      {"pow 2 of a sum", "return pow(a + b, k0);", {2}, "mul", "pow", 4e-6f},
      {"pow 3 reads |x|", "return pow(a, float4(k0, k0, k0, k0));", {3}, "_abs", "pow", 4e-6f},
      {"pow 5", "return pow(b, k0) - a;", {5}, "mul", "pow", 4e-6f},
      {"pow 16", "return pow(a * 0.5, k0);", {16}, "mul", "pow", 4e-6f},
      {"pow 1 is |x|", "return pow(b, k0);", {1}, "_abs", "pow", 4e-6f},
      {"swizzled into a write mask", "float4 r = b; r.yw = pow(a.zx, k0); return r;", {4}, "mul", "pow", 4e-6f},
      // Left to pow: halves (sqrt rounds differently), zero (0^0 is NaN there), large powers.
      {"pow 0.5 stays", "return pow(a, k0);", {0.5f}, "pow", nullptr, 4e-6f},
      {"pow 0 stays", "return pow(a, k0);", {0}, "pow", nullptr},
      {"pow 11 stays", "return pow(a, k0);", {11}, "pow", nullptr},
  };
  for (const Case& c : cases) CheckAgainstGeneral(c);
}

TEST(RewritesTest, ConstantWeightsAndProducts) {
  const Case cases[] = {
      {"lerp to a known start", "return lerp(k1, a, k0);", {0.45f, 1}, "mad", "lrp"},
      // An infinite start gives NaN through the blend (inf - inf), which a mad would not.
      {"lerp from a known end stays", "return lerp(b, k1, k0);", {0.3f, -2}, "lrp", nullptr},
      {"lerp of vectors, swizzled", "return lerp(float4(k1, 2, -3, 0.5), a.wzyx, float4(k0, 0.25, 0.75, 2));",
       {0.6f, 4}, "mad", "lrp"},
      {"the frame's tint", "return float4(lerp(float3(1, 1, 1), a.rgb * k0, k1), b.a);", {1.6f, 0.45f}, "mad", "lrp"},
      {"product of constants", "return (a * k0) * k1;", {1.6f, 0.45f}, nullptr, nullptr, 1e-6f, "mul"},
      {"negated product into a mask", "float4 r = a; r.zw = -(b.yx * k0) * k1 + a.x; return r;", {3, -0.25f},
       nullptr, nullptr},
      {"products to one", "return (a * k0) * k1 + b;", {4, 0.25f}, "add", "mad"},
      {"products to one, read twice", "float4 t = (a * k0) * k1; return t * b + t.wzyx;", {4, 0.25f}, "mad",
       "mul"},
      // An end too large to fold: the blend stays.
      {"lerp with a huge end stays", "return lerp(k1, a, k0);", {-2, 3e38f}, "lrp", nullptr},
      {"huge factors stay apart", "return (a * k0) * k1;", {1e30f, 1e-30f}, "\nmul r0", "\nmov"},
  };
  for (const Case& c : cases) CheckAgainstGeneral(c);
}

TEST(RewritesTest, ChainsOfScalesAndOffsetsAsOne) {
  const Case cases[] = {
      {"offset then scaled and offset", "return (a + k0) * k1 + k2;", {-0.5f, 1.1f, 0.5f}, nullptr, "\nadd", 1e-6f,
       "mad", true},
      {"two scales and offsets", "return (a * k0 + k1) * k2 - k3;", {2, -1, 0.25f, 3}, nullptr, "\nmul", 1e-6f, "mad",
       true},
      {"negated and swizzled into a mask", "float4 r = b; r.zw = -(a.yx - k0) * k1; return r;", {0.5f, 3}, "mad",
       "\nadd", 1e-6f, nullptr, true},
      {"offsets that cancel", "return (a + k0) - k0 + b;", {0.5f}, nullptr, "\nadd r0", 1e-6f, "add", true},
      {"an offset into a product's mad", "return a * b + k0 + k1;", {0.5f, -2}, nullptr, "\nadd", 1e-6f, "mad",
       true},
      {"a product's mad negated and offset", "return k1 - (a.wzyx * b + k0);", {0.5f, 3}, nullptr, "\nadd", 1e-6f,
       "mad", true},
      {"an offset into the addend", "return (a + k0) * k1 + b * k2;", {0.5f, 0.5f, 0.25f}, nullptr, "\nadd",
       1e-6f, nullptr, true},
      {"negated, into a swizzled addend", "return -(a.x + k0) * k1 - (b.yxwz * k2 - k0);", {0.5f, 3, 2}, nullptr,
       "\nadd", 1e-6f, nullptr, true},
      // Saturation stays where the source has it.
      {"saturated inside", "return saturate(a * k0 + k1) * k2 + k3;", {2, 0.5f, 3, -1}, "mad_sat", nullptr, 1e-6f,
       nullptr, true},
      {"saturated at the end", "return saturate((a - k0) * k1 + k0);", {0.5f, 1.1f}, "mad_sat", "\nadd", 1e-6f,
       "mad_sat", true},
      // Read twice: each reader keeps the value.
      {"read twice", "float4 t = a + k0; return (t * k1 + k2) * t;", {0.5f, 2, 1}, "\nadd", nullptr, 1e-6f, nullptr,
       true},
      // The frame's colour: a blend by a known weight, offset, scaled and offset, as a scalar
      // mad and one mad_sat.
      {"contrast of a blend",
       "float g = dot(a.rgb, float3(0.3, 0.6, 0.1)); return float4(saturate((lerp(g.xxx, a.rgb, k0) - 0.5) * k1 + "
       "0.5), b.w);",
       {1.15f, 1.1f}, "mad_sat", "lrp", 1e-5f, "mad_sat", true},
      {"blend of vectors offset and scaled", "return (lerp(b, a, k0) - k1) * k2;", {0.3f, 0.5f, 4}, "mad", "lrp",
       1e-5f, nullptr, true},
      // A blend of vectors only scaled saves nothing as two mads.
      {"blend of vectors scaled stays", "return lerp(b, a, k0) * k1;", {0.3f, 4}, "lrp", nullptr, 1e-6f, nullptr,
       true},
      // A scale after a product goes into the factor that is scaled and offset already.
      {"scale into a product's factor", "float t = saturate(a.x * k0); return (1 - t * t * (3 - 2 * t) * k1).xxxx;",
       {0.75f, 0.6f}, nullptr, nullptr, 1e-5f, "mul", true},
  };
  for (const Case& c : cases) CheckAgainstGeneral(c);
}

TEST(RewritesTest, ExactValuesKeepTheirOrder) {
  // Integers, and the values a comparison reads, are computed as the source writes them.
  const char* programs[] = {
      "int i = int(a.x * 4); int j = (i + 3) * 5 + 1; return float4(j, 0, 0, 0);",
      "float t = (a.x + 0.3) * 3; return t >= 1 ? b : a;",
  };
  for (const char* body : programs) {
    const Outputs out = RunProgram(
        std::string("float4 main(float4 a : TEXCOORD0, float4 b : TEXCOORD1) : COLOR {\n") + body + "\n}\n",
        "ps_3_0", Inputs{});
    ASSERT_TRUE(out.validated) << body << "\n" << out.error;
    EXPECT_NE(out.compile.assembly.find("\nadd"), std::string::npos) << body << "\n" << out.compile.assembly;
  }
}

TEST(RewritesTest, ClampsToZeroAndOneAsSaturation) {
  // NaN: max(NaN, 0) is 0, as saturation gives; the other order keeps NaN for min to make 1.
  const Case cases[] = {
      {"clamp", "return clamp(a, k0, k1);", {0, 1}, "mov_sat", "min"},
      {"clamp of a sum", "return clamp(a * b + k1, k0, k1).wzyx;", {0, 1}, "mad_sat", "min"},
      {"clamp into a mask", "float4 r = b; r.xz = clamp(a.yx - b.w, k0, k1); return r;", {0, 1}, "_sat", "max"},
      {"min then max stays", "return max(min(a, k1), k0);", {0, 1}, "min", nullptr},
      {"other bounds stay", "return clamp(a, k0, k1);", {0, 2}, "min", nullptr},
  };
  for (const Case& c : cases) CheckAgainstGeneral(c);
}

TEST(RewritesTest, LengthsAndTheirReciprocals) {
  const Case cases[] = {
      {"one over a length", "float l = length(a.xyz); return float4(l, 1 / l, a.xy / l);", {}, "rsq", nullptr},
      {"distance and direction", "float3 d = b.xyz - a.xyz; float l = length(d); return float4(d / l, l);", {},
       "rsq", nullptr},
  };
  for (const Case& c : cases) {
    CheckAgainstGeneral(c);
    // One rcp for the length itself; the reciprocal is rsq's result.
    const Outputs out = RunCase(c, true, kRows[0]);
    const std::string& listing = out.compile.assembly;
    EXPECT_EQ(CountInstructions(listing, "rcp"), 1u) << c.name << "\n" << listing;
  }
}

TEST(RewritesTest, SumsOfTwoComponentsAsDp2add) {
  // Exact: a multiply by one rounds nothing, and the sum is taken in the same order.
  const Exact cases[] = {
      {"return (a.x + a.y - 1.0).xxxx;",
       [](const Float4& a, const Float4&) { const float r = (a[0] + a[1]) - 1.0f; return Float4{r, r, r, r}; }},
      {"return float4(a.x - a.w + b.z, b.yzw);",
       [](const Float4& a, const Float4& b) { return Float4{(a[0] - a[3]) + b[2], b[1], b[2], b[3]}; }},
      {"return float4(b.xy, 0.25 - (a.y + a.x), 1);",
       [](const Float4& a, const Float4& b) { return Float4{b[0], b[1], 0.25f - (a[1] + a[0]), 1}; }},
      {"return (dot(a.xy, b.zw) - 0.55).xxxx;",
       [](const Float4& a, const Float4& b) {
         const float r = (a[0] * b[2] + a[1] * b[3]) - 0.55f;
         return Float4{r, r, r, r};
       }},
  };
  ExpectExact(cases, [](const std::string& listing) {
    EXPECT_NE(listing.find("dp2add"), std::string::npos) << listing;
    EXPECT_EQ(listing.find("\nadd"), std::string::npos) << listing;
  });
}

TEST(RewritesTest, OutputsReadThroughASwizzleAreWrittenDirectly) {
  const Exact cases[] = {
      {"return (a * b + 1).wzyx;",
       [](const Float4& a, const Float4& b) {
         return Float4{a[3] * b[3] + 1, a[2] * b[2] + 1, a[1] * b[1] + 1, a[0] * b[0] + 1};
       }},
      {"float2 t = a.xy * b.zw; return t.yxyx;",
       [](const Float4& a, const Float4& b) {
         return Float4{a[1] * b[3], a[0] * b[2], a[1] * b[3], a[0] * b[2]};
       }},
      {"float4 r = 1; r.zw = saturate(a - b).yx; return r;",
       [](const Float4& a, const Float4& b) {
         auto sat = [](float x) { return x > 0 ? (x < 1 ? x : 1.0f) : 0.0f; };  // NaN to 0
         return Float4{1, 1, sat(a[1] - b[1]), sat(a[0] - b[0])};
       }},
  };
  ExpectExact(cases, [](const std::string& listing) {
    EXPECT_EQ(listing.find("mov oC0.xyzw, r"), std::string::npos) << listing;
    EXPECT_EQ(listing.find("mov oC0, r"), std::string::npos) << listing;
  });
}

TEST(RewritesTest, UnreadComponentsAreNotComputed) {
  const Case c = {"two of four read", "float4 t = a * b + k0; float4 u = t * t; return u.yyyy + u.w;", {0.5f},
                  ".yw,", nullptr};
  CheckAgainstGeneral(c);
}

}  // namespace
}  // namespace cg_backend_test
