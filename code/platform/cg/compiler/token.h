// Tokens: what the preprocessor hands to the parser.
//
// Contract: `text` is the token's spelling with line splices removed; it points into storage
// owned by the SourceManager, valid as long as the SourceManager. Keywords are the statement
// and qualifier words of the language; type names (float, float4x4, half3, sampler2D, ...) and
// `texture` are plain identifiers, left for the parser to look up. Number literals keep their
// suffix in `text` (f, h, x for fixed; u, l for integers); ParseIntLiteral and ParseFloatLiteral
// read them. A preprocessed stream always ends with exactly one kEndOfFile token.
#pragma once

#include <cstdint>
#include <string_view>

#include "cg/compiler/source.h"

namespace cg::compiler {

// X(enumerator, spelling). Keywords first, then punctuators.
#define QUILLET_CG_KEYWORDS(X)  \
  X(kIf, "if")                  \
  X(kElse, "else")              \
  X(kFor, "for")                \
  X(kWhile, "while")            \
  X(kDo, "do")                  \
  X(kReturn, "return")          \
  X(kBreak, "break")            \
  X(kContinue, "continue")      \
  X(kDiscard, "discard")        \
  X(kSwitch, "switch")          \
  X(kCase, "case")              \
  X(kDefault, "default")        \
  X(kGoto, "goto")              \
  X(kStruct, "struct")          \
  X(kTypedef, "typedef")        \
  X(kConst, "const")            \
  X(kStatic, "static")          \
  X(kUniform, "uniform")        \
  X(kIn, "in")                  \
  X(kOut, "out")                \
  X(kInout, "inout")            \
  X(kExtern, "extern")          \
  X(kVarying, "varying")        \
  X(kTrue, "true")              \
  X(kFalse, "false")            \
  X(kRegister, "register")      \
  X(kInline, "inline")          \
  X(kPacked, "packed")          \
  X(kUnpacked, "unpacked")

#define QUILLET_CG_PUNCTUATORS(X) \
  X(kLParen, "(")                 \
  X(kRParen, ")")                 \
  X(kLBracket, "[")               \
  X(kRBracket, "]")               \
  X(kLBrace, "{")                 \
  X(kRBrace, "}")                 \
  X(kSemicolon, ";")              \
  X(kComma, ",")                  \
  X(kDot, ".")                    \
  X(kEllipsis, "...")             \
  X(kQuestion, "?")               \
  X(kColon, ":")                  \
  X(kColonColon, "::")            \
  X(kAssign, "=")                 \
  X(kPlusAssign, "+=")            \
  X(kMinusAssign, "-=")           \
  X(kStarAssign, "*=")            \
  X(kSlashAssign, "/=")           \
  X(kPercentAssign, "%=")         \
  X(kAmpAssign, "&=")             \
  X(kPipeAssign, "|=")            \
  X(kCaretAssign, "^=")           \
  X(kShlAssign, "<<=")            \
  X(kShrAssign, ">>=")            \
  X(kPlus, "+")                   \
  X(kMinus, "-")                  \
  X(kStar, "*")                   \
  X(kSlash, "/")                  \
  X(kPercent, "%")                \
  X(kAmp, "&")                    \
  X(kPipe, "|")                   \
  X(kCaret, "^")                  \
  X(kTilde, "~")                  \
  X(kBang, "!")                   \
  X(kLess, "<")                   \
  X(kGreater, ">")                \
  X(kLessEqual, "<=")             \
  X(kGreaterEqual, ">=")          \
  X(kEqualEqual, "==")            \
  X(kBangEqual, "!=")             \
  X(kAmpAmp, "&&")                \
  X(kPipePipe, "||")              \
  X(kShl, "<<")                   \
  X(kShr, ">>")                   \
  X(kPlusPlus, "++")              \
  X(kMinusMinus, "--")            \
  X(kArrow, "->")                 \
  X(kHash, "#")                   \
  X(kHashHash, "##")

enum class TokenKind : uint8_t {
  kEndOfFile,
  kIdentifier,
  kIntLiteral,     // 1, 0x1F, 017, 10u, 3l
  kFloatLiteral,   // 1., .5, 1.0f, 1.0h, 1.0x, 1e-3, 2f
  kStringLiteral,  // "..." with its quotes
  kCharLiteral,    // 'a' with its quotes (only #if gives it meaning)
  kHeaderName,     // <file.cg> after #include, with its brackets
  kUnknown,        // a byte that starts no token (already reported)
#define QUILLET_CG_ENUM(name, spelling) name,
  QUILLET_CG_KEYWORDS(QUILLET_CG_ENUM) QUILLET_CG_PUNCTUATORS(QUILLET_CG_ENUM)
#undef QUILLET_CG_ENUM
};

struct Token {
  TokenKind kind = TokenKind::kEndOfFile;
  bool at_line_start = false;     // first token of its source line
  bool has_space_before = false;  // white space or a comment before it
  std::string_view text;
  SourceLocation loc;

  bool Is(TokenKind k) const { return kind == k; }
  bool IsKeyword() const { return kind >= TokenKind::kIf && kind <= TokenKind::kUnpacked; }
};

// "identifier", "integer literal", or the spelling in quotes for keywords and punctuators.
std::string_view TokenKindName(TokenKind kind);
// The keyword spelled `text`, or kIdentifier.
TokenKind KeywordKind(std::string_view text);

struct IntLiteral {
  uint64_t value = 0;
  bool is_unsigned = false;  // u suffix
  bool is_long = false;      // l suffix
  bool overflow = false;     // did not fit in 64 bits
};
// Reads a kIntLiteral's text (decimal, 0x hex, 0 octal, any mix of u/l suffixes).
IntLiteral ParseIntLiteral(std::string_view text);

struct FloatLiteral {
  double value = 0;
  char suffix = 0;  // 0, 'f' (float), 'h' (half) or 'x' (fixed)
};
// Reads a kFloatLiteral's text.
FloatLiteral ParseFloatLiteral(std::string_view text);

}  // namespace cg::compiler
