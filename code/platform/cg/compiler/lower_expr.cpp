// Lowering of expressions: every expression to the slots of its value.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <optional>

#include "cg/compiler/lower_impl.h"

namespace cg::compiler {

namespace {

// The element a known index names (its whole part), if any: NaN and infinities name none.
std::optional<int> KnownElement(float index, int count) {
  if (!(index > -1.0f && index < static_cast<float>(count))) return std::nullopt;
  return static_cast<int>(index);
}

std::string IndexText(float index) {
  if (std::isnan(index)) return "NaN";
  if (std::isfinite(index) && std::fabs(index) < 1e9f) return std::to_string(static_cast<int>(index));
  char text[32];
  std::snprintf(text, sizeof text, "%g", index);
  return text;
}

int MemberOffset(const Type* type, int index) {
  int offset = 0;
  const auto members = type->struct_decl->members;
  for (int i = 0; i < index && i < static_cast<int>(members.size()); ++i)
    offset += SlotCount(members[i]->type);
  return offset;
}

// Slot positions of a swizzle of a value of type `type`.
ir::InlineVector<uint32_t, 8> SwizzleSlots(const Expr* e, const Type* type) {
  ir::InlineVector<uint32_t, 8> out;
  for (int i = 0; i < e->component_count; ++i) {
    const int c = e->components[i];
    if (type->IsMatrix()) out.push_back(static_cast<uint32_t>((c / 4) * type->cols + c % 4));
    else if (type->IsScalarLike()) out.push_back(0);
    else out.push_back(static_cast<uint32_t>(c));
  }
  return out;
}

// Element type and element slot count of an indexable type.
int ElementSlots(const Type* type, int* count) {
  if (type->IsArray()) {
    *count = type->array_size;
    return SlotCount(type->element);
  }
  if (type->IsMatrix()) {
    *count = type->rows;
    return type->cols;
  }
  *count = type->cols;
  return 1;
}

}  // namespace

Value Lowerer::Expr_(const Expr* e) {
  Value v = ExprOf(e);
  if (e->type && (e->type->IsIntBased() || e->type->IsBoolBased())) MarkExact(v);
  return v;
}

void Lowerer::MarkExact(const Value& v) {
  for (const Slot& s : v)
    if (s.kind == ir::OperandKind::kValue) b_.program().values[s.index].exact = true;
}

Value Lowerer::ExprOf(const Expr* e) {
  if (failed_ && sink_.ErrorCount() >= 8) return Value(SlotCount(e->type), Slot::Lit(0));
  b_.SetLocation(e->loc.file, e->loc.line, e->loc.column);
  switch (e->kind) {
    case ExprKind::kIntLiteral: return Lit(static_cast<float>(e->int_value));
    case ExprKind::kFloatLiteral: return Lit(static_cast<float>(e->float_value));
    case ExprKind::kBoolLiteral: return Lit(e->bool_value ? 1.0f : 0.0f);
    case ExprKind::kName: return e->var ? Env(e->var, e->var->type) : Lit(0);
    case ExprKind::kUnary: return Unary(e);
    case ExprKind::kBinary: return Binary(e);
    case ExprKind::kAssign: return Assign(e);
    case ExprKind::kConditional: return Conditional(e);
    case ExprKind::kComma:
      Expr_(e->a);
      return Expr_(e->b);
    case ExprKind::kCall:
      if (e->builtin) return Intrinsic_(e);
      return CallUser(e);
    case ExprKind::kConstruct: {
      Value out;
      for (const Expr* arg : e->args) {
        Value v = Expr_(arg);
        out.insert(out.end(), v.begin(), v.end());
      }
      const int want = SlotCount(e->type);
      if (out.size() == 1 && want > 1) out.assign(static_cast<size_t>(want), out[0]);
      out.resize(static_cast<size_t>(want), Slot::Lit(0));
      return out;
    }
    case ExprKind::kInitList: {
      Value out;
      for (const Expr* arg : e->args) {
        Value v = Expr_(arg);
        out.insert(out.end(), v.begin(), v.end());
      }
      // A list for a numeric variable may come without a type; the declaration converts it.
      if (e->type == nullptr) return out;
      const int want = SlotCount(e->type);
      if (out.size() == 1 && want > 1) out.assign(static_cast<size_t>(want), out[0]);
      out.resize(static_cast<size_t>(want), Slot::Lit(0));
      return out;
    }
    case ExprKind::kCast:
    case ExprKind::kConvert: return Convert(Expr_(e->a), e->a->type, e->type);
    case ExprKind::kMember: {
      Value base = Expr_(e->a);
      const int offset = MemberOffset(e->a->type, e->member_index);
      const int n = SlotCount(e->type);
      if (offset + n > static_cast<int>(base.size())) return Value(n, Slot::Lit(0));
      return Value(base.begin() + offset, base.begin() + offset + n);
    }
    case ExprKind::kSwizzle: {
      Value base = Expr_(e->a);
      Value out;
      for (uint32_t at : SwizzleSlots(e, e->a->type))
        out.push_back(at < base.size() ? base[at] : Slot::Lit(0));
      return out;
    }
    case ExprKind::kIndex: return Index(e);
  }
  return Lit(0);
}

Value Lowerer::Convert(const Value& v, const Type* from, const Type* to) {
  if (from == to || to == nullptr || from == nullptr) return v;
  const int want = SlotCount(to);
  if (to->IsStruct() || to->IsArray()) {
    if (static_cast<int>(v.size()) == want) return v;
    return Value(static_cast<size_t>(want), v.empty() ? Slot::Lit(0) : v[0]);
  }
  if (!to->IsNumeric() || !from->IsNumeric()) return v;
  Value out;
  if (from->ComponentCount() == 1) {
    out.assign(static_cast<size_t>(want), v.empty() ? Slot::Lit(0) : v[0]);
  } else if (from->IsMatrix() && to->IsMatrix() && from->ComponentCount() != want) {
    for (int r = 0; r < to->rows; ++r)
      for (int c = 0; c < to->cols; ++c)
        out.push_back(v[static_cast<size_t>(r * from->cols + c)]);
  } else {
    out.assign(v.begin(), v.begin() + std::min<size_t>(v.size(), static_cast<size_t>(want)));
    out.resize(static_cast<size_t>(want), Slot::Lit(0));
  }
  if (to->scalar == ScalarKind::kBool && from->scalar != ScalarKind::kBool) return ToBool(out);
  if (to->scalar == ScalarKind::kInt && from->scalar >= ScalarKind::kFixed) return Trunc(out);
  return out;
}

Value Lowerer::Binary(const Expr* e) {
  const Op op = e->op;
  if (IsBitwise(op)) {
    Error(e->loc, "the operator '" + std::string(OpSpelling(op)) + "' needs integer registers, which the " +
                      std::string(ProfileName(checked_.profile)) + " profile does not have");
    return Value(SlotCount(e->type), Slot::Lit(0));
  }
  Value a = Expr_(e->a);
  Value b = Expr_(e->b);
  const bool integer = e->a->type && e->a->type->IsIntBased();
  switch (op) {
    case Op::kAdd: return Add(a, b);
    case Op::kSub: return Sub(a, b);
    case Op::kMul: return MulC(a, b);
    case Op::kDiv:
      if (integer) return Trunc(MulC(Div(a, b), Lit(1.000001f)));
      return Div(a, b);
    case Op::kMod: {
      if (integer) return Sub(a, MulC(b, Trunc(MulC(Div(a, b), Lit(1.000001f)))));
      // fmod: the remainder takes the sign of a.
      Value q = Div(a, b);
      Value whole = Frc(Abs(q));
      Value f = MulC(whole, Abs(b));
      return SelectGe(q, f, Neg(f));
    }
    case Op::kLess: return Less(a, b);
    case Op::kGreater: return Less(b, a);
    case Op::kLessEqual: return GreaterEq(b, a);
    case Op::kGreaterEqual: return GreaterEq(a, b);
    case Op::kEqual: return Equal(a, b);
    case Op::kNotEqual: return NotEqual(a, b);
    case Op::kLogicalAnd: return MulC(a, b);
    case Op::kLogicalOr: return Max(a, b);
    default: break;
  }
  Error(e->loc, "the operator '" + std::string(OpSpelling(op)) + "' cannot be compiled here");
  return a;
}

Value Lowerer::Unary(const Expr* e) {
  switch (e->op) {
    case Op::kNegate: return Neg(Expr_(e->a));
    case Op::kPlus: return Expr_(e->a);
    case Op::kNot: return Not(Expr_(e->a));
    case Op::kBitNot:
      Error(e->loc, "the operator '~' needs integer registers, which the " +
                        std::string(ProfileName(checked_.profile)) + " profile does not have");
      return Expr_(e->a);
    case Op::kPreIncrement: case Op::kPreDecrement: case Op::kPostIncrement:
    case Op::kPostDecrement: {
      LValue lv = LowerLValue(e->a);
      Value old = ReadLValue(lv);
      const bool up = e->op == Op::kPreIncrement || e->op == Op::kPostIncrement;
      Value now = Add(old, Lit(up ? 1.0f : -1.0f));
      Store(lv, now);
      return (e->op == Op::kPreIncrement || e->op == Op::kPreDecrement) ? now : old;
    }
    default: break;
  }
  return Expr_(e->a);
}

Value Lowerer::Assign(const Expr* e) {
  LValue lv = LowerLValue(e->a);
  Value v;
  if (e->op == Op::kNone) {
    v = Expr_(e->b);
  } else {
    // a op= b: the operator on a's current value, as a Binary node would compute it.
    Value old = ReadLValue(lv);
    Value rhs = Expr_(e->b);
    const bool integer = e->a->type && e->a->type->IsIntBased();
    switch (e->op) {
      case Op::kAdd: v = Add(old, rhs); break;
      case Op::kSub: v = Sub(old, rhs); break;
      case Op::kMul: v = MulC(old, rhs); break;
      case Op::kDiv:
        v = integer ? Trunc(MulC(Div(old, rhs), Lit(1.000001f))) : Div(old, rhs);
        break;
      case Op::kMod: {
        Value q = Div(old, rhs);
        if (integer) {
          v = Sub(old, MulC(rhs, Trunc(MulC(q, Lit(1.000001f)))));
        } else {
          Value whole = Frc(Abs(q));
          Value f = MulC(whole, Abs(rhs));
          v = SelectGe(q, f, Neg(f));
        }
        break;
      }
      default:
        Error(e->loc, "the operator '" + std::string(OpSpelling(e->op)) +
                          "=' needs integer registers, which the " +
                          std::string(ProfileName(checked_.profile)) + " profile does not have");
        v = old;
        break;
    }
  }
  if (v.size() == 1 && lv.type && SlotCount(lv.type) > 1)
    v.assign(static_cast<size_t>(SlotCount(lv.type)), v[0]);
  Store(lv, v);
  return v;
}

Value Lowerer::Conditional(const Expr* e) {
  Value c = Expr_(e->a);
  if (c.size() == 1 && c[0].IsLit()) return c[0].value != 0 ? Expr_(e->b) : Expr_(e->c);
  Value t = Expr_(e->b);
  Value f = Expr_(e->c);
  return Select(c, t, f);
}

Value Lowerer::Index(const Expr* e) {
  Value base = Expr_(e->a);
  Value index = Expr_(e->b);
  int count = 0;
  const int per = ElementSlots(e->a->type, &count);
  auto element = [&](int k) {
    const size_t from = static_cast<size_t>(k * per);
    if (from + per > base.size()) return Value(static_cast<size_t>(per), Slot::Lit(0));
    return Value(base.begin() + from, base.begin() + from + per);
  };
  if (index[0].IsLit()) {
    const std::optional<int> k = KnownElement(index[0].value, count);
    if (!k) {
      Error(e->b->loc, "index " + IndexText(index[0].value) + " is outside " + TypeName(e->a->type));
      return Value(static_cast<size_t>(per), Slot::Lit(0));
    }
    return element(*k);
  }
  // Known only at run time. A uniform array in a vertex program is read through the address
  // register when its elements lie at a fixed stride.
  if (!b_.program().pixel && e->a->type->IsArray() && count > 1 && per > 0 && !base.empty() &&
      base.size() == static_cast<size_t>(count * per)) {
    bool affine = true;
    const int stride = base[static_cast<size_t>(per)].offset - base[0].offset;
    for (size_t k = 0; k < base.size() && affine; ++k) {
      const Slot& x = base[k];
      const Slot& first = base[k % per];
      affine = x.kind == ir::OperandKind::kUniform && !x.neg && x.address == ir::kNoValue &&
               x.index == base[0].index && x.comp == first.comp &&
               x.offset == first.offset + static_cast<int>(k / per) * stride;
    }
    if (affine && stride > 0) {
      Value offset = MulC({index[0]}, Lit(static_cast<float>(stride)));
      MarkExact(offset);
      if (offset[0].kind != ir::OperandKind::kValue || offset[0].neg) offset = {b_.Gather(Vec::Splat(offset[0], 1))[0]};
      Value out = element(0);
      for (Slot& x : out) {
        x.address = offset[0].index;
        x.address_comp = offset[0].comp;
      }
      return out;
    }
  }
  // Otherwise choose among the elements.
  Value out = element(0);
  for (int k = 1; k < count; ++k) out = Select(Equal(index, Lit(static_cast<float>(k))), element(k), out);
  return out;
}

LValue Lowerer::LowerLValue(const Expr* e) {
  switch (e->kind) {
    case ExprKind::kName: {
      LValue lv;
      lv.root = e->var;
      lv.type = e->type;
      Value& v = Env(e->var, e->var ? e->var->type : e->type);
      LValue::Alternative alt;
      for (uint32_t i = 0; i < v.size(); ++i) alt.slots.push_back(i);
      lv.alternatives.push_back(std::move(alt));
      return lv;
    }
    case ExprKind::kConvert:
    case ExprKind::kCast: return LowerLValue(e->a);
    case ExprKind::kMember: {
      LValue lv = LowerLValue(e->a);
      const int offset = MemberOffset(e->a->type, e->member_index);
      const int n = SlotCount(e->type);
      for (auto& alt : lv.alternatives) {
        ir::InlineVector<uint32_t, 8> slots;
        for (int i = 0; i < n && offset + i < static_cast<int>(alt.slots.size()); ++i)
          slots.push_back(alt.slots[offset + i]);
        alt.slots = std::move(slots);
      }
      lv.type = e->type;
      return lv;
    }
    case ExprKind::kSwizzle: {
      LValue lv = LowerLValue(e->a);
      const ir::InlineVector<uint32_t, 8> pick = SwizzleSlots(e, e->a->type);
      for (auto& alt : lv.alternatives) {
        ir::InlineVector<uint32_t, 8> slots;
        for (uint32_t at : pick)
          if (at < alt.slots.size()) slots.push_back(alt.slots[at]);
        alt.slots = std::move(slots);
      }
      lv.type = e->type;
      return lv;
    }
    case ExprKind::kIndex: {
      LValue lv = LowerLValue(e->a);
      Value index = Expr_(e->b);
      int count = 0;
      const int per = ElementSlots(e->a->type, &count);
      std::vector<LValue::Alternative> next;
      for (auto& alt : lv.alternatives) {
        auto sub = [&](int k) {
          ir::InlineVector<uint32_t, 8> slots;
          for (int i = 0; i < per && k * per + i < static_cast<int>(alt.slots.size()); ++i)
            slots.push_back(alt.slots[k * per + i]);
          return slots;
        };
        if (index[0].IsLit()) {
          const std::optional<int> k = KnownElement(index[0].value, count);
          if (!k) {
            Error(e->b->loc, "index " + IndexText(index[0].value) + " is outside " + TypeName(e->a->type));
            return lv;
          }
          next.push_back({sub(*k), alt.guard});
        } else {
          for (int k = 0; k < count; ++k) {
            Value g = MulC({alt.guard}, Equal(index, Lit(static_cast<float>(k))));
            next.push_back({sub(k), g[0]});
          }
        }
      }
      lv.alternatives = std::move(next);
      lv.type = e->type;
      return lv;
    }
    default:
      Error(e->loc, "this expression cannot be assigned to");
      return LValue{};
  }
}

Value Lowerer::ReadLValue(const LValue& lv) {
  if (lv.alternatives.empty()) return Value(lv.type ? SlotCount(lv.type) : 1, Slot::Lit(0));
  const Value& root = Env(lv.root, nullptr);
  auto read = [&](const LValue::Alternative& alt) {
    Value v;
    for (uint32_t at : alt.slots) v.push_back(at < root.size() ? root[at] : Slot::Lit(0));
    return v;
  };
  Value out = read(lv.alternatives[0]);
  for (size_t i = 1; i < lv.alternatives.size(); ++i)
    out = Select({lv.alternatives[i].guard}, read(lv.alternatives[i]), out);
  return out;
}

void Lowerer::Store(const LValue& lv, const Value& v) {
  if (lv.root == nullptr) return;
  const Slot active = Active();
  if (active.IsLit(0)) return;
  for (const auto& alt : lv.alternatives) {
    Value g = MulC({active}, {alt.guard});
    if (g[0].IsLit(0)) continue;
    Value& root = Env(lv.root, nullptr);
    Value old;
    for (uint32_t at : alt.slots) old.push_back(at < root.size() ? root[at] : Slot::Lit(0));
    Value src = v;
    if (src.size() == 1 && old.size() > 1) src.assign(old.size(), src[0]);
    src.resize(old.size(), Slot::Lit(0));
    Value now = g[0].IsLit(1) ? src : Select(g, src, old);
    Value& target = Env(lv.root, nullptr);
    for (size_t i = 0; i < alt.slots.size(); ++i)
      if (alt.slots[i] < target.size()) target[alt.slots[i]] = now[i];
  }
}

Value Lowerer::CallUser(const Expr* e) {
  const FunctionDecl* fn = e->function ? e->function->definition : nullptr;
  if (fn == nullptr || fn->body == nullptr) {
    Error(e->loc, "the function '" + std::string(e->name) + "' has no body");
    return Value(SlotCount(e->type), Slot::Lit(0));
  }
  if (++depth_ > 64) {
    Error(e->loc, "calls nest too deeply");
    --depth_;
    return Value(SlotCount(e->type), Slot::Lit(0));
  }
  std::vector<Value> values(fn->params.size());
  // Where out arguments go, made only for a function that has them.
  std::vector<LValue> outs;
  if (std::any_of(fn->params.begin(), fn->params.end(), [](const VarDecl* p) { return p->IsOut(); }))
    outs.resize(fn->params.size());
  for (size_t i = 0; i < fn->params.size() && i < e->args.size(); ++i) {
    const VarDecl* param = fn->params[i];
    if (param->IsOut()) outs[i] = LowerLValue(e->args[i]);
    values[i] = param->IsIn() ? Expr_(e->args[i]) : Value(SlotCount(param->type), Slot::Lit(0));
  }
  FrameState frame;
  frame.function = fn;
  conds_.push_back(Active());
  frame.cond_base = conds_.size() - 1;
  frames_.push_back(&frame);
  env_[&frame.returned_key] = Lit(0);
  env_[&frame.retval_key] = Value(SlotCount(fn->return_type), Slot::Lit(0));
  for (size_t i = 0; i < fn->params.size(); ++i) env_[fn->params[i]] = std::move(values[i]);
  Stmt_(fn->body);
  Value result = std::move(env_[&frame.retval_key]);
  frames_.pop_back();
  conds_.pop_back();
  for (size_t i = 0; i < fn->params.size(); ++i) {
    const VarDecl* param = fn->params[i];
    if (!param->IsOut() || i >= e->args.size()) continue;
    Value v = Env(param, param->type);
    Store(outs[i], Convert(v, param->type, outs[i].type));
  }
  env_.erase(&frame.returned_key);
  env_.erase(&frame.retval_key);
  --depth_;
  return result;
}

}  // namespace cg::compiler
