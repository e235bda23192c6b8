// The Cg standard library: every function's overloads as concrete signatures.
//
// Contract: StandardLibrary::Get() builds the table once per process (thread-safe, never
// freed); Find gives every overload of a name, for the checker's overload resolution. Each
// Overload names its Intrinsic, which is what code generation switches on; the argument types
// of a resolved call match `params` exactly (the checker converts them), so a texture
// function's form (projective, lod, bias, gradients, shadow compare, texel offset) follows from
// its intrinsic and parameter count. Generic functions are listed for every shape (scalar,
// vectors 1-4, matrices) of the floating scalar kinds float, half and fixed, and of int where Cg
// allows it (abs, min, max, clamp, sign).
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "cg/compiler/types.h"

namespace cg::compiler {

#define QUILLET_CG_INTRINSICS(X)                                                              \
  X(kAbs, "abs") X(kAcos, "acos") X(kAll, "all") X(kAny, "any") X(kAsin, "asin")             \
  X(kAtan, "atan") X(kAtan2, "atan2") X(kCeil, "ceil") X(kClamp, "clamp") X(kClip, "clip")    \
  X(kCos, "cos")                                                                              \
  X(kCosh, "cosh") X(kCross, "cross") X(kDdx, "ddx") X(kDdy, "ddy") X(kDegrees, "degrees")    \
  X(kDeterminant, "determinant") X(kDistance, "distance") X(kDot, "dot") X(kExp, "exp")       \
  X(kExp2, "exp2") X(kFaceforward, "faceforward") X(kFloor, "floor") X(kFmod, "fmod")         \
  X(kFrac, "frac") X(kFrexp, "frexp") X(kFwidth, "fwidth") X(kIsfinite, "isfinite")           \
  X(kIsinf, "isinf") X(kIsnan, "isnan") X(kLdexp, "ldexp") X(kLength, "length")               \
  X(kLerp, "lerp") X(kLit, "lit") X(kLog, "log") X(kLog10, "log10") X(kLog2, "log2")          \
  X(kMax, "max") X(kMin, "min") X(kModf, "modf") X(kMul, "mul") X(kNoise, "noise")            \
  X(kNormalize, "normalize") X(kPow, "pow") X(kRadians, "radians") X(kReflect, "reflect")     \
  X(kRefract, "refract") X(kRound, "round") X(kRsqrt, "rsqrt") X(kSaturate, "saturate")       \
  X(kSign, "sign") X(kSin, "sin") X(kSincos, "sincos") X(kSinh, "sinh")                       \
  X(kSmoothstep, "smoothstep") X(kSqrt, "sqrt") X(kStep, "step") X(kTan, "tan")               \
  X(kTanh, "tanh") X(kTranspose, "transpose") X(kTrunc, "trunc")                              \
  X(kTex1D, "tex1D") X(kTex1Dproj, "tex1Dproj") X(kTex1Dlod, "tex1Dlod")                      \
  X(kTex1Dbias, "tex1Dbias") X(kTex1Dgrad, "tex1Dgrad")                                       \
  X(kTex2D, "tex2D") X(kTex2Dproj, "tex2Dproj") X(kTex2Dlod, "tex2Dlod")                      \
  X(kTex2Dbias, "tex2Dbias") X(kTex2Dgrad, "tex2Dgrad")                                       \
  X(kTex3D, "tex3D") X(kTex3Dproj, "tex3Dproj") X(kTex3Dlod, "tex3Dlod")                      \
  X(kTex3Dbias, "tex3Dbias") X(kTex3Dgrad, "tex3Dgrad")                                       \
  X(kTexCUBE, "texCUBE") X(kTexCUBEproj, "texCUBEproj") X(kTexCUBElod, "texCUBElod")          \
  X(kTexCUBEbias, "texCUBEbias") X(kTexCUBEgrad, "texCUBEgrad")                               \
  X(kTexRECT, "texRECT") X(kTexRECTproj, "texRECTproj") X(kTexRECTlod, "texRECTlod")          \
  X(kTexRECTbias, "texRECTbias") X(kTexRECTgrad, "texRECTgrad")

enum class Intrinsic : uint16_t {
#define QUILLET_CG_INTRINSIC_ENUM(e, n) e,
  QUILLET_CG_INTRINSICS(QUILLET_CG_INTRINSIC_ENUM)
#undef QUILLET_CG_INTRINSIC_ENUM
      kCount
};

std::string_view IntrinsicName(Intrinsic intrinsic);

// How a texture overload reads its arguments after the sampler.
enum class TextureForm : uint8_t {
  kNone,         // not a texture function
  kPlain,        // coordinates
  kShadow,       // coordinates with the compare value as one more component
  kGradient,     // coordinates, ddx, ddy
  kShadowGradient,
  kProjective,   // coordinates with q (and with the compare value before q when shadow)
  kShadowProjective,
  kLod,          // float4: coordinates, lod in w
  kBias,         // float4: coordinates, bias in w
};

struct Overload {
  Intrinsic intrinsic = Intrinsic::kAbs;
  TextureForm texture_form = TextureForm::kNone;
  bool texel_offset = false;  // the last parameter is an integer texel offset
  uint8_t param_count = 0;
  uint8_t out_mask = 0;       // bit i set: parameter i is an out parameter
  const Type* result = nullptr;
  const Type* params[5] = {};

  std::span<const Type* const> Params() const { return {params, param_count}; }
  bool IsOut(int i) const { return (out_mask >> i) & 1; }
};

// "float4 tex2D(sampler2D, float2)"
std::string OverloadSignature(const Overload& overload);

class StandardLibrary {
 public:
  static const StandardLibrary& Get();

  std::span<const Overload> Find(std::string_view name) const;
  // The overload of `family` (a span Find gave) whose parameters are exactly `args`, or null:
  // the call any overload resolution picks when there is one, found without ranking them all.
  const Overload* FindExact(std::span<const Overload> family,
                            std::span<const Type* const> args) const;
  size_t OverloadCount() const { return overloads_.size(); }
  // Every function name, in table order (for tests and name suggestions).
  std::vector<std::string_view> Names() const;

 private:
  StandardLibrary();
  std::vector<Overload> overloads_;  // grouped by intrinsic, in enum order
  std::vector<std::pair<size_t, size_t>> ranges_;  // per intrinsic: [begin, end)
  NameTable<Intrinsic> by_name_;
  // Open-addressed over a power of two: overload index + 1 by intrinsic and parameter types.
  static size_t SignatureHash(Intrinsic intrinsic, std::span<const Type* const> params);
  std::vector<uint32_t> by_signature_;
};

}  // namespace cg::compiler
