// The parameter tree of a program, rebuilt from the compiler's flat leaves: a full name such as
// "lights[2].color" makes the array "lights", its element "lights[2]" (a struct) and the leaf.
// Arrays of numbers or samplers, one leaf in the compiler's output, get a node per element here
// so that "weights[3]" can be looked up and set on its own.
#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <span>
#include <string_view>

#include "cg/runtime/registry.h"
#include "cg/runtime/type_table.h"

namespace cg {

namespace {

using compiler::RegisterSet;
using compiler::ValueClass;
using compiler::ValueType;

class TreeBuilder {
 public:
  explicit TreeBuilder(Program& program) : program_(program) {
    program_.parameters.clear();
    program_.by_name.clear();
    program_.first_root = -1;
  }

  // Room for `nodes` nodes, so that a small program's tree is built without regrowing.
  void Reserve(size_t nodes) {
    program_.parameters.reserve(nodes);
    program_.by_name.reserve(nodes);
    last_child_.reserve(nodes);
  }

  // Adds a leaf and the struct and array nodes above it. Null when the program is full.
  Parameter* AddLeaf(std::string_view full_name) {
    int parent = -1;
    size_t pos = SegmentEnd(full_name, 0);
    if (pos == 0) return nullptr;
    while (pos < full_name.size()) {
      bool next_is_index = full_name[pos] == '[';
      int node = Node(full_name.substr(0, pos), parent, next_is_index ? CG_ARRAY : CG_STRUCT);
      if (node < 0) return nullptr;
      size_t end = SegmentEnd(full_name, pos);
      if (end == pos) return nullptr;  // a name the compiler would not make
      if (next_is_index) {
        int index = std::atoi(std::string(full_name.substr(pos + 1, end - pos - 2)).c_str());
        Parameter& array = program_.parameters[node];
        if (index + 1 > array.array_size) array.array_size = index + 1;
      }
      parent = node;
      pos = end;
    }
    int leaf = Node(full_name, parent, CG_UNKNOWN_TYPE);
    return leaf < 0 ? nullptr : &program_.parameters[leaf];
  }

  // Element nodes below an array leaf: `dims` outermost first, registers split evenly.
  void AddElements(int array_index, const ValueType& element, std::span<const int> dims,
                   int element_size) {
    Parameter& array = program_.parameters[array_index];
    int count = dims.empty() ? 0 : dims[0];
    array.type = CG_ARRAY;
    array.array_size = count;
    array.element_type_size = element_size;
    if (count <= 0) return;
    uint32_t per_element = array.register_count / static_cast<uint32_t>(count);
    Parameter base = array;  // copied: adding nodes moves the vector
    for (int i = 0; i < count; ++i) {
      std::string name = base.name + "[" + std::to_string(i) + "]";
      int node = Node(name, array_index, CG_UNKNOWN_TYPE);
      if (node < 0) return;
      Parameter& p = program_.parameters[node];
      CopyLeafFields(base, p);
      p.first_register = base.first_register + per_element * static_cast<uint32_t>(i);
      p.register_count = per_element;
      if (p.resource != CG_UNDEFINED)
        p.resource_index = base.resource_index + per_element * static_cast<unsigned long>(i);
      if (dims.size() > 1) {
        AddElements(node, element, dims.subspan(1), element_size);
      } else {
        p.type = TypeOf(element);
      }
    }
  }

  static void CopyLeafFields(const Parameter& from, Parameter& to) {
    to.semantic = from.semantic;
    to.variability = from.variability;
    to.direction = from.direction;
    to.resource = from.resource;
    to.resource_index = from.resource_index;
    to.referenced = from.referenced;
    to.global = from.global;
    to.rows = from.rows;
    to.columns = from.columns;
    to.set = from.set;
  }

  int Find(std::string_view name) const {
    auto it = program_.by_name.find(std::string(name));
    return it == program_.by_name.end() ? -1 : it->second;
  }

 private:
  // The end of the segment that starts at `pos`: an identifier (after an optional '.') or an
  // index in brackets. `pos` itself when there is none.
  static size_t SegmentEnd(std::string_view name, size_t pos) {
    if (pos < name.size() && name[pos] == '[') {
      size_t end = pos + 1;
      while (end < name.size() && std::isdigit(static_cast<unsigned char>(name[end]))) ++end;
      if (end == pos + 1 || end >= name.size() || name[end] != ']') return pos;
      return end + 1;
    }
    size_t start = pos < name.size() && name[pos] == '.' && pos > 0 ? pos + 1 : pos;
    size_t end = start;
    while (end < name.size() && name[end] != '.' && name[end] != '[') ++end;
    return end == start ? pos : end;
  }

  int Node(std::string_view name, int parent, CGtype type) {
    int existing = Find(name);
    if (existing >= 0) return existing;
    if (program_.parameters.size() >= kMaxParameterNodes) return -1;
    int index = static_cast<int>(program_.parameters.size());
    Parameter p;
    p.name = std::string(name);
    p.type = type;
    p.parent = parent;
    program_.parameters.push_back(std::move(p));
    last_child_.push_back(-1);
    program_.by_name.emplace(program_.parameters[index].name, index);
    if (parent < 0) {
      if (last_root_ < 0) program_.first_root = index;
      else program_.parameters[last_root_].next_sibling = index;
      last_root_ = index;
    } else {
      int last = last_child_[parent];
      if (last < 0) program_.parameters[parent].first_child = index;
      else program_.parameters[last].next_sibling = index;
      last_child_[parent] = index;
    }
    return index;
  }

  static constexpr size_t kMaxParameterNodes = 0xFFFF;
  Program& program_;
  std::vector<int> last_child_;
  int last_root_ = -1;
};

// The element type of an array leaf (the compiler keeps only the shape).
ValueType ElementType(const ValueType& type, RegisterSet set) {
  ValueType element = type;
  element.array_sizes.clear();
  if (set == RegisterSet::kSampler) element.value_class = ValueClass::kSampler;
  else if (type.rows > 1) element.value_class = ValueClass::kMatrix;
  else if (type.columns > 1) element.value_class = ValueClass::kVector;
  else element.value_class = ValueClass::kScalar;
  return element;
}

int FloatsOf(const ValueType& element) {
  if (element.value_class == ValueClass::kSampler) return 0;
  if (element.value_class == ValueClass::kMatrix) return element.rows * element.columns;
  if (element.value_class == ValueClass::kVector) return element.columns;
  return 1;
}

void SetShape(Parameter& p, const ValueType& element) {
  if (element.value_class == ValueClass::kMatrix) {
    p.rows = element.rows;
    p.columns = element.columns;
  } else if (element.value_class == ValueClass::kVector) {
    p.rows = 1;
    p.columns = element.columns;
  } else if (element.value_class == ValueClass::kScalar) {
    p.rows = 1;
    p.columns = 1;
  }
}

// Marks the nodes above a leaf with what the leaf is, or as mixed when leaves differ.
void MergeUpwards(Program& program, int leaf) {
  const Parameter& l = program.parameters[leaf];  // the loop adds no nodes: it stays put
  for (int n = l.parent; n >= 0; n = program.parameters[n].parent) {
    Parameter& p = program.parameters[n];
    if (!p.has_leaf) {
      p.has_leaf = true;
      p.variability = l.variability;
      p.direction = l.direction;
      p.global = l.global;
    } else {
      if (p.variability != l.variability) p.variability = CG_MIXED;
      if (p.direction != l.direction) p.direction = CG_INOUT;
    }
    p.referenced = p.referenced || l.referenced;
  }
}

}  // namespace

void BuildParameters(Program& program) {
  TreeBuilder builder(program);
  const compiler::CompileOutput& out = program.output;
  // A node for every leaf and about as many for the structs above them; programs are compiled
  // every frame, and this keeps the tree to a few allocations.
  builder.Reserve(2 * (out.uniforms.size() + out.inputs.size() + out.outputs.size()));

  for (const compiler::UniformInfo& u : out.uniforms) {
    Parameter* p = builder.AddLeaf(u.name);
    if (!p) continue;
    int index = static_cast<int>(p - program.parameters.data());
    p->semantic = u.semantic;
    p->variability = CG_UNIFORM;
    p->direction = CG_IN;
    p->referenced = u.referenced;
    p->global = !u.from_parameter;
    p->set = u.set;
    p->first_register = u.first_register;
    p->register_count = u.register_count;
    if (u.referenced) {
      p->resource = u.set == RegisterSet::kSampler
                        ? static_cast<CGresource>(CG_TEXUNIT0 + u.first_register)
                        : CG_C;
      p->resource_index = u.first_register;
    }
    ValueType element = u.type.value_class == ValueClass::kArray ? ElementType(u.type, u.set)
                                                                 : u.type;
    SetShape(*p, element);
    if (u.type.value_class == ValueClass::kArray)
      builder.AddElements(index, element, u.type.array_sizes, FloatsOf(element));
    else
      p->type = TypeOf(u.type);
    MergeUpwards(program, index);
  }

  auto add_varying = [&](const compiler::VaryingInfo& v, CGenum direction) {
    std::string_view name = v.name;
    if (name == "return" || name.starts_with("return.") || name.starts_with("return[")) return;
    int existing = builder.Find(name);
    if (existing >= 0) {  // an inout parameter: seen as an input already
      Parameter& p = program.parameters[existing];
      if (p.variability == CG_VARYING && p.direction != direction) p.direction = CG_INOUT;
      for (int c = p.first_child; c >= 0; c = program.parameters[c].next_sibling)
        program.parameters[c].direction = p.direction;
      MergeUpwards(program, existing);
      return;
    }
    Parameter* p = builder.AddLeaf(name);
    if (!p) return;
    int index = static_cast<int>(p - program.parameters.data());
    p->semantic = v.semantic;
    p->variability = CG_VARYING;
    p->direction = direction;
    p->referenced = v.referenced;
    p->resource = VaryingResource(v.usage, v.usage_index);
    p->resource_index = static_cast<unsigned long>(v.usage_index);
    ValueType element = v.type.value_class == ValueClass::kArray
                            ? ElementType(v.type, RegisterSet::kFloatConstant)
                            : v.type;
    SetShape(*p, element);
    if (v.type.value_class == ValueClass::kArray) {
      p->register_count = v.register_count;
      builder.AddElements(index, element, v.type.array_sizes, FloatsOf(element));
    } else {
      p->type = TypeOf(v.type);
    }
    MergeUpwards(program, index);
  };
  for (const compiler::VaryingInfo& v : out.inputs) add_varying(v, CG_IN);
  for (const compiler::VaryingInfo& v : out.outputs) add_varying(v, CG_OUT);

  // The entry's parameters come first, then the program's globals.
  std::vector<int> roots;
  roots.reserve(program.parameters.size());
  for (bool global : {false, true}) {
    for (int r = program.first_root; r >= 0; r = program.parameters[r].next_sibling)
      if (program.parameters[r].global == global) roots.push_back(r);
  }
  program.first_root = roots.empty() ? -1 : roots.front();
  for (size_t i = 0; i < roots.size(); ++i)
    program.parameters[roots[i]].next_sibling = i + 1 < roots.size() ? roots[i + 1] : -1;
}

}  // namespace cg
