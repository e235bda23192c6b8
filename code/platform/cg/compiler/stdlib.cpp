#include "cg/compiler/stdlib.h"

#include <algorithm>
#include <initializer_list>

namespace cg::compiler {

namespace {

constexpr std::string_view kIntrinsicNames[] = {
#define QUILLET_CG_INTRINSIC_NAME(e, n) n,
    QUILLET_CG_INTRINSICS(QUILLET_CG_INTRINSIC_NAME)
#undef QUILLET_CG_INTRINSIC_NAME
};

constexpr ScalarKind kFloating[] = {ScalarKind::kFloat, ScalarKind::kHalf, ScalarKind::kFixed};
constexpr ScalarKind kFloatingAndInt[] = {ScalarKind::kFloat, ScalarKind::kHalf,
                                          ScalarKind::kFixed, ScalarKind::kInt};

// Every numeric shape of one scalar kind: scalar, vectors 1-4, matrices 1x1-4x4.
std::vector<const Type*> Shapes(ScalarKind s, bool with_matrices = true) {
  const BuiltinTypes& b = BuiltinTypes::Get();
  std::vector<const Type*> out{b.Scalar(s)};
  for (int n = 1; n <= 4; ++n) out.push_back(b.Vector(s, n));
  if (with_matrices)
    for (int r = 1; r <= 4; ++r)
      for (int c = 1; c <= 4; ++c) out.push_back(b.Matrix(s, r, c));
  return out;
}

class Builder {
 public:
  explicit Builder(std::vector<Overload>& out) : out_(out) {}

  Overload& Add(Intrinsic i, const Type* result, std::initializer_list<const Type*> params,
                uint8_t out_mask = 0) {
    Overload o;
    o.intrinsic = i;
    o.result = result;
    o.out_mask = out_mask;
    for (const Type* p : params) o.params[o.param_count++] = p;
    out_.push_back(o);
    return out_.back();
  }

  // T f(T) (or boolT f(T)) for every shape of the given kinds.
  void Unary(Intrinsic i, std::span<const ScalarKind> kinds, bool bool_result = false) {
    for (ScalarKind s : kinds)
      for (const Type* t : Shapes(s))
        Add(i, bool_result ? b_.WithScalar(t, ScalarKind::kBool) : t, {t});
  }
  void Binary(Intrinsic i, std::span<const ScalarKind> kinds) {
    for (ScalarKind s : kinds)
      for (const Type* t : Shapes(s)) Add(i, t, {t, t});
  }
  void Ternary(Intrinsic i, std::span<const ScalarKind> kinds) {
    for (ScalarKind s : kinds)
      for (const Type* t : Shapes(s)) Add(i, t, {t, t, t});
  }

  const BuiltinTypes& b_ = BuiltinTypes::Get();

 private:
  std::vector<Overload>& out_;
};

void AddMath(Builder& add) {
  const BuiltinTypes& b = add.b_;
  for (Intrinsic i : {Intrinsic::kAcos, Intrinsic::kAsin, Intrinsic::kAtan, Intrinsic::kCeil,
                      Intrinsic::kCos, Intrinsic::kCosh, Intrinsic::kDdx, Intrinsic::kDdy,
                      Intrinsic::kDegrees, Intrinsic::kExp, Intrinsic::kExp2, Intrinsic::kFloor,
                      Intrinsic::kFrac, Intrinsic::kFwidth, Intrinsic::kLog, Intrinsic::kLog10,
                      Intrinsic::kLog2, Intrinsic::kRadians, Intrinsic::kRound, Intrinsic::kRsqrt,
                      Intrinsic::kSaturate, Intrinsic::kSin, Intrinsic::kSinh, Intrinsic::kSqrt,
                      Intrinsic::kTan, Intrinsic::kTanh, Intrinsic::kTrunc})
    add.Unary(i, kFloating);
  add.Unary(Intrinsic::kAbs, kFloatingAndInt);
  add.Unary(Intrinsic::kSign, kFloatingAndInt);
  for (Intrinsic i : {Intrinsic::kIsfinite, Intrinsic::kIsinf, Intrinsic::kIsnan})
    add.Unary(i, kFloating, /*bool_result=*/true);
  for (Intrinsic i : {Intrinsic::kAtan2, Intrinsic::kFmod, Intrinsic::kPow, Intrinsic::kStep,
                      Intrinsic::kLdexp})
    add.Binary(i, kFloating);
  add.Binary(Intrinsic::kMax, kFloatingAndInt);
  add.Binary(Intrinsic::kMin, kFloatingAndInt);
  add.Ternary(Intrinsic::kLerp, kFloating);
  add.Ternary(Intrinsic::kSmoothstep, kFloating);
  add.Ternary(Intrinsic::kClamp, kFloatingAndInt);
  for (ScalarKind s : kFloating) {
    for (const Type* t : Shapes(s)) {
      add.Add(Intrinsic::kFrexp, t, {t, t}, 0b10);
      add.Add(Intrinsic::kModf, t, {t, t}, 0b10);
      add.Add(Intrinsic::kSincos, b.Void(), {t, t, t}, 0b110);
    }
    for (const Type* t : Shapes(s, /*with_matrices=*/false)) add.Add(Intrinsic::kClip, b.Void(), {t});
  }
  // Reductions take any scalar kind, bool included.
  for (ScalarKind s : {ScalarKind::kBool, ScalarKind::kFloat, ScalarKind::kHalf,
                       ScalarKind::kFixed, ScalarKind::kInt})
    for (const Type* t : Shapes(s)) {
      add.Add(Intrinsic::kAll, b.Bool(), {t});
      add.Add(Intrinsic::kAny, b.Bool(), {t});
    }
}

void AddGeometry(Builder& add) {
  const BuiltinTypes& b = add.b_;
  for (ScalarKind s : kFloating) {
    const Type* scalar = b.Scalar(s);
    for (const Type* v : Shapes(s, /*with_matrices=*/false)) {
      add.Add(Intrinsic::kDot, scalar, {v, v});
      add.Add(Intrinsic::kLength, scalar, {v});
      add.Add(Intrinsic::kDistance, scalar, {v, v});
      add.Add(Intrinsic::kNormalize, v, {v});
      add.Add(Intrinsic::kReflect, v, {v, v});
      add.Add(Intrinsic::kRefract, v, {v, v, scalar});
      add.Add(Intrinsic::kFaceforward, v, {v, v, v});
    }
    add.Add(Intrinsic::kCross, b.Vector(s, 3), {b.Vector(s, 3), b.Vector(s, 3)});
    add.Add(Intrinsic::kLit, b.Vector(s, 4), {scalar, scalar, scalar});
    for (int n = 1; n <= 4; ++n) add.Add(Intrinsic::kDeterminant, scalar, {b.Matrix(s, n, n)});
    for (int r = 1; r <= 4; ++r)
      for (int c = 1; c <= 4; ++c)
        add.Add(Intrinsic::kTranspose, b.Matrix(s, c, r), {b.Matrix(s, r, c)});
  }
  for (const Type* v : Shapes(ScalarKind::kFloat, /*with_matrices=*/false))
    add.Add(Intrinsic::kNoise, b.Float(), {v});
}

void AddMul(Builder& add) {
  const BuiltinTypes& b = add.b_;
  for (ScalarKind s : kFloatingAndInt) {
    for (int r = 1; r <= 4; ++r) {
      for (int c = 1; c <= 4; ++c) {
        const Type* m = b.Matrix(s, r, c);
        add.Add(Intrinsic::kMul, b.Vector(s, r), {m, b.Vector(s, c)});  // column vector
        add.Add(Intrinsic::kMul, b.Vector(s, c), {b.Vector(s, r), m});  // row vector
        for (int k = 1; k <= 4; ++k) add.Add(Intrinsic::kMul, b.Matrix(s, r, k), {m, b.Matrix(s, c, k)});
      }
    }
  }
}

struct TextureFamily {
  SamplerKind sampler;
  int dims;         // coordinate components
  bool has_shadow;  // shadow-compare overloads
  bool has_offset;  // texel-offset overloads
  Intrinsic plain, proj, lod, bias, grad;
};

void AddTextures(Builder& add) {
  const BuiltinTypes& b = add.b_;
  const TextureFamily families[] = {
      {SamplerKind::k1D, 1, true, true, Intrinsic::kTex1D, Intrinsic::kTex1Dproj,
       Intrinsic::kTex1Dlod, Intrinsic::kTex1Dbias, Intrinsic::kTex1Dgrad},
      {SamplerKind::k2D, 2, true, true, Intrinsic::kTex2D, Intrinsic::kTex2Dproj,
       Intrinsic::kTex2Dlod, Intrinsic::kTex2Dbias, Intrinsic::kTex2Dgrad},
      {SamplerKind::k3D, 3, false, true, Intrinsic::kTex3D, Intrinsic::kTex3Dproj,
       Intrinsic::kTex3Dlod, Intrinsic::kTex3Dbias, Intrinsic::kTex3Dgrad},
      {SamplerKind::kCube, 3, true, false, Intrinsic::kTexCUBE, Intrinsic::kTexCUBEproj,
       Intrinsic::kTexCUBElod, Intrinsic::kTexCUBEbias, Intrinsic::kTexCUBEgrad},
      {SamplerKind::kRect, 2, true, true, Intrinsic::kTexRECT, Intrinsic::kTexRECTproj,
       Intrinsic::kTexRECTlod, Intrinsic::kTexRECTbias, Intrinsic::kTexRECTgrad},
  };
  const Type* result = b.Vector(ScalarKind::kFloat, 4);
  auto coords = [&](int n) { return n == 1 ? b.Float() : b.Vector(ScalarKind::kFloat, n); };
  auto offset = [&](int n) { return n == 1 ? b.Int() : b.Vector(ScalarKind::kInt, n); };
  for (const TextureFamily& f : families) {
    const Type* s = b.Sampler(f.sampler);
    const Type* c = coords(f.dims);
    const Type* c1 = coords(f.dims + 1);
    const Type* off = offset(f.dims);
    auto with = [&](Intrinsic i, TextureForm form, std::initializer_list<const Type*> params) {
      add.Add(i, result, params).texture_form = form;
      if (f.has_offset) {
        std::vector<const Type*> p(params);
        Overload& o = add.Add(i, result, {});
        for (const Type* t : p) o.params[o.param_count++] = t;
        o.params[o.param_count++] = off;
        o.texture_form = form;
        o.texel_offset = true;
      }
    };
    with(f.plain, TextureForm::kPlain, {s, c});
    with(f.plain, TextureForm::kGradient, {s, c, c, c});
    with(f.grad, TextureForm::kGradient, {s, c, c, c});
    if (f.has_shadow && f.dims < 4) {
      with(f.plain, TextureForm::kShadow, {s, c1});
      with(f.plain, TextureForm::kShadowGradient, {s, c1, c, c});
      with(f.grad, TextureForm::kShadowGradient, {s, c1, c, c});
    }
    with(f.proj, TextureForm::kProjective, {s, f.dims < 4 ? c1 : c});
    if (f.has_shadow && f.dims + 2 <= 4) with(f.proj, TextureForm::kShadowProjective, {s, coords(f.dims + 2)});
    with(f.lod, TextureForm::kLod, {s, b.Vector(ScalarKind::kFloat, 4)});
    with(f.bias, TextureForm::kBias, {s, b.Vector(ScalarKind::kFloat, 4)});
  }
}

}  // namespace

std::string_view IntrinsicName(Intrinsic intrinsic) {
  auto i = static_cast<size_t>(intrinsic);
  return i < std::size(kIntrinsicNames) ? kIntrinsicNames[i] : "?";
}

std::string OverloadSignature(const Overload& o) {
  std::string s = TypeName(o.result) + " " + std::string(IntrinsicName(o.intrinsic)) + "(";
  for (int i = 0; i < o.param_count; ++i) {
    if (i) s += ", ";
    if (o.IsOut(i)) s += "out ";
    s += TypeName(o.params[i]);
  }
  return s + ")";
}

const StandardLibrary& StandardLibrary::Get() {
  static const StandardLibrary* library = new StandardLibrary();
  return *library;
}

StandardLibrary::StandardLibrary() {
  overloads_.reserve(8192);
  Builder add(overloads_);
  AddMath(add);
  AddGeometry(add);
  AddMul(add);
  AddTextures(add);
  std::stable_sort(overloads_.begin(), overloads_.end(), [](const Overload& a, const Overload& b) {
    return a.intrinsic < b.intrinsic;
  });
  overloads_.shrink_to_fit();
  ranges_.assign(static_cast<size_t>(Intrinsic::kCount), {0, 0});
  for (size_t i = 0; i < overloads_.size();) {
    size_t j = i;
    while (j < overloads_.size() && overloads_[j].intrinsic == overloads_[i].intrinsic) ++j;
    ranges_[static_cast<size_t>(overloads_[i].intrinsic)] = {i, j};
    i = j;
  }
  for (size_t i = 0; i < static_cast<size_t>(Intrinsic::kCount); ++i) {
    std::string_view name = kIntrinsicNames[i];
    if (!by_name_.Find(name)) by_name_.Set(name, static_cast<Intrinsic>(i));
  }
  // Every signature once, the first of its family in table order when two are alike.
  size_t slots = 16;
  while (slots < overloads_.size() * 2) slots *= 2;
  by_signature_.assign(slots, 0);
  const size_t mask = slots - 1;
  for (size_t i = 0; i < overloads_.size(); ++i) {
    const Overload& o = overloads_[i];
    for (size_t at = SignatureHash(o.intrinsic, o.Params()) & mask;; at = (at + 1) & mask) {
      const uint32_t slot = by_signature_[at];
      if (slot == 0) {
        by_signature_[at] = static_cast<uint32_t>(i + 1);
        break;
      }
      const Overload& other = overloads_[slot - 1];
      if (other.intrinsic == o.intrinsic && std::ranges::equal(other.Params(), o.Params())) break;
    }
  }
}

size_t StandardLibrary::SignatureHash(Intrinsic intrinsic, std::span<const Type* const> params) {
  uint64_t h = 1469598103934665603ull ^ static_cast<uint64_t>(intrinsic) ^ (params.size() << 16);
  for (const Type* t : params) h = (h ^ reinterpret_cast<uintptr_t>(t)) * 1099511628211ull;
  return static_cast<size_t>(h ^ (h >> 29));
}

const Overload* StandardLibrary::FindExact(std::span<const Overload> family,
                                           std::span<const Type* const> args) const {
  if (family.empty() || args.size() > std::size(family[0].params)) return nullptr;
  const Intrinsic intrinsic = family[0].intrinsic;
  const size_t mask = by_signature_.size() - 1;
  for (size_t at = SignatureHash(intrinsic, args) & mask;; at = (at + 1) & mask) {
    const uint32_t slot = by_signature_[at];
    if (slot == 0) return nullptr;
    const Overload& o = overloads_[slot - 1];
    if (o.intrinsic == intrinsic && std::ranges::equal(o.Params(), args)) return &o;
  }
}

std::span<const Overload> StandardLibrary::Find(std::string_view name) const {
  const Intrinsic* intrinsic = by_name_.Find(name);
  if (!intrinsic) return {};
  auto [begin, end] = ranges_[static_cast<size_t>(*intrinsic)];
  return std::span<const Overload>(overloads_).subspan(begin, end - begin);
}

std::vector<std::string_view> StandardLibrary::Names() const {
  return std::vector<std::string_view>(std::begin(kIntrinsicNames), std::end(kIntrinsicNames));
}

}  // namespace cg::compiler
