// The checker's driver: declarations in source order, then function bodies, then the call graph
// (recursion, undefined functions, what the entry point reaches), then the diagnostics.
#include "cg/compiler/check.h"

#include <algorithm>
#include <cctype>

#include "cg/compiler/check_impl.h"
#include "cg/compiler/check_names.h"

namespace cg::compiler {

namespace {
constexpr size_t kMaxPending = 2000;
}

bool ParseProfile(std::string_view name, Profile* profile) {
  std::string lower;
  for (char c : name) lower += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (lower == "vs_3_0") {
    *profile = Profile::kVs30;
    return true;
  }
  if (lower == "ps_3_0") {
    *profile = Profile::kPs30;
    return true;
  }
  return false;
}

std::string_view ProfileName(Profile profile) {
  return profile == Profile::kVs30 ? "vs_3_0" : "ps_3_0";
}

FunctionDecl* FindEntry(const TranslationUnit& unit, std::string_view name) {
  for (FunctionDecl* fn : unit.functions)
    if (fn->name == name && fn->body) return fn;
  return nullptr;
}

void Check(Program& program, const CheckOptions& options, DiagnosticSink& sink) {
  Checker checker(program, options, sink);
  checker.Run();
}

Checker::Checker(Program& program, const CheckOptions& options, DiagnosticSink& sink)
    : program_(program),
      options_(options),
      sink_(sink),
      builtins_(BuiltinTypes::Get()),
      stdlib_(StandardLibrary::Get()) {}

// ---- diagnostics ----

void Checker::Error(SourceLocation loc, std::string message, std::vector<Note> notes) {
  if (pending_.size() >= kMaxPending) return;
  Diagnostic d;
  d.severity = Severity::kError;
  d.loc = loc;
  d.message = std::move(message);
  d.notes = std::move(notes);
  pending_.push_back({std::move(d), current_function_});
}

void Checker::Warning(SourceLocation loc, std::string message, std::vector<Note> notes) {
  if (pending_.size() >= kMaxPending) return;
  Diagnostic d;
  d.severity = Severity::kWarning;
  d.loc = loc;
  d.message = std::move(message);
  d.notes = std::move(notes);
  pending_.push_back({std::move(d), current_function_});
}

void Checker::Flush() {
  for (Pending& p : pending_) {
    if (p.function && p.diagnostic.severity == Severity::kError) {
      p.function->had_errors = true;
      if (!p.function->reachable) {
        p.diagnostic.severity = Severity::kWarning;
        p.diagnostic.notes.push_back(
            {p.function->loc, "in function '" + std::string(p.function->name) +
                                  "', which the entry point '" + std::string(options_.entry) +
                                  "' never calls"});
      }
    }
    sink_.Report(std::move(p.diagnostic));
  }
  pending_.clear();
}

// ---- scopes ----

void Checker::PushScope() {
  scope_marks_.push_back(undo_.size());
  ++depth_;
}

void Checker::PopScope() {
  size_t mark = scope_marks_.back();
  scope_marks_.pop_back();
  while (undo_.size() > mark) {
    Undo& u = undo_.back();
    if (u.previous)
      bindings_[u.name] = *u.previous;
    else
      bindings_.erase(u.name);
    undo_.pop_back();
  }
  --depth_;
}

void Checker::Declare(VarDecl* var) {
  if (var->name.empty()) return;
  auto it = bindings_.find(var->name);
  if (it != bindings_.end() && it->second.depth == depth_) {
    Error(var->loc, "redefinition of '" + std::string(var->name) + "'",
          {{it->second.var->loc, "previous declaration is here"}});
    return;
  }
  Undo u{var->name, std::nullopt};
  if (it != bindings_.end()) {
    u.previous = it->second;
    it->second = {var, depth_};
  } else {
    bindings_.emplace(var->name, Binding{var, depth_});
  }
  undo_.push_back(u);
}

VarDecl* Checker::Lookup(std::string_view name) const {
  auto it = bindings_.find(name);
  return it == bindings_.end() ? nullptr : it->second.var;
}

void Checker::SuggestVariable(std::string_view name, std::string* message) const {
  ClosestName closest(name);
  for (const auto& [n, b] : bindings_) closest.Consider(n);
  if (!closest.Best().empty()) *message += "; did you mean '" + std::string(closest.Best()) + "'?";
}

// ---- declarations ----

void Checker::CompleteType(VarDecl* var) {
  if (var->base_type && var->base_type->IsStruct()) {
    if (!var->base_type->struct_decl->complete) {
      Error(var->loc, "'" + std::string(var->name) + "' has the incomplete type '" + TypeName(var->base_type) + "'",
            {{var->base_type->struct_decl->loc, "'" + TypeName(var->base_type) + "' is declared here"}});
      var->base_type = var->type = Err();
      return;
    }
    CheckStruct(const_cast<StructDecl*>(var->base_type->struct_decl));
  }
  if (var->type && var->dims.empty()) return;
  const Type* type = var->base_type ? var->base_type : Err();
  if (type->IsVoid()) {
    Error(var->loc, "'" + std::string(var->name) + "' cannot have type void");
    var->type = Err();
    return;
  }
  // The innermost dimension is the last one written.
  for (size_t i = var->dims.size(); i-- > 0;) {
    Expr* dim = var->dims[i];
    int size = 0;
    if (dim == nullptr) {
      if (i != 0) {
        Error(var->loc, "only the first dimension of '" + std::string(var->name) + "' may be left out");
        var->type = Err();
        return;
      }
    } else {
      CheckExpr(var->dims[i]);
      dim = var->dims[i];
      std::optional<int64_t> value = EvaluateInt(dim);
      if (dim->type->IsError()) {
        var->type = Err();
        return;
      }
      if (!value) {
        Error(dim->loc, "the size of array '" + std::string(var->name) + "' is not a constant");
        var->type = Err();
        return;
      }
      if (*value <= 0 || *value > 65536) {
        Error(dim->loc, "the size of array '" + std::string(var->name) + "' must be between 1 and 65536, not " +
                            std::to_string(*value));
        var->type = Err();
        return;
      }
      size = static_cast<int>(*value);
    }
    type = program_.types.Array(type, size);
  }
  var->type = type;
}

void Checker::CheckStruct(StructDecl* decl) {
  if (checked_structs_.count(decl) || structs_in_progress_.count(decl)) return;
  if (!decl->complete) return;
  structs_in_progress_.insert(decl);
  for (size_t i = 0; i < decl->members.size(); ++i) {
    VarDecl* m = decl->members[i];
    const Type* base = m->base_type;
    while (base && base->IsArray()) base = base->element;
    if (base && base->IsStruct() && structs_in_progress_.count(base->struct_decl)) {
      Error(m->loc, "struct '" + std::string(base->struct_decl->name) + "' cannot contain itself");
      m->base_type = m->type = Err();
      continue;
    }
    CompleteType(m);
    if (m->type->IsArray() && m->type->array_size == 0) {
      Error(m->loc, "member '" + std::string(m->name) + "' needs an array size");
      m->type = Err();
    }
    for (size_t j = 0; j < i; ++j)
      if (decl->members[j]->name == m->name)
        Error(m->loc, "duplicate member '" + std::string(m->name) + "' in struct '" +
                          std::string(decl->name) + "'",
              {{decl->members[j]->loc, "previous declaration is here"}});
    if (m->init) Error(m->init->loc, "struct members cannot have initialisers");
  }
  structs_in_progress_.erase(decl);
  checked_structs_.insert(decl);
}

void Checker::CheckGlobals(std::span<VarDecl*> vars) {
  for (VarDecl* var : vars) {
    CompleteType(var);
    if (var->IsOut() || (var->qualifiers & kQualIn))
      Error(var->loc, "'in' and 'out' apply only to parameters");
    if (var->init) {
      CheckInitializer(var->init, var);
      var->constant = var->IsConst() && var->init->constant;
    } else {
      if (var->type->IsArray() && var->type->array_size == 0) {
        Error(var->loc, "array '" + std::string(var->name) + "' needs a size or an initialiser");
        var->type = Err();
      }
      if (var->IsConst() && var->IsStatic())
        Error(var->loc, "static const '" + std::string(var->name) + "' needs an initialiser");
    }
    Declare(var);
  }
}

bool Checker::SameSignature(const FunctionDecl* a, const FunctionDecl* b) const {
  if (a->params.size() != b->params.size()) return false;
  for (size_t i = 0; i < a->params.size(); ++i)
    if (a->params[i]->type != b->params[i]->type) return false;
  return true;
}

void Checker::DeclareFunction(FunctionDecl* fn) {
  current_function_ = fn;
  fn->definition = fn;
  if (fn->return_type->IsStruct()) {
    if (!fn->return_type->struct_decl->complete) {
      Error(fn->loc, "'" + std::string(fn->name) + "' returns the incomplete type '" + TypeName(fn->return_type) + "'");
      fn->return_type = Err();
    } else {
      CheckStruct(const_cast<StructDecl*>(fn->return_type->struct_decl));
    }
  }
  for (VarDecl* p : fn->params) {
    CompleteType(p);
    if (p->type->IsArray() && p->type->array_size == 0) {
      Error(p->loc, "parameter '" + std::string(p->name) + "' needs an array size");
      p->type = Err();
    }
    if (p->init) {
      if (p->IsOut())
        Error(p->init->loc, "an out parameter cannot have a default value");
      else
        CheckInitializer(p->init, p);
    }
  }
  current_function_ = nullptr;
  auto& set = functions_[fn->name];
  for (FunctionDecl* other : set) {
    if (!SameSignature(other, fn)) continue;
    if (other->return_type != fn->return_type) {
      Error(fn->loc, "'" + std::string(fn->name) + "' was declared returning " +
                         TypeName(other->return_type) + ", not " + TypeName(fn->return_type),
            {{other->loc, "previous declaration is here"}});
    }
    if (fn->body) {
      if (other->definition->body) {
        Error(fn->loc, "redefinition of function '" + std::string(fn->name) + "'",
              {{other->definition->loc, "previous definition is here"}});
      } else {
        other->definition = fn;
      }
    }
    return;
  }
  set.push_back(fn);
}

void Checker::CheckFunction(FunctionDecl* fn) {
  current_function_ = fn;
  loop_depth_ = 0;
  PushScope();
  for (VarDecl* p : fn->params) Declare(p);
  CheckStmt(fn->body);
  PopScope();
  if (!fn->return_type->IsVoid() && !fn->return_type->IsError() && !AlwaysReturns(fn->body))
    Error(fn->loc, "not every path of '" + std::string(fn->name) + "' returns a value");
  current_function_ = nullptr;
}

// ---- the call graph ----

void Checker::MarkReachable() {
  FunctionDecl* entry = FindEntry(program_.unit, options_.entry);
  if (entry == nullptr) {
    for (FunctionDecl* fn : program_.unit.functions) fn->reachable = true;
    return;
  }
  std::pmr::vector<FunctionDecl*> work(&tables_);
  work.reserve(8);
  work.push_back(entry);
  entry->reachable = true;
  // Functions called by global initialisers run for every program.
  if (auto it = calls_.find(nullptr); it != calls_.end())
    for (const CallSite& call : it->second)
      if (!call.callee->definition->reachable) {
        call.callee->definition->reachable = true;
        work.push_back(call.callee->definition);
      }
  while (!work.empty()) {
    FunctionDecl* fn = work.back();
    work.pop_back();
    auto it = calls_.find(fn);
    if (it == calls_.end()) continue;
    for (const CallSite& call : it->second) {
      FunctionDecl* callee = call.callee->definition;
      if (!callee->reachable) {
        callee->reachable = true;
        work.push_back(callee);
      }
    }
  }
  // Prototypes share their definition's fate.
  for (FunctionDecl* fn : program_.unit.functions)
    if (fn->definition && fn->definition->reachable) fn->reachable = true;
}

void Checker::CheckCallGraph() {
  // Undefined functions, then cycles by depth-first search (iterative: the graph is user input).
  for (FunctionDecl* fn : program_.unit.functions) {
    auto it = calls_.find(fn);
    if (it == calls_.end()) continue;
    current_function_ = fn;
    for (const CallSite& call : it->second)
      if (!call.callee->definition->body)
        Error(call.loc, "function '" + std::string(call.callee->name) + "' is declared but never defined",
              {{call.callee->loc, "declared here"}});
  }
  enum Color : uint8_t { kWhite, kGrey, kBlack };
  std::pmr::unordered_map<const FunctionDecl*, Color> color(&tables_);
  struct Frame {
    FunctionDecl* fn;
    size_t next;
  };
  std::pmr::vector<Frame> stack(&tables_);  // empty again after each root
  stack.reserve(8);
  for (FunctionDecl* root : program_.unit.functions) {
    if (!root->body || color[root] != kWhite) continue;
    stack.push_back({root, 0});
    color[root] = kGrey;
    while (!stack.empty()) {
      Frame& top = stack.back();
      auto it = calls_.find(top.fn);
      if (it == calls_.end() || top.next >= it->second.size()) {
        color[top.fn] = kBlack;
        stack.pop_back();
        continue;
      }
      const CallSite call = it->second[top.next++];
      FunctionDecl* callee = call.callee->definition;
      if (!callee->body) continue;
      Color c = color[callee];
      if (c == kGrey) {
        current_function_ = top.fn;
        std::string message = callee == top.fn
                                  ? "'" + std::string(callee->name) + "' calls itself"
                                  : "recursive call of '" + std::string(callee->name) + "'";
        Error(call.loc, message + ": the " + std::string(ProfileName(options_.profile)) +
                            " profile has no recursion");
      } else if (c == kWhite) {
        color[callee] = kGrey;
        stack.push_back({callee, 0});
      }
    }
  }
  current_function_ = nullptr;
}

void Checker::Run() {
  TranslationUnit& unit = program_.unit;
  PushScope();
  for (TopLevelDecl& d : unit.decls) {
    switch (d.kind) {
      case DeclKind::kStruct: CheckStruct(d.structure); break;
      case DeclKind::kVariables: CheckGlobals(d.variables); break;
      case DeclKind::kFunction: DeclareFunction(d.function); break;
      case DeclKind::kTypedef: break;
    }
  }
  for (FunctionDecl* fn : unit.functions)
    if (fn->body) CheckFunction(fn);
  PopScope();
  MarkReachable();
  CheckCallGraph();
  Flush();
}

}  // namespace cg::compiler
