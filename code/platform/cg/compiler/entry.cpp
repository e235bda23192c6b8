#include "cg/compiler/entry.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstddef>
#include <map>
#include <memory_resource>
#include <span>
#include <unordered_map>

#include "cg/compiler/check_names.h"

namespace cg::compiler {

namespace {

constexpr std::string_view kUsageNames[] = {
    "POSITION", "BLENDWEIGHT", "BLENDINDICES", "NORMAL", "PSIZE", "TEXCOORD", "TANGENT", "BINORMAL",
    "TESSFACTOR", "POSITIONT", "COLOR", "FOG", "DEPTH", "SAMPLE", "VPOS", "FACE"};

enum class Direction : uint8_t { kIn, kOut };

// Resources a varying leaf takes: one per vector, a matrix's rows, an array's elements.
int ResourceCount(const Type* t) {
  if (t->IsMatrix()) return t->rows;
  if (t->IsArray()) return t->array_size * ResourceCount(t->element);
  return 1;
}

bool IsVaryingLeafType(const Type* t) {
  if (t->IsArray()) return IsVaryingLeafType(t->element);
  return t->IsNumeric();
}

std::string UnknownSemantic(std::string_view written) {
  std::string message = "unknown semantic '" + std::string(written) + "'";
  std::string_view name = written;
  while (!name.empty() && std::isdigit(static_cast<unsigned char>(name.back()))) name.remove_suffix(1);
  std::string upper;
  for (char c : name) upper += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  ClosestName closest(upper);
  for (std::string_view usage : kUsageNames) closest.Consider(usage);
  if (!closest.Best().empty())
    message += "; did you mean '" + std::string(closest.Best()) + std::string(written.substr(name.size())) + "'?";
  return message;
}

bool PathsOverlap(std::span<const PathStep> a, std::span<const PathStep> b) {
  size_t n = std::min(a.size(), b.size());
  for (size_t i = 0; i < n; ++i)
    if (a[i].is_index != b[i].is_index || a[i].value != b[i].value) return false;
  return true;
}

// The semantic a struct gives its members one after another.
struct Inherited {
  Semantic base;
  int offset = 0;
};

struct Leaf {
  Direction direction;
  Varying varying;
  std::string_view written;  // the semantic as written, empty if none (or inherited)
  bool inherited = false;
  SourceLocation loc;
};

class Analyzer {
 public:
  Analyzer(const Program& program, const CheckOptions& options, DiagnosticSink& sink)
      : program_(program), options_(options), sink_(sink) {
    leaves_.reserve(16);  // the varyings of a usual entry
  }

  EntryAnalysis Run();

 private:
  void CollectUses();
  void WalkStmt(const Stmt* s);
  void WalkExpr(const Expr* e);
  bool IsUsed(const VarDecl* root, const std::vector<PathStep>& path) const;
  // Only globals and the entry's parameters become interface leaves.
  bool IsRoot(const VarDecl* var) const {
    return var && (var->var_kind == VarKind::kGlobal ||
                   (var->var_kind == VarKind::kParam && var->function == entry_));
  }

  void AddVaryingRoot(Direction direction, const Type* type, std::string name, RootKind root,
                      int param, std::string_view semantic, SourceLocation loc, bool uniform,
                      const VarDecl* decl);
  void WalkVarying(Direction direction, const Type* type, const std::string& name,
                   std::vector<PathStep>& path, RootKind root, int param,
                   std::string_view semantic, SourceLocation loc, Inherited* inherited,
                   bool uniform, const VarDecl* decl);
  void AddUniform(const Type* type, const std::string& name, std::vector<PathStep>& path,
                  RootKind root, int param, const VarDecl* decl, std::string_view semantic,
                  std::string_view register_name, const Expr* default_value);
  void ResolveSemantics(Direction direction);
  bool Allowed(Direction direction, Semantic s, int count, std::string* why) const;

  const Program& program_;
  CheckOptions options_;
  DiagnosticSink& sink_;
  EntryAnalysis out_;
  const FunctionDecl* entry_ = nullptr;
  std::vector<Leaf> leaves_;
  bool saw_error_type_ = false;
  // What the program reads, by root variable, and the semantics taken; entries are small and
  // many, so they come from one arena that lives as long as the analysis.
  std::array<std::byte, 4096> use_storage_;
  std::pmr::monotonic_buffer_resource use_memory_{use_storage_.data(), use_storage_.size()};
  std::pmr::unordered_map<const VarDecl*, std::pmr::vector<std::pmr::vector<PathStep>>> uses_{
      &use_memory_};
};

// ---- what the program reads ----

void Analyzer::CollectUses() {
  for (const VarDecl* g : program_.unit.globals)
    if (g->init) WalkExpr(g->init);
  for (const FunctionDecl* fn : program_.unit.functions) {
    if (!fn->body || !fn->reachable) continue;
    for (const VarDecl* p : fn->params)
      if (p->init) WalkExpr(p->init);
    WalkStmt(fn->body);
  }
}

void Analyzer::WalkStmt(const Stmt* s) {
  if (s == nullptr) return;
  if (s->expr) WalkExpr(s->expr);
  if (s->step) WalkExpr(s->step);
  WalkStmt(s->init);
  WalkStmt(s->body);
  WalkStmt(s->else_body);
  for (const Stmt* child : s->stmts) WalkStmt(child);
  for (const VarDecl* v : s->decls) {
    if (v->init) WalkExpr(v->init);
  }
}

void Analyzer::WalkExpr(const Expr* e) {
  // A chain of members, constant indices and swizzles down to a variable reads only that part.
  if (e->kind == ExprKind::kName) {
    if (IsRoot(e->var)) uses_[e->var].emplace_back();
    return;
  }
  if (e->kind != ExprKind::kMember && e->kind != ExprKind::kIndex && e->kind != ExprKind::kSwizzle) {
    if (e->a) WalkExpr(e->a);
    if (e->b) WalkExpr(e->b);
    if (e->c) WalkExpr(e->c);
    for (const Expr* arg : e->args) WalkExpr(arg);
    return;
  }
  std::pmr::vector<PathStep> reversed(&use_memory_);
  const Expr* cursor = e;
  while (cursor->kind == ExprKind::kMember || cursor->kind == ExprKind::kIndex ||
         cursor->kind == ExprKind::kSwizzle) {
    if (cursor->kind == ExprKind::kMember) {
      reversed.push_back({false, cursor->member_index});
    } else if (cursor->kind == ExprKind::kIndex) {
      WalkExpr(cursor->b);
      const Expr* index = cursor->b;
      while (index->kind == ExprKind::kConvert) index = index->a;
      if (index->kind == ExprKind::kIntLiteral && cursor->a->type && cursor->a->type->IsArray())
        reversed.push_back({true, static_cast<int>(index->int_value)});
      else
        reversed.clear();  // a computed index may read any element: keep the prefix only
    } else {
      reversed.clear();  // swizzles and vector indices read within one leaf
    }
    cursor = cursor->a;
  }
  if (cursor->kind == ExprKind::kName && cursor->var) {
    if (!IsRoot(cursor->var)) return;
    std::reverse(reversed.begin(), reversed.end());
    uses_[cursor->var].push_back(std::move(reversed));
    return;
  }
  if (cursor != e) {
    WalkExpr(cursor);
    return;
  }
  if (e->a) WalkExpr(e->a);
  if (e->b) WalkExpr(e->b);
  if (e->c) WalkExpr(e->c);
  for (const Expr* arg : e->args) WalkExpr(arg);
}

bool Analyzer::IsUsed(const VarDecl* root, const std::vector<PathStep>& path) const {
  auto it = uses_.find(root);
  if (it == uses_.end()) return false;
  for (const auto& use : it->second)
    if (PathsOverlap(use, path)) return true;
  return false;
}

// ---- flattening ----

void Analyzer::AddUniform(const Type* type, const std::string& name, std::vector<PathStep>& path,
                          RootKind root, int param, const VarDecl* decl, std::string_view semantic,
                          std::string_view register_name, const Expr* default_value) {
  if (type->IsError()) return;
  if (type->IsStruct()) {
    const auto& members = type->struct_decl->members;
    for (size_t i = 0; i < members.size(); ++i) {
      path.push_back({false, static_cast<int>(i)});
      AddUniform(members[i]->type, name + "." + std::string(members[i]->name), path, root, param,
                 decl, members[i]->semantic, members[i]->register_name, nullptr);
      path.pop_back();
    }
    return;
  }
  if (type->IsArray() && type->element->IsStruct()) {
    for (int i = 0; i < type->array_size; ++i) {
      path.push_back({true, i});
      AddUniform(type->element, name + "[" + std::to_string(i) + "]", path, root, param, decl, {}, {},
                 nullptr);
      path.pop_back();
    }
    return;
  }
  Uniform u;
  u.name = name;
  u.type = type;
  u.root = root;
  u.global = root == RootKind::kGlobal ? decl : nullptr;
  u.param = param;
  u.path = path;
  u.semantic = semantic;
  u.register_name = register_name;
  u.default_value = default_value;
  u.used = root == RootKind::kReturnValue ? false : IsUsed(decl, path);
  out_.uniforms.push_back(std::move(u));
}

void Analyzer::WalkVarying(Direction direction, const Type* type, const std::string& name,
                           std::vector<PathStep>& path, RootKind root, int param,
                           std::string_view semantic, SourceLocation loc, Inherited* inherited,
                           bool uniform, const VarDecl* decl) {
  if (type->IsError()) {
    saw_error_type_ = true;
    return;
  }
  if (uniform || type->IsSampler()) {
    // A sampler in a varying struct is still a uniform: there is nothing to interpolate.
    if (direction == Direction::kOut || root == RootKind::kReturnValue) {
      sink_.Error(loc, "output '" + name + "' cannot be a " + std::string(type->IsSampler() ? "sampler" : "uniform"));
      return;
    }
    AddUniform(type, name, path, root, param, decl, semantic, {}, nullptr);
    return;
  }
  if (type->IsStruct()) {
    Inherited own;
    if (!semantic.empty() && inherited == nullptr) {
      Semantic s;
      if (!ParseSemantic(semantic, &s)) {
        sink_.Error(loc, UnknownSemantic(semantic));
        return;
      }
      own.base = s;
      inherited = &own;
    }
    const auto& members = type->struct_decl->members;
    for (size_t i = 0; i < members.size(); ++i) {
      const VarDecl* m = members[i];
      path.push_back({false, static_cast<int>(i)});
      WalkVarying(direction, m->type, name + "." + std::string(m->name), path, root, param, m->semantic,
                  m->semantic.empty() ? m->loc : m->semantic_loc, inherited, m->IsUniform(), decl);
      path.pop_back();
    }
    return;
  }
  if (!IsVaryingLeafType(type)) {
    sink_.Error(loc, "'" + name + "' of type " + TypeName(type) + " cannot be a varying " +
                         (direction == Direction::kIn ? "input" : "output"));
    return;
  }
  Leaf leaf;
  leaf.direction = direction;
  leaf.loc = loc;
  Varying& v = leaf.varying;
  v.name = name;
  v.type = type;
  v.count = ResourceCount(type);
  v.root = root;
  v.param = param;
  v.path = path;
  v.used = direction == Direction::kOut || IsUsed(decl, path);
  if (!semantic.empty()) {
    leaf.written = semantic;
  } else if (inherited) {
    leaf.inherited = true;
    v.semantic = {inherited->base.usage, inherited->base.index + inherited->offset};
    inherited->offset += v.count;
  }
  leaves_.push_back(std::move(leaf));
}

void Analyzer::AddVaryingRoot(Direction direction, const Type* type, std::string name, RootKind root,
                              int param, std::string_view semantic, SourceLocation loc, bool uniform,
                              const VarDecl* decl) {
  std::vector<PathStep> path;
  WalkVarying(direction, type, name, path, root, param, semantic, loc, nullptr, uniform, decl);
}

// ---- semantics ----

bool Analyzer::Allowed(Direction direction, Semantic s, int count, std::string* why) const {
  int last = s.index + count - 1;
  auto range = [&](int max) {
    if (last <= max) return true;
    *why = "index " + std::to_string(last) + " is above " + std::to_string(max);
    return false;
  };
  bool vs = options_.profile == Profile::kVs30;
  if (vs && direction == Direction::kIn) {
    if (static_cast<int>(s.usage) > static_cast<int>(Usage::kSample)) return false;
    return range(15);
  }
  if (vs) {
    switch (s.usage) {
      case Usage::kPosition:
      case Usage::kFog:
      case Usage::kPSize: return range(0);
      case Usage::kColor: return range(1);
      case Usage::kTexCoord: return range(7);
      default: return false;
    }
  }
  if (direction == Direction::kIn) {
    switch (s.usage) {
      case Usage::kColor: return range(1);
      case Usage::kTexCoord: return range(9);
      case Usage::kVPos:
      case Usage::kFace:
      case Usage::kFog:
      case Usage::kPosition: return range(0);
      default: return false;
    }
  }
  switch (s.usage) {
    case Usage::kColor: return range(3);
    case Usage::kDepth: return range(0);
    default: return false;
  }
}

void Analyzer::ResolveSemantics(Direction direction) {
  bool vs = options_.profile == Profile::kVs30;
  std::string_view what = direction == Direction::kIn ? "input" : "output";
  // Explicit semantics first.
  for (Leaf& leaf : leaves_) {
    if (leaf.direction != direction || leaf.written.empty()) continue;
    if (!ParseSemantic(leaf.written, &leaf.varying.semantic)) {
      sink_.Error(leaf.loc, UnknownSemantic(leaf.written));
      leaf.varying.count = 0;
    }
  }
  // Then the automatic ones, lowest free TEXCOORD first, in declaration order.
  std::array<bool, 32> taken{};
  for (const Leaf& leaf : leaves_)
    if (leaf.direction == direction && (!leaf.written.empty() || leaf.inherited) &&
        leaf.varying.semantic.usage == Usage::kTexCoord)
      for (int i = 0; i < leaf.varying.count; ++i)
        if (leaf.varying.semantic.index + i < 32) taken[leaf.varying.semantic.index + i] = true;
  for (Leaf& leaf : leaves_) {
    if (leaf.direction != direction || !leaf.written.empty() || leaf.inherited) continue;
    if (!vs && direction == Direction::kOut) {
      sink_.Error(leaf.loc, "pixel program output '" + leaf.varying.name + "' needs a COLOR or DEPTH semantic");
      leaf.varying.count = 0;
      continue;
    }
    int count = leaf.varying.count;
    int start = 0;
    while (start + count <= 32 && std::any_of(taken.begin() + start, taken.begin() + start + count,
                                              [](bool t) { return t; }))
      ++start;
    if (start + count > 32) start = 31;
    for (int i = start; i < std::min(32, start + count); ++i) taken[i] = true;
    leaf.varying.semantic = {Usage::kTexCoord, start};
    leaf.varying.automatic = true;
  }
  // Then the profile's rules and clashes.
  std::pmr::map<std::pair<int, int>, const Leaf*> seen{&use_memory_};
  bool wrote_position = false, wrote_color_or_depth = false;
  for (Leaf& leaf : leaves_) {
    if (leaf.direction != direction || leaf.varying.count == 0) continue;
    Varying& v = leaf.varying;
    if (!vs && direction == Direction::kIn && v.semantic.usage == Usage::kPosition) {
      v.dropped = true;  // the rasterizer consumed it; a shared struct may still carry it
      v.used = false;
      continue;
    }
    std::string why;
    if (!Allowed(direction, v.semantic, v.count, &why)) {
      const std::string semantic =
          std::string(UsageName(v.semantic.usage)) + std::to_string(v.semantic.index);
      std::string message = "the " + std::string(ProfileName(options_.profile)) + " profile cannot " +
                            (direction == Direction::kIn ? "read" : "write") + " the " + std::string(what) +
                            " semantic " + semantic + " ('" + v.name + "')";
      if (!why.empty()) message += ": " + why;
      sink_.Error(leaf.loc, message);
      continue;
    }
    if (v.semantic.usage == Usage::kPosition) wrote_position = true;
    if (v.semantic.usage == Usage::kColor || v.semantic.usage == Usage::kDepth) wrote_color_or_depth = true;
    for (int i = 0; i < v.count; ++i) {
      auto key = std::make_pair(static_cast<int>(v.semantic.usage), v.semantic.index + i);
      auto [it, fresh] = seen.emplace(key, &leaf);
      if (!fresh) {
        sink_.Error(leaf.loc,
                    std::string(what) + " semantic " + std::string(UsageName(v.semantic.usage)) +
                        std::to_string(v.semantic.index + i) + " is used by both '" + it->second->varying.name +
                        "' and '" + v.name + "'",
                    {{it->second->loc, "'" + it->second->varying.name + "' is declared here"}});
        break;
      }
    }
  }
  if (saw_error_type_) return;  // the missing output is likely the one whose type was wrong
  if (direction == Direction::kOut && vs && !wrote_position)
    sink_.Error(entry_->loc, "vertex program '" + std::string(entry_->name) + "' must write a POSITION output");
  if (direction == Direction::kOut && !vs && !wrote_color_or_depth)
    sink_.Error(entry_->loc, "pixel program '" + std::string(entry_->name) + "' must write a COLOR or DEPTH output");
}

EntryAnalysis Analyzer::Run() {
  out_.profile = options_.profile;
  entry_ = FindEntry(program_.unit, options_.entry);
  if (entry_ == nullptr) {
    std::string message = "entry function '" + std::string(options_.entry) + "' not found";
    bool declared = false;
    ClosestName closest(options_.entry);
    for (const FunctionDecl* fn : program_.unit.functions) {
      if (fn->name == options_.entry) declared = true;
      if (fn->body) closest.Consider(fn->name);
    }
    if (declared)
      message = "entry function '" + std::string(options_.entry) + "' is declared but never defined";
    else if (!closest.Best().empty())
      message += "; did you mean '" + std::string(closest.Best()) + "'?";
    sink_.Error(SourceLocation{}, message);
    return std::move(out_);
  }
  out_.entry = entry_;
  CollectUses();

  // Globals that are not static nor constant are the program's uniform parameters.
  for (const VarDecl* g : program_.unit.globals) {
    if (g->IsStatic() || g->constant || g->type == nullptr) continue;
    if (g->qualifiers & kQualVarying) {
      sink_.Error(g->loc, "global varying '" + std::string(g->name) +
                              "' is not supported; make it a parameter of the entry function");
      continue;
    }
    std::vector<PathStep> path;
    AddUniform(g->type, std::string(g->name), path, RootKind::kGlobal, -1, g, g->semantic, g->register_name,
               g->type->IsStruct() ? nullptr : g->init);
  }
  for (size_t i = 0; i < entry_->params.size(); ++i) {
    const VarDecl* p = entry_->params[i];
    std::string name = p->name.empty() ? "<parameter " + std::to_string(i + 1) + ">" : std::string(p->name);
    SourceLocation loc = p->semantic.empty() ? p->loc : p->semantic_loc;
    if (p->IsUniform()) {
      std::vector<PathStep> path;
      AddUniform(p->type, name, path, RootKind::kParameter, static_cast<int>(i), p, p->semantic,
                 p->register_name, p->type->IsStruct() ? nullptr : p->init);
      continue;
    }
    if (p->IsIn())
      AddVaryingRoot(Direction::kIn, p->type, name, RootKind::kParameter, static_cast<int>(i), p->semantic,
                     loc, false, p);
    if (p->IsOut())
      AddVaryingRoot(Direction::kOut, p->type, name, RootKind::kParameter, static_cast<int>(i), p->semantic,
                     loc, false, p);
  }
  if (!entry_->return_type->IsVoid())
    AddVaryingRoot(Direction::kOut, entry_->return_type, "return", RootKind::kReturnValue, -1,
                   entry_->semantic, entry_->semantic.empty() ? entry_->loc : entry_->semantic_loc, false,
                   nullptr);
  ResolveSemantics(Direction::kIn);
  ResolveSemantics(Direction::kOut);
  size_t inputs = 0;
  for (const Leaf& leaf : leaves_) inputs += leaf.direction == Direction::kIn;
  out_.inputs.reserve(inputs);
  out_.outputs.reserve(leaves_.size() - inputs);
  for (Leaf& leaf : leaves_) {
    if (leaf.varying.count == 0) continue;
    (leaf.direction == Direction::kIn ? out_.inputs : out_.outputs).push_back(std::move(leaf.varying));
  }
  return std::move(out_);
}

}  // namespace

std::string_view UsageName(Usage usage) { return kUsageNames[static_cast<int>(usage)]; }

bool ParseSemantic(std::string_view text, Semantic* semantic) {
  // Every semantic is a short name and at most two digits: a longer text is none of them.
  constexpr size_t kLongest = 16;
  static_assert([] {
    for (std::string_view usage : kUsageNames)
      if (usage.size() + 2 > kLongest) return false;
    return true;
  }());
  if (text.size() > kLongest) return false;
  char buffer[kLongest];
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    buffer[i] = c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
  }
  const std::string_view upper(buffer, text.size());
  size_t digits = upper.size();
  while (digits > 0 && upper[digits - 1] >= '0' && upper[digits - 1] <= '9') --digits;
  std::string_view name = upper.substr(0, digits);
  int index = 0;
  if (digits < upper.size()) {
    if (upper.size() - digits > 2) return false;
    for (char c : upper.substr(digits)) index = index * 10 + (c - '0');
  }
  // The profiles' short spellings.
  if (name == "WPOS") name = "VPOS";
  if (name == "HPOS") name = "POSITION";
  if (name == "COL") name = "COLOR";
  if (name == "TEX") name = "TEXCOORD";
  if (name == "DIFFUSE" || name == "SPECULAR") {
    if (digits != upper.size()) return false;
    *semantic = {Usage::kColor, name == "DIFFUSE" ? 0 : 1};
    return true;
  }
  for (size_t i = 0; i < std::size(kUsageNames); ++i) {
    if (kUsageNames[i] == name) {
      *semantic = {static_cast<Usage>(i), index};
      return true;
    }
  }
  return false;
}

const Uniform* EntryAnalysis::FindUniform(std::string_view name) const {
  for (const Uniform& u : uniforms)
    if (u.name == name) return &u;
  return nullptr;
}

EntryAnalysis AnalyzeEntry(const Program& program, const CheckOptions& options, DiagnosticSink& sink) {
  Analyzer analyzer(program, options, sink);
  return analyzer.Run();
}

std::string DumpEntry(const EntryAnalysis& analysis) {
  std::string out;
  if (analysis.entry)
    out += "entry " + std::string(analysis.entry->name) + " (" + std::string(ProfileName(analysis.profile)) + ")\n";
  auto varying = [&](std::string_view dir, const Varying& v) {
    out += std::string(dir) + " " + TypeName(v.type) + " " + v.name + " : " +
           std::string(UsageName(v.semantic.usage)) + std::to_string(v.semantic.index);
    if (v.count > 1) out += " x" + std::to_string(v.count);
    if (v.automatic) out += " [automatic]";
    if (v.dropped) out += " [dropped]";
    else if (!v.used) out += " [unused]";
    out += "\n";
  };
  for (const Varying& v : analysis.inputs) varying("in", v);
  for (const Varying& v : analysis.outputs) varying("out", v);
  for (const Uniform& u : analysis.uniforms) {
    out += "uniform " + TypeName(u.type) + " " + u.name;
    if (!u.semantic.empty()) out += " : " + std::string(u.semantic);
    if (!u.register_name.empty()) out += " : register(" + std::string(u.register_name) + ")";
    if (u.default_value) out += " [default]";
    if (!u.used) out += " [unused]";
    out += "\n";
  }
  return out;
}

}  // namespace cg::compiler
