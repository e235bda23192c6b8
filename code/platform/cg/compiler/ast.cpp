#include "cg/compiler/ast.h"

#include <algorithm>

namespace cg::compiler {

namespace {
constexpr size_t kChunkSize = 64 * 1024;
}

void* Arena::AllocateInNewChunk(size_t size, size_t align) {
  size_t chunk = std::max(kChunkSize, size + align);
  chunks_.push_back(std::unique_ptr<std::byte[]>(new std::byte[chunk]));  // not zeroed
  next_ = chunks_.back().get();
  left_ = chunk;
  return Allocate(size, align);
}

std::string_view Arena::CopyString(std::string_view text) {
  if (text.empty()) return {};
  char* out = static_cast<char*>(Allocate(text.size(), 1));
  std::memcpy(out, text.data(), text.size());
  return {out, text.size()};
}

std::string_view OpSpelling(Op op) {
  switch (op) {
    case Op::kNone: return "";
    case Op::kAdd: return "+";
    case Op::kSub: return "-";
    case Op::kMul: return "*";
    case Op::kDiv: return "/";
    case Op::kMod: return "%";
    case Op::kLess: return "<";
    case Op::kGreater: return ">";
    case Op::kLessEqual: return "<=";
    case Op::kGreaterEqual: return ">=";
    case Op::kEqual: return "==";
    case Op::kNotEqual: return "!=";
    case Op::kLogicalAnd: return "&&";
    case Op::kLogicalOr: return "||";
    case Op::kBitAnd: return "&";
    case Op::kBitOr: return "|";
    case Op::kBitXor: return "^";
    case Op::kShiftLeft: return "<<";
    case Op::kShiftRight: return ">>";
    case Op::kNegate: return "-";
    case Op::kPlus: return "+";
    case Op::kNot: return "!";
    case Op::kBitNot: return "~";
    case Op::kPreIncrement: return "++";
    case Op::kPreDecrement: return "--";
    case Op::kPostIncrement: return "++";
    case Op::kPostDecrement: return "--";
  }
  return "?";
}

const VarDecl* StructDecl::Member(std::string_view member_name) const {
  for (const VarDecl* m : members)
    if (m->name == member_name) return m;
  return nullptr;
}

}  // namespace cg::compiler
