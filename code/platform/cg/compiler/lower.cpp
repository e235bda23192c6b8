#include "cg/compiler/lower.h"

#include <algorithm>

#include "cg/compiler/lower_impl.h"

namespace cg::compiler {

int SlotCount(const Type* type) {
  if (type == nullptr) return 0;
  switch (type->kind) {
    case TypeKind::kScalar: case TypeKind::kVector: case TypeKind::kMatrix:
      return type->ComponentCount();
    case TypeKind::kSampler: return 1;
    case TypeKind::kArray: return type->array_size * SlotCount(type->element);
    case TypeKind::kStruct: {
      int n = 0;
      for (const VarDecl* m : type->struct_decl->members) n += SlotCount(m->type);
      return n;
    }
    default: return 0;
  }
}

namespace {

// The slot offset and type that a path from a root reaches.
int PathOffset(const Type* type, const std::vector<PathStep>& path, const Type** leaf) {
  int offset = 0;
  for (const PathStep& step : path) {
    if (type->IsArray()) {
      type = type->element;
      offset += step.value * SlotCount(type);
    } else if (type->IsStruct()) {
      const auto members = type->struct_decl->members;
      for (int i = 0; i < step.value && i < static_cast<int>(members.size()); ++i)
        offset += SlotCount(members[i]->type);
      type = members[std::min<size_t>(step.value, members.size() - 1)]->type;
    }
  }
  *leaf = type;
  return offset;
}

// The element type of a (possibly nested) array of numbers or samplers.
const Type* Innermost(const Type* type) {
  while (type->IsArray()) type = type->element;
  return type;
}

}  // namespace

Lowerer::Lowerer(const CheckResult& checked, const LowerOptions& options, ir::IrProgram& out,
                 DiagnosticSink& sink)
    : checked_(checked), entry_(checked.entry), options_(options), sink_(sink), b_(out) {
  out.pixel = checked.profile == Profile::kPs30;
  // Calls nest a few deep in usual programs.
  frames_.reserve(8);
  conds_.reserve(16);
}

void Lowerer::Error(SourceLocation loc, std::string message) {
  if (!failed_ || sink_.ErrorCount() < 8) sink_.Error(loc, std::move(message));
  failed_ = true;
}

Value& Lowerer::Env(const void* key, const Type* type) {
  auto it = env_.find(key);
  if (it != env_.end()) return it->second;
  return env_[key] = Value(type ? SlotCount(type) : 1, Slot::Lit(0));
}

Value Lowerer::Map(IrOp op, std::initializer_list<const Value*> sources, size_t n, bool sat) {
  Value out;
  out.reserve(n);
  for (size_t k = 0; k < n; k += 4) {
    const int w = static_cast<int>(std::min<size_t>(4, n - k));
    Vec v[3];
    int count = 0;
    for (const Value* src : sources) {
      Vec& x = v[count++];
      x = Vec(w);
      const size_t size = src->size();
      if (size >= k + w) {
        // The usual case: the source has these components.
        for (int i = 0; i < w; ++i) x[i] = (*src)[k + i];
      } else {
        // Shorter sources repeat their last slot (a scalar every time); an empty one reads 0.
        for (int i = 0; i < w; ++i)
          x[i] = size == 0 ? Slot::Lit(0) : (*src)[size == 1 ? 0 : std::min(k + i, size - 1)];
      }
    }
    const Vec* ptrs[3] = {&v[0], &v[1], &v[2]};
    Vec r = b_.Op(op, w, ptrs, count, sat);
    for (int i = 0; i < r.n; ++i) out.push_back(r[i]);
  }
  return out;
}

Value Lowerer::Scalar(IrOp op, const Value& a, const Value* b) {
  Value out;
  const size_t n = b ? Len(a, *b) : a.size();
  out.reserve(n);
  for (size_t i = 0; i < n; ++i) {
    Vec x(1);
    x[0] = a[std::min(i, a.size() - 1)];
    Vec r;
    if (b) {
      Vec y(1);
      y[0] = (*b)[std::min(i, b->size() - 1)];
      r = b_.Op(op, 1, {x, y});
    } else {
      r = b_.Op(op, 1, {x});
    }
    out.push_back(r[0]);
  }
  return out;
}

Value Lowerer::Neg(const Value& a) {
  Value out = a;
  for (Slot& s : out) s = s.Negated();
  return out;
}

Value Lowerer::Sub(const Value& a, const Value& b) { return Add(a, Neg(b)); }

Value Lowerer::Trunc(const Value& a) {
  Value down = Floor(a);
  Value up = Neg(Floor(Neg(a)));
  return SelectGe(a, down, up);
}

Value Lowerer::SelectGe(const Value& c, const Value& a, const Value& b) {
  const size_t n = std::max(c.size(), Len(a, b));
  if (b_.program().pixel) return Map(IrOp::kCmp, {&c, &a, &b}, n);
  // Vertex programs have no cmp: a 0/1 weight, then a blend.
  Value zero = Lit(0);
  Value t = Map(IrOp::kSge, {&c, &zero}, c.size());
  return Map(IrOp::kLrp, {&t, &a, &b}, n);
}

Value Lowerer::Select(const Value& cond, const Value& a, const Value& b) {
  for (size_t i = 0; i < a.size() && i < b.size(); ++i) {
    if ((a[i].kind == ir::OperandKind::kSampler || b[i].kind == ir::OperandKind::kSampler) &&
        !a[i].SameAs(b[i]) && !(cond.size() == 1 && cond[0].IsLit())) {
      Error(SourceLocation{}, "a sampler cannot be chosen by a condition known only at run time");
      return a;
    }
  }
  if (cond.size() == 1 && cond[0].IsLit()) return cond[0].value != 0 ? a : b;
  Value out = a;
  // Only the slots that differ need a selection.
  Value nc = Neg(cond);
  Value pa, pb, pc;
  std::vector<size_t> where;
  for (size_t i = 0; i < a.size(); ++i) {
    if (a[i].SameAs(b[i]) || a[i].kind == ir::OperandKind::kSampler) continue;
    where.push_back(i);
    pa.push_back(a[i]);
    pb.push_back(b[i]);
    pc.push_back(nc[std::min(i, nc.size() - 1)]);
  }
  if (where.empty()) return out;
  Value r;
  if (b_.program().pixel) {
    r = Map(IrOp::kCmp, {&pc, &pb, &pa}, pa.size());
  } else {
    Value t = Neg(pc);
    r = Map(IrOp::kLrp, {&t, &pa, &pb}, pa.size());
  }
  for (size_t k = 0; k < where.size(); ++k) out[where[k]] = r[k];
  return out;
}

Value Lowerer::Less(const Value& a, const Value& b) {
  if (!b_.program().pixel) return Map(IrOp::kSlt, {&a, &b}, Len(a, b));
  return SelectGe(Sub(a, b), Lit(0), Lit(1));
}

Value Lowerer::GreaterEq(const Value& a, const Value& b) {
  if (!b_.program().pixel) return Map(IrOp::kSge, {&a, &b}, Len(a, b));
  return SelectGe(Sub(a, b), Lit(1), Lit(0));
}

Value Lowerer::Equal(const Value& a, const Value& b) {
  Value ad = Abs(Sub(a, b));
  return GreaterEq(Neg(ad), Lit(0));
}

Value Lowerer::NotEqual(const Value& a, const Value& b) {
  Value ad = Abs(Sub(a, b));
  return Less(Neg(ad), Lit(0));
}

Value Lowerer::Not(const Value& a) { return Add(Neg(a), Lit(1)); }

Value Lowerer::ToBool(const Value& a) { return Less(Neg(Abs(a)), Lit(0)); }

Value Lowerer::Dot(const Value& a, const Value& b) {
  const size_t n = Len(a, b);
  auto at = [](const Value& v, size_t i) { return v[std::min(i, v.size() - 1)]; };
  if (n >= 3) {
    Vec x(static_cast<int>(n)), y(static_cast<int>(n));
    for (size_t i = 0; i < n; ++i) {
      x[static_cast<int>(i)] = at(a, i);
      y[static_cast<int>(i)] = at(b, i);
    }
    Vec r = b_.Op(n == 4 ? IrOp::kDp4 : IrOp::kDp3, static_cast<int>(n), {x, y});
    return {r[0]};
  }
  if (n == 2 && b_.program().pixel) {
    Vec x(2), y(2), z(1);
    x[0] = at(a, 0);
    x[1] = at(a, 1);
    y[0] = at(b, 0);
    y[1] = at(b, 1);
    z[0] = Slot::Lit(0);
    return {b_.Op(IrOp::kDp2Add, 2, {x, y, z})[0]};
  }
  Value p = MulC({at(a, 0)}, {at(b, 0)});
  if (n == 2) p = Mad({at(a, 1)}, {at(b, 1)}, p);
  return p;
}

Value Lowerer::Sqrt(const Value& a) { return Rcp(Scalar(IrOp::kRsq, a)); }

Value Lowerer::Div(const Value& a, const Value& b) { return MulC(a, Rcp(b)); }

Slot Lowerer::Active() {
  FrameState* f = frames_.back();
  Slot a = Slot::Lit(1);
  auto both = [&](Slot x) {
    if (x.IsLit(1) || a.IsLit(0)) return;
    if (x.IsLit(0) || a.IsLit(1)) {
      a = x;
      return;
    }
    Vec p(1), q(1);
    p[0] = a;
    q[0] = x;
    a = b_.Op(IrOp::kMul, 1, {p, q})[0];
  };
  for (size_t i = f->cond_base; i < conds_.size(); ++i) both(conds_[i]);
  auto clear = [&](const void* key) {
    auto it = env_.find(key);
    if (it == env_.end() || it->second.empty()) return;
    const Slot flag = it->second[0];
    if (flag.IsLit()) {
      both(Slot::Lit(flag.value != 0 ? 0.0f : 1.0f));
      return;
    }
    Vec p(1), q(1);
    p[0] = flag.Negated();
    q[0] = Slot::Lit(1);
    both(b_.Op(IrOp::kAdd, 1, {p, q})[0]);
  };
  clear(&f->returned_key);
  for (LoopState* loop : f->loops) {
    if (!loop->stepping) clear(&loop->broken_key);
    clear(&loop->continued_key);
  }
  return a;
}

bool Lowerer::Run() {
  const FunctionDecl* entry = entry_.entry;
  if (entry == nullptr || entry->body == nullptr) {
    Error(SourceLocation{}, "no entry function to compile");
    return false;
  }
  FrameState top;
  top.function = entry;
  frames_.push_back(&top);
  env_[&top.returned_key] = Lit(0);
  env_[&top.retval_key] = Value(SlotCount(entry->return_type), Slot::Lit(0));

  // Uniform leaves fill their roots' slots.
  auto fill_uniform = [&](Value& root, const Type* root_type, const Uniform& u, uint32_t id) {
    const Type* leaf = nullptr;
    const int offset = PathOffset(root_type, u.path, &leaf);
    const Type* element = Innermost(leaf);
    const int per = SlotCount(element);
    const int elements = per ? SlotCount(leaf) / per : 0;
    const int rows = element->IsMatrix() ? element->rows : 1;
    const int cols = element->IsNumeric() ? element->cols : 1;
    for (int e = 0; e < elements; ++e)
      for (int s = 0; s < per; ++s) {
        const size_t at = static_cast<size_t>(offset + e * per + s);
        if (at >= root.size()) continue;
        root[at] = element->IsSampler()
                       ? Slot::Of(ir::OperandKind::kSampler, id, static_cast<uint16_t>(e), 0)
                       : Slot::Of(ir::OperandKind::kUniform, id,
                                  static_cast<uint16_t>(e * rows + s / cols),
                                  static_cast<uint8_t>(s % cols));
      }
  };
  for (const VarDecl* global : checked_.program->unit.globals) {
    bool uniform = false;
    for (uint32_t k = 0; k < entry_.uniforms.size(); ++k) {
      const Uniform& u = entry_.uniforms[k];
      if (u.root != RootKind::kGlobal || u.global != global) continue;
      Value& root = Env(global, global->type);
      fill_uniform(root, global->type, u, k);
      uniform = true;
    }
    if (uniform || global->type == nullptr) continue;
    Value v = global->init ? Expr_(global->init) : Value(SlotCount(global->type), Slot::Lit(0));
    if (global->init) v = Convert(v, global->init->type, global->type);
    env_[global] = std::move(v);
  }
  for (size_t p = 0; p < entry->params.size(); ++p) {
    const VarDecl* param = entry->params[p];
    Value& root = Env(param, param->type);
    for (uint32_t k = 0; k < entry_.uniforms.size(); ++k) {
      const Uniform& u = entry_.uniforms[k];
      if (u.root == RootKind::kParameter && u.param == static_cast<int>(p))
        fill_uniform(root, param->type, u, k);
    }
    for (uint32_t k = 0; k < entry_.inputs.size(); ++k) {
      const Varying& in = entry_.inputs[k];
      if (in.root != RootKind::kParameter || in.param != static_cast<int>(p) || in.dropped) continue;
      const Type* leaf = nullptr;
      const int offset = PathOffset(param->type, in.path, &leaf);
      const Type* element = Innermost(leaf);
      const int per = SlotCount(element);
      const int cols = element->IsNumeric() ? element->cols : 1;
      const int total = SlotCount(leaf);
      for (int s = 0; s < total; ++s) {
        const size_t at = static_cast<size_t>(offset + s);
        if (at >= root.size()) continue;
        if (in.semantic.usage == Usage::kVPos || in.semantic.usage == Usage::kFace) {
          const uint32_t misc = in.semantic.usage == Usage::kVPos ? 0 : 1;
          root[at] = Slot::Of(ir::OperandKind::kMisc, misc, 0,
                              static_cast<uint8_t>(misc == 0 ? s % 4 : 0));
          continue;
        }
        (void)per;
        root[at] = Slot::Of(ir::OperandKind::kInput, k, static_cast<uint16_t>(s / cols),
                            static_cast<uint8_t>(s % cols));
      }
    }
  }

  Stmt_(entry->body);
  if (failed_) return false;

  for (uint32_t k = 0; k < entry_.outputs.size(); ++k) {
    const Varying& out = entry_.outputs[k];
    const Value* root = nullptr;
    const Type* root_type = nullptr;
    if (out.root == RootKind::kReturnValue) {
      root = &env_[&top.retval_key];
      root_type = entry->return_type;
    } else if (out.root == RootKind::kParameter && out.param >= 0 &&
               out.param < static_cast<int>(entry->params.size())) {
      const VarDecl* param = entry->params[out.param];
      root = &Env(param, param->type);
      root_type = param->type;
    }
    if (root == nullptr) continue;
    const Type* leaf = nullptr;
    const int offset = PathOffset(root_type, out.path, &leaf);
    const Type* element = Innermost(leaf);
    const int cols = element->IsNumeric() ? element->cols : 1;
    const int total = SlotCount(leaf);
    for (int r = 0; r * cols < total; ++r) {
      Vec v(cols);
      for (int c = 0; c < cols; ++c) {
        const size_t at = static_cast<size_t>(offset + r * cols + c);
        v[c] = at < root->size() ? (*root)[at] : Slot::Lit(0);
      }
      b_.Output(k, static_cast<uint16_t>(r), v);
    }
  }
  return !failed_;
}

bool Lower(const CheckResult& checked, const LowerOptions& options, ir::IrProgram& out,
           DiagnosticSink& sink) {
  Lowerer lowerer(checked, options, out, sink);
  return lowerer.Run();
}

}  // namespace cg::compiler
