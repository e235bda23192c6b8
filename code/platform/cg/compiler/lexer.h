// The lexer: source text to tokens, one pass, no backtracking beyond a token.
//
// Contract: Lexer walks one file of the SourceManager. Line splices (backslash-newline) are
// removed first (in a copy kept by the SourceManager, only when the file has any), so tokens
// never contain them; each token's location is still its place in the original text. CR, LF
// and CRLF all end a line. Bad input (a stray byte, NUL, non-ASCII, a malformed number, an
// unterminated comment or string) is reported to the sink, unless the lexer is quiet (skipped
// #if groups), and lexing goes on: a bad byte becomes one kUnknown token per run, a malformed
// number stays a number token with its text. The lexer never reads past the end of the text.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>
#include <vector>

#include "cg/compiler/diagnostics.h"
#include "cg/compiler/source.h"
#include "cg/compiler/token.h"

namespace cg::compiler {

class Lexer {
 public:
  Lexer(SourceManager& sources, uint32_t file, DiagnosticSink& sink);

  // The next token; kEndOfFile (repeatedly) at the end.
  Token Next();
  // After `#include`: a `<...>` on the rest of the line as one kHeaderName token, else Next().
  Token NextHeaderName();

  // Reads on, appending to `out` the tokens that need no preprocessing, until one of these:
  enum class PlainStop {
    kOther,    // a token that may need it (the end of the file, a '#' that begins a line, a name
               // whose first byte and length `names` marks): in `stop`, not appended
    kFull,     // `out` held `limit` tokens: the token that did not fit is in `stop`
    kStopped,  // the sink stopped taking diagnostics: nothing more is read
  };
  // `names` has, per first byte (low six bits), a bit per length (low six bits).
  PlainStop NextPlain(std::vector<Token>& out, size_t limit,
                      const std::array<uint64_t, 64>& names, Token* stop);
  // Quiet lexers report nothing (inside a skipped conditional group).
  void SetQuiet(bool quiet) { quiet_ = quiet; }
  uint32_t file() const { return file_; }

 private:
  // Next() into `token`, which must be a default Token.
  void Lex(Token& token);
  void SkipSpaceAndComments(Token& token);
  SourceLocation Loc(size_t offset) const {
    const uint32_t original =
        static_cast<uint32_t>(offset) + (splices_.empty() ? 0 : SplicedBefore(offset));
    // Most tokens share the line of the one before.
    if (original < line_begin_ || original >= line_end_) FindLine(original);
    return SourceLocation{file_, line_index_ + 1, original - line_begin_ + 1, 0};
  }
  // Bytes of splices removed before `offset` in text_.
  uint32_t SplicedBefore(size_t offset) const;
  void Report(size_t offset, std::string message);

  SourceManager& sources_;
  DiagnosticSink& sink_;
  uint32_t file_;
  const std::vector<uint32_t>* line_starts_;  // the file's line table, fixed once it is added
  std::string_view text_;  // splice-free text
  // Offsets in text_ at which a splice was removed, with the bytes removed up to there.
  std::vector<std::pair<uint32_t, uint32_t>> splices_;
  size_t pos_ = 0;
  // Line of the last location asked for, and where it begins and ends: tokens come in order,
  // so lines advance, never search.
  void FindLine(uint32_t original) const;
  mutable uint32_t line_index_ = 0;
  mutable uint32_t line_begin_ = 0;
  mutable uint32_t line_end_ = 0;  // past the line; 0 until the first location is asked for
  bool at_line_start_ = true;
  bool quiet_ = false;
};

// True when `text` spells exactly one token (for ##); its kind in `kind`.
bool LexesAsOneToken(std::string_view text, TokenKind& kind);

// All tokens of one text, for tests and tools; ends with kEndOfFile.
std::vector<Token> LexFile(SourceManager& sources, uint32_t file, DiagnosticSink& sink);

}  // namespace cg::compiler
