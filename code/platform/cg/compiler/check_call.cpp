// Calls with overload resolution (user functions and the standard library), constructors and
// casts.
#include <algorithm>
#include <array>
#include <limits>

#include "cg/compiler/check_impl.h"
#include "cg/compiler/check_names.h"

namespace cg::compiler {

namespace {

constexpr size_t kMaxCandidateNotes = 6;

std::string ArgumentList(std::span<Expr* const> args) {
  std::string s = "(";
  for (size_t i = 0; i < args.size(); ++i) {
    if (i) s += ", ";
    s += TypeName(args[i]->type);
  }
  return s + ")";
}

std::string UserSignature(const FunctionDecl* fn) {
  std::string s = TypeName(fn->return_type) + " " + std::string(fn->name) + "(";
  for (size_t i = 0; i < fn->params.size(); ++i) {
    const VarDecl* p = fn->params[i];
    if (i) s += ", ";
    if (p->qualifiers & kQualInOut)
      s += "inout ";
    else if (p->qualifiers & kQualOut)
      s += "out ";
    s += TypeName(p->type);
  }
  return s + ")";
}

bool IsTextureIntrinsic(Intrinsic i) { return i >= Intrinsic::kTex1D; }

}  // namespace

void Checker::CheckProfileIntrinsic(const Expr* e, const Overload& overload) {
  if (options_.profile != Profile::kVs30) return;
  Intrinsic i = overload.intrinsic;
  std::string name(IntrinsicName(i));
  if (i == Intrinsic::kDdx || i == Intrinsic::kDdy || i == Intrinsic::kFwidth || i == Intrinsic::kClip) {
    Error(e->loc, "'" + name + "' is only available in pixel programs");
  } else if (IsTextureIntrinsic(i) && overload.texture_form != TextureForm::kLod) {
    std::string lod = name;
    for (const char* suffix : {"proj", "bias", "grad"})
      if (lod.size() > 4 && lod.ends_with(suffix)) lod.resize(lod.size() - std::string_view(suffix).size());
    Error(e->loc, "'" + name + "' needs screen-space derivatives, which a vertex program has not; use '" +
                      lod + "lod'");
  }
}

const Type* Checker::CheckCall(Expr* e) {
  bool bad_argument = false;
  for (Expr*& arg : e->args)
    if (CheckExpr(arg)->IsError()) bad_argument = true;
  auto user_it = functions_.find(e->name);
  std::span<const Overload> builtins = stdlib_.Find(e->name);
  if (user_it == functions_.end() && builtins.empty()) {
    std::string message;
    if (Lookup(e->name)) {
      message = "'" + std::string(e->name) + "' is not a function";
    } else {
      message = "undefined function '" + std::string(e->name) + "'";
      if (std::string_view cg = CgNameForGlsl(e->name); !cg.empty()) {
        message += "; Cg calls it '" + std::string(cg) + "'";
      } else {
        ClosestName closest(e->name);
        for (std::string_view n : stdlib_.Names()) closest.Consider(n);
        for (const auto& [n, set] : functions_) closest.Consider(n);
        if (!closest.Best().empty()) message += "; did you mean '" + std::string(closest.Best()) + "'?";
      }
    }
    Error(e->loc, std::move(message));
    return Err();
  }
  if (bad_argument) return Err();

  struct Candidate {
    FunctionDecl* fn = nullptr;
    const Overload* overload = nullptr;
    int cost = 0;
  };
  auto param_type = [](const Candidate& c, size_t i) {
    return c.fn ? c.fn->params[i]->type : c.overload->params[i];
  };
  auto is_out = [](const Candidate& c, size_t i) {
    return c.fn ? c.fn->params[i]->IsOut() : c.overload->IsOut(static_cast<int>(i));
  };
  // False when `c` cannot take the arguments, or costs more than `limit` (it could not win).
  auto cost_of = [&](Candidate& c, int limit) {
    size_t count = c.fn ? c.fn->params.size() : c.overload->param_count;
    if (e->args.size() > count) return false;
    if (e->args.size() < count) {
      if (!c.fn) return false;
      for (size_t i = e->args.size(); i < count; ++i)
        if (!c.fn->params[i]->init) return false;
    }
    c.cost = 0;
    for (size_t i = 0; i < e->args.size(); ++i) {
      const Type* from = e->args[i]->type;
      const Type* to = param_type(c, i);
      // Out arguments are written back as they are: no conversion on the way out.
      int cost = is_out(c, i) ? (from == to || to->IsError() ? 0 : kImpossible) : ConversionCost(from, to);
      // A texel offset is an integer: no float rounds into one.
      if (c.overload && c.overload->texel_offset && i + 1 == count && !from->IsIntBased()) cost = kImpossible;
      if (cost == kImpossible) return false;
      c.cost += cost;
      if (c.cost > limit) return false;
    }
    return true;
  };

  Candidate best;
  bool have_best = false;
  // Candidates as good as the best so far: whether there are any, and the first few for notes.
  std::array<Candidate, kMaxCandidateNotes> ties;
  size_t tie_count = 0;
  CallKey key{};
  bool cacheable = user_it == functions_.end() && e->args.size() <= 5;
  if (cacheable) {
    key.family = builtins.data();
    key.count = e->args.size();
    for (size_t i = 0; i < key.count; ++i) key.args[i] = e->args[i]->type;
    if (auto it = resolved_calls_.find(key); it != resolved_calls_.end()) {
      best = {nullptr, it->second, 0};
      have_best = true;
    } else if (const Overload* exact =
                   stdlib_.FindExact(builtins, std::span<const Type* const>(key.args, key.count))) {
      // Only an exact match costs nothing, and signatures are unique: ranking the family
      // would end at this one.
      best = {nullptr, exact, 0};
      have_best = true;
    }
  }
  auto consider = [&](Candidate c) {
    if (!cost_of(c, have_best ? best.cost : std::numeric_limits<int>::max())) return;
    if (!have_best || c.cost < best.cost) {
      best = c;
      have_best = true;
      tie_count = 0;
    } else if (c.cost == best.cost) {
      // A user function wins a tie with the standard library.
      if (best.fn && !c.fn) return;
      if (c.fn && !best.fn) {
        best = c;
        tie_count = 0;
        return;
      }
      if (tie_count < ties.size()) ties[tie_count] = c;
      ++tie_count;
    }
  };
  if (user_it != functions_.end())
    for (FunctionDecl* fn : user_it->second) consider({fn, nullptr, 0});
  if (!have_best || !(best.fn ? best.cost == 0 : cacheable))
    for (const Overload& o : builtins) {
      consider({nullptr, &o, 0});
      if (have_best && best.cost == 0 && !best.fn) break;  // signatures in the table are unique
    }

  auto note_for = [&](const Candidate& c) -> Note {
    if (c.fn) return {c.fn->loc, "candidate: " + UserSignature(c.fn)};
    return {SourceLocation{}, "candidate: " + OverloadSignature(*c.overload)};
  };
  if (!have_best) {
    std::vector<Note> notes;
    size_t shown = 0, total = 0;
    auto add_note = [&](Candidate c) {
      ++total;
      if (shown < kMaxCandidateNotes) {
        notes.push_back(note_for(c));
        ++shown;
      }
    };
    if (user_it != functions_.end())
      for (FunctionDecl* fn : user_it->second) add_note({fn, nullptr, 0});
    for (const Overload& o : builtins)
      if (o.param_count == e->args.size()) add_note({nullptr, &o, 0});
    if (total > shown)
      notes.push_back({SourceLocation{}, "and " + std::to_string(total - shown) + " more"});
    Error(e->loc, "no overload of '" + std::string(e->name) + "' takes " + ArgumentList(e->args),
          std::move(notes));
    return Err();
  }
  if (tie_count > 0) {
    std::vector<Note> notes{note_for(best)};
    for (size_t i = 0; i < std::min(tie_count, ties.size()); ++i)
      if (notes.size() < kMaxCandidateNotes) notes.push_back(note_for(ties[i]));
    Error(e->loc, "call of '" + std::string(e->name) + "' with " + ArgumentList(e->args) + " is ambiguous",
          std::move(notes));
    return Err();
  }
  if (cacheable) resolved_calls_.emplace(key, best.overload);

  for (size_t i = 0; i < e->args.size(); ++i) {
    if (is_out(best, i)) {
      const Expr* root = e->args[i];
      while (root->kind == ExprKind::kMember || root->kind == ExprKind::kIndex || root->kind == ExprKind::kSwizzle)
        root = root->a;
      if (root->kind != ExprKind::kName) {
        Error(e->args[i]->loc, "argument " + std::to_string(i + 1) + " of '" + std::string(e->name) +
                                   "' is an out parameter: pass a variable");
        continue;
      }
      CheckAssignable(e->args[i], "assign to");
      if (e->args[i]->kind == ExprKind::kName && e->args[i]->var) e->args[i]->var->used = true;
    } else {
      CheckAndConvert(e->args[i], param_type(best, i), "pass");
    }
  }
  if (best.fn) {
    e->function = best.fn->definition ? best.fn->definition : best.fn;
    calls_[current_function_].push_back({best.fn, e->loc});
    return best.fn->return_type;
  }
  e->builtin = best.overload;
  CheckProfileIntrinsic(e, *best.overload);
  e->constant = false;
  return best.overload->result;
}

const Type* Checker::CheckConstruct(Expr* e) {
  const Type* target = e->target ? e->target : Err();
  bool bad = false;
  bool constant = true;
  for (Expr*& arg : e->args) {
    if (CheckExpr(arg)->IsError()) bad = true;
    constant = constant && arg->constant;
  }
  if (bad || target->IsError()) return Err();
  e->constant = constant;
  if (target->IsStruct()) {
    const StructDecl* decl = target->struct_decl;
    if (e->args.size() == 1 && e->args[0]->type == target) return target;
    if (e->args.size() != decl->members.size()) {
      Error(e->loc, "struct '" + std::string(decl->name) + "' has " + std::to_string(decl->members.size()) +
                        " members, but " + std::to_string(e->args.size()) + " values are given");
      return Err();
    }
    for (size_t i = 0; i < e->args.size(); ++i)
      CheckAndConvert(e->args[i], decl->members[i]->type, "initialise");
    return target;
  }
  if (!target->IsNumeric()) {
    Error(e->loc, "cannot construct " + TypeName(target));
    return Err();
  }
  for (Expr* arg : e->args) {
    if (!arg->type->IsNumeric()) {
      Error(arg->loc, "cannot construct " + TypeName(target) + " from " + TypeName(arg->type));
      return Err();
    }
  }
  int want = target->ComponentCount();
  if (e->args.size() == 1 && e->args[0]->type->IsScalarLike()) {
    Convert(e->args[0], builtins_.Scalar(target->scalar));  // broadcast: float3(0.5)
    return target;
  }
  if (e->args.size() == 1 && e->args[0]->type->IsVector() && target->IsVector() &&
      e->args[0]->type->cols > want) {
    // float3(v4) keeps the leading components, as an assignment would.
    CheckAndConvert(e->args[0], target, "initialise");
    return target;
  }
  int given = 0;
  for (Expr* arg : e->args) given += arg->type->ComponentCount();
  if (given != want) {
    Error(e->loc, TypeName(target) + " needs " + std::to_string(want) + " components, but " +
                      std::to_string(given) + (given == 1 ? " is" : " are") + " given");
    return Err();
  }
  for (Expr*& arg : e->args) Convert(arg, builtins_.WithScalar(arg->type, target->scalar));
  return target;
}

const Type* Checker::CheckCast(Expr* e) {
  const Type* from = CheckExpr(e->a);
  const Type* to = e->target ? e->target : Err();
  if (from->IsError() || to->IsError()) return Err();
  e->constant = e->a->constant;
  if (from == to) return to;
  bool ok = false;
  if (from->IsNumeric() && to->IsNumeric()) {
    ok = from->IsScalarLike() || from->ComponentCount() == to->ComponentCount() ||
         IsNarrowing(from, to) ||
         (from->IsMatrix() && to->IsMatrix() && to->rows <= from->rows && to->cols <= from->cols);
  } else if (to->IsStruct() && from->IsNumeric() && from->IsScalarLike()) {
    // (S)0: every member from the one value; samplers cannot come from a number.
    ok = !to->ContainsSampler();
  } else if (from->IsSampler() && to->IsSampler()) {
    ok = ConversionCost(from, to) != kImpossible;
  }
  if (!ok) {
    Error(e->loc, "cannot cast " + TypeName(from) + " to " + TypeName(to));
    return Err();
  }
  return to;
}

}  // namespace cg::compiler
