// The preprocessor's working state, shared by preprocessor.cpp (input, directives),
// pp_macros.cpp (definitions and expansion) and pp_expression.cpp (#if arithmetic).
//
// Expansion follows the C rules with a "disabled while its expansion is being read" flag per
// macro: a name met while its macro is disabled is marked never to expand again, which gives
// the standard's results and ends every recursion. Expansion buffers sit on an explicit stack
// (no recursion), argument pre-expansion recurses once per nesting level of arguments and is
// bounded, and every expanded token is counted against a budget, so no input can loop or grow
// memory without end.
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "cg/compiler/lexer.h"
#include "cg/compiler/name_table.h"
#include "cg/compiler/preprocessor.h"

namespace cg::compiler::pp {

inline constexpr size_t kMaxIncludeDepth = 64;
inline constexpr size_t kMaxConditionalDepth = 1024;
inline constexpr size_t kMaxOutputTokens = size_t{1} << 20;
inline constexpr size_t kMaxExpansionWork = size_t{1} << 21;
inline constexpr size_t kMaxContexts = 4096;
inline constexpr int kMaxArgumentDepth = 128;
inline constexpr int kMaxExpressionDepth = 256;
inline constexpr size_t kMaxTotalSource = size_t{64} << 20;

struct PPToken {
  Token tok;
  bool no_expand = false;
};

enum class Builtin : uint8_t { kNone, kLine, kFile };

struct Macro {
  std::string_view name;
  bool function_like = false;
  bool variadic = false;
  bool disabled = false;
  Builtin builtin = Builtin::kNone;
  std::vector<std::string_view> params;  // the variadic one (__VA_ARGS__ or named) last
  std::vector<Token> body;
  std::vector<int> body_param;  // per body token: parameter index or -1
  SourceLocation loc;
};

struct Context {
  std::vector<PPToken> tokens;
  size_t pos = 0;
  Macro* macro = nullptr;  // enabled again once the buffer has been read to its end
};

struct Conditional {
  SourceLocation loc;
  bool taken = false;    // some group of this #if chain was (or is) active
  bool in_else = false;
};

struct FileState {
  std::unique_ptr<Lexer> lexer;
  std::optional<Token> peeked;
  size_t conditional_depth = 0;  // conditionals open when the file was entered
  std::string path;
  std::string dir;
};

inline bool IsIdentLike(const Token& t) {
  return t.kind == TokenKind::kIdentifier || t.IsKeyword();
}

class Preprocessor {
 public:
  Preprocessor(const PreprocessRequest& request, SourceManager& sources, DiagnosticSink& sink);
  std::vector<Token> Run();

 private:
  // Input.
  // Appends a token to the output, or stops the run when the output is full.
  bool Emit(const Token& t, std::vector<Token>& out) {
    if (out.size() >= kMaxOutputTokens) {
      OutputFull(t);
      return false;
    }
    out.push_back(t);
    return true;
  }
  void OutputFull(const Token& t);
  bool NextRaw(PPToken& out);
  bool NextExpanded(PPToken& out);
  bool NextIsLParen();
  Token FileNext();
  std::vector<Token> ReadLine();
  bool PushFile(std::string path, std::string text, SourceLocation included_from);
  void EndOfFile();

  // Directives.
  void HandleDirective(const Token& hash);
  void HandleInclude(const Token& directive);
  void HandleIf(const Token& directive, bool value);
  void HandleElif(const Token& directive);
  void HandleElse(const Token& directive);
  void HandleEndif(const Token& directive);
  void HandleLine(const Token& directive, std::vector<Token> line);
  void SkipGroup();
  bool OpenConditionalsInFile() const;

  // Macros (pp_macros.cpp).
  void Define(const Token& directive, const std::vector<Token>& line);
  void Undefine(const Token& directive, const std::vector<Token>& line);
  Macro* Find(std::string_view name) { return MayBeMacro(name) ? FindDefined(name) : nullptr; }
  // Most names are no macro's: a name whose first byte and length no macro has ever had is
  // answered without hashing it.
  bool MayBeMacro(std::string_view name) const {
    return !name.empty() &&
           (name_shapes_[static_cast<unsigned char>(name[0]) & 63] >> (name.size() & 63) & 1);
  }
  Macro* FindDefined(std::string_view name);
  void AddMacro(Macro& macro);
  bool CollectArguments(const Macro& macro, const PPToken& name,
                        std::vector<std::vector<PPToken>>& args);
  void Expand(Macro& macro, const PPToken& name, std::vector<std::vector<PPToken>> args);
  std::vector<PPToken> ExpandList(std::vector<PPToken> tokens);
  PPToken BuiltinToken(const Macro& macro, const PPToken& name);
  std::vector<PPToken> Stringify(const std::vector<PPToken>& arg, SourceLocation loc);
  bool CountWork(size_t tokens, SourceLocation loc);
  void Abort(SourceLocation loc, std::string message);

  // #if arithmetic (pp_expression.cpp).
  bool EvaluateCondition(const Token& directive, std::vector<Token> line);

  const PreprocessRequest& request_;
  SourceManager& sources_;
  DiagnosticSink& sink_;
  const FileSystem* fs_;
  RealFileSystem real_fs_;

  std::vector<FileState> files_;
  std::vector<Context> contexts_;
  bool list_mode_ = false;  // reading a token list (an argument, an #if line), not files
  int argument_depth_ = 0;
  std::vector<Conditional> conditionals_;

  std::deque<Macro> macro_store_;  // never shrinks: contexts may point at an #undef'd macro
  NameTable<Macro*> macros_;  // null for a name #undef'd
  // Per first byte (low six bits), a bit per name length (low six bits) of every macro ever
  // defined; #undef leaves its bit, so a set bit only means "look in macros_".
  std::array<uint64_t, 64> name_shapes_{};
  std::unordered_set<std::string> once_files_;
  size_t work_ = 0;
  size_t total_source_ = 0;
  bool aborted_ = false;
};

}  // namespace cg::compiler::pp
