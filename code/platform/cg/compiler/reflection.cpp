#include "cg/compiler/reflection.h"

#include "cg/compiler/lower_impl.h"

namespace cg::compiler {

ValueType DescribeType(const Type* type) {
  ValueType v;
  if (type == nullptr) return v;
  while (type->IsArray()) {
    v.array_sizes.push_back(type->array_size);
    type = type->element;
  }
  switch (type->kind) {
    case TypeKind::kScalar: v.value_class = ValueClass::kScalar; break;
    case TypeKind::kVector: v.value_class = ValueClass::kVector; break;
    case TypeKind::kMatrix: v.value_class = ValueClass::kMatrix; break;
    case TypeKind::kSampler: v.value_class = ValueClass::kSampler; break;
    case TypeKind::kStruct:
      v.value_class = ValueClass::kStruct;
      v.struct_name = std::string(type->name);
      break;
    default: break;
  }
  if (type->IsNumeric()) {
    v.scalar = type->scalar;
    v.rows = type->rows;
    v.columns = type->cols;
  }
  v.sampler = type->sampler;
  v.element_class = v.value_class;
  if (!v.array_sizes.empty()) v.value_class = ValueClass::kArray;
  return v;
}

std::string ValueType::Name() const {
  std::string s;
  switch (value_class == ValueClass::kArray ? element_class : value_class) {
    case ValueClass::kScalar: s = std::string(ScalarName(scalar)); break;
    case ValueClass::kVector: s = std::string(ScalarName(scalar)) + std::to_string(columns); break;
    case ValueClass::kMatrix:
      s = std::string(ScalarName(scalar)) + std::to_string(rows) + "x" + std::to_string(columns);
      break;
    case ValueClass::kSampler: {
      static const char* const kNames[] = {"sampler", "sampler1D", "sampler2D", "sampler3D",
                                           "samplerCUBE", "samplerRECT"};
      s = kNames[static_cast<int>(sampler)];
      break;
    }
    case ValueClass::kStruct: s = struct_name; break;
    default: break;
  }
  for (int n : array_sizes) {
    s += '[';
    s += std::to_string(n);
    s += ']';
  }
  return s;
}

const UniformInfo* CompileOutput::FindUniform(std::string_view name) const {
  for (const UniformInfo& u : uniforms)
    if (u.name == name) return &u;
  return nullptr;
}

void Reflect(const EntryAnalysis& entry, const GeneratedCode& code, CompileOutput& out) {
  out.uniforms.clear();
  out.uniforms.reserve(entry.uniforms.size());
  for (size_t k = 0; k < entry.uniforms.size(); ++k) {
    const Uniform& u = entry.uniforms[k];
    UniformInfo info;
    info.name = u.name;
    info.semantic = std::string(u.semantic);
    info.type = DescribeType(u.type);
    const Type* element = u.type;
    while (element->IsArray()) element = element->element;
    info.set = element->IsSampler() ? RegisterSet::kSampler : RegisterSet::kFloatConstant;
    if (k < code.uniform_register.size() && code.uniform_register[k] >= 0) {
      info.referenced = true;
      info.first_register = static_cast<uint32_t>(code.uniform_register[k]);
      info.register_count = code.uniform_count[k];
    }
    info.from_parameter = u.root == RootKind::kParameter;
    out.uniforms.push_back(std::move(info));
  }
  auto varyings = [](const std::vector<Varying>& list, const std::vector<int32_t>& regs, bool inputs) {
    std::vector<VaryingInfo> result;
    result.reserve(list.size());
    for (size_t k = 0; k < list.size(); ++k) {
      const Varying& v = list[k];
      VaryingInfo info;
      info.name = v.name;
      info.usage = v.semantic.usage;
      info.usage_index = v.semantic.index;
      info.semantic = std::string(UsageName(v.semantic.usage)) + std::to_string(v.semantic.index);
      info.type = DescribeType(v.type);
      info.register_count = static_cast<uint32_t>(v.count);
      const int32_t r = k < regs.size() ? regs[k] : -1;
      info.referenced = inputs ? r >= 0 : true;
      info.register_index = r >= 0 ? static_cast<uint32_t>(r) : 0;
      result.push_back(std::move(info));
    }
    return result;
  };
  out.inputs = varyings(entry.inputs, code.input_register, true);
  out.outputs = varyings(entry.outputs, code.output_register, false);
}

std::string AssemblyHeader(const CompileOutput& out, std::string_view entry_name) {
  std::string s = "// " + std::string(ProfileName(out.profile)) + ", entry " + std::string(entry_name) + "\n";
  auto range = [](char prefix, uint32_t first, uint32_t count) {
    std::string r(1, prefix);
    r += std::to_string(first);
    if (count > 1) {
      r += '-';
      r += prefix;
      r += std::to_string(first + count - 1);
    }
    return r;
  };
  s += "// Parameters:\n";
  for (const UniformInfo& u : out.uniforms) {
    s += "//   " + u.type.Name() + " " + u.name;
    if (!u.semantic.empty()) s += " : " + u.semantic;
    if (!u.referenced) s += "  (unused)\n";
    else s += "  " + range(u.set == RegisterSet::kSampler ? 's' : 'c', u.first_register, u.register_count) + "\n";
  }
  s += "// Inputs:\n";
  for (const VaryingInfo& v : out.inputs) {
    s += "//   " + v.type.Name() + " " + v.name + " : " + v.semantic;
    if (!v.referenced) s += "  (unused)\n";
    else if (v.usage == Usage::kVPos) s += "  vPos\n";
    else if (v.usage == Usage::kFace) s += "  vFace\n";
    else s += "  " + range('v', v.register_index, v.register_count) + "\n";
  }
  s += "// Outputs:\n";
  for (const VaryingInfo& v : out.outputs) {
    s += "//   " + v.type.Name() + " " + v.name + " : " + v.semantic + "  ";
    if (out.profile == Profile::kVs30) s += range('o', v.register_index, v.register_count);
    else if (v.usage == Usage::kDepth) s += "oDepth";
    else s += "oC" + std::to_string(v.register_index);
    s += "\n";
  }
  return s;
}

}  // namespace cg::compiler
