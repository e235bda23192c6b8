#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cg/compiler/lexer.h"
#include "cg/compiler/token_dump.h"

namespace cg::compiler {
namespace {

struct Lexed {
  SourceManager sources;
  DiagnosticSink sink;
  std::vector<Token> tokens;

  explicit Lexed(const std::string& text) {
    uint32_t file = sources.AddFile("t.cg", text);
    tokens = LexFile(sources, file, sink);
  }
  std::string Messages() const {
    std::string out;
    for (const Diagnostic& d : sink.Diagnostics()) {
      out += std::to_string(d.loc.line) + ":" + std::to_string(d.loc.column) + ": " +
             d.message + "\n";
    }
    return out;
  }
};

TEST(Lexer, LiteralForms) {
  struct Case {
    const char* text;
    TokenKind kind;
  };
  const Case cases[] = {
      {"1", TokenKind::kIntLiteral},        {"1.", TokenKind::kFloatLiteral},
      {".5", TokenKind::kFloatLiteral},     {"1.0f", TokenKind::kFloatLiteral},
      {"1.0h", TokenKind::kFloatLiteral},   {"1.0x", TokenKind::kFloatLiteral},
      {"1e-3", TokenKind::kFloatLiteral},   {"1.5e+2f", TokenKind::kFloatLiteral},
      {"2E10", TokenKind::kFloatLiteral},   {"2f", TokenKind::kFloatLiteral},
      {"0x1F", TokenKind::kIntLiteral},     {"0X1fu", TokenKind::kIntLiteral},
      {"017", TokenKind::kIntLiteral},      {"10u", TokenKind::kIntLiteral},
      {"3l", TokenKind::kIntLiteral},       {"7UL", TokenKind::kIntLiteral},
      {"\"a\\\"b\"", TokenKind::kStringLiteral}, {"'x'", TokenKind::kCharLiteral},
  };
  for (const Case& c : cases) {
    Lexed lexed(c.text);
    ASSERT_EQ(lexed.tokens.size(), 2u) << c.text;
    EXPECT_EQ(lexed.tokens[0].kind, c.kind) << c.text;
    EXPECT_EQ(lexed.tokens[0].text, c.text);
    EXPECT_EQ(lexed.Messages(), "") << c.text;
  }
}

TEST(Lexer, LiteralValues) {
  EXPECT_EQ(ParseIntLiteral("0x1F").value, 31u);
  EXPECT_EQ(ParseIntLiteral("017").value, 15u);
  EXPECT_EQ(ParseIntLiteral("0").value, 0u);
  IntLiteral u = ParseIntLiteral("10ul");
  EXPECT_EQ(u.value, 10u);
  EXPECT_TRUE(u.is_unsigned);
  EXPECT_TRUE(u.is_long);
  EXPECT_TRUE(ParseIntLiteral("99999999999999999999999").overflow);
  FloatLiteral f = ParseFloatLiteral("1.5e+2f");
  EXPECT_DOUBLE_EQ(f.value, 150.0);
  EXPECT_EQ(f.suffix, 'f');
  EXPECT_EQ(ParseFloatLiteral("1.0h").suffix, 'h');
  EXPECT_EQ(ParseFloatLiteral("1.0x").suffix, 'x');
  EXPECT_EQ(ParseFloatLiteral(".5").suffix, 0);
  EXPECT_DOUBLE_EQ(ParseFloatLiteral(".5").value, 0.5);
  EXPECT_DOUBLE_EQ(ParseFloatLiteral("2f").value, 2.0);
  EXPECT_DOUBLE_EQ(ParseFloatLiteral("1.").value, 1.0);
  EXPECT_DOUBLE_EQ(ParseFloatLiteral("1e-3").value, 0.001);
  EXPECT_DOUBLE_EQ(ParseFloatLiteral("2.5E2h").value, 250.0);
}

TEST(Lexer, MalformedInputIsReportedAndLexingGoesOn) {
  struct Case {
    std::string text;
    const char* messages;
  };
  const Case cases[] = {
      {"1e x", "1:1: exponent has no digits in '1e'\n"},
      {"0x;", "1:1: hexadecimal literal '0x' has no digits\n"},
      {"09", "1:1: invalid digit in octal literal '09'\n"},
      {"1.0q", "1:1: invalid suffix 'q' on floating-point literal\n"},
      {"12abc", "1:1: invalid suffix 'abc' on integer literal\n"},
      {"a @ b", "1:3: unexpected character '@'\n"},
      {"a $` b", "1:3: unexpected character '$'\n"},
      {"x \xC3\xA9t\xC3\xA9", "1:3: non-ASCII character outside a comment or string\n"
                              "1:6: non-ASCII character outside a comment or string\n"},
      {std::string("a\0b", 3), "1:2: unexpected NUL byte in source\n"},
      {"a \x01", "1:3: unexpected control character 0x01\n"},
      {"\"abc\nx", "1:1: missing terminating \" character\n"},
      {"x /* never closed", "1:3: unterminated comment\n"},
      {"// caf\xC3\xA9 \x01\n/* \xFF */ ok", ""},
  };
  for (const Case& c : cases) {
    Lexed lexed(c.text);
    EXPECT_EQ(lexed.Messages(), c.messages) << c.text;
    EXPECT_EQ(lexed.tokens.back().kind, TokenKind::kEndOfFile);
  }
}

TEST(Lexer, PunctuatorsTakeTheLongestMatch) {
  Lexed lexed("<<= >>= << >> <= >= == != && || ++ -- += -= *= /= %= &= |= ^= :: -> ... ## # ."
              "a.b x+++y");
  std::vector<TokenKind> kinds;
  for (const Token& t : lexed.tokens) kinds.push_back(t.kind);
  using K = TokenKind;
  const std::vector<K> expected = {
      K::kShlAssign, K::kShrAssign, K::kShl, K::kShr, K::kLessEqual, K::kGreaterEqual,
      K::kEqualEqual, K::kBangEqual, K::kAmpAmp, K::kPipePipe, K::kPlusPlus, K::kMinusMinus,
      K::kPlusAssign, K::kMinusAssign, K::kStarAssign, K::kSlashAssign, K::kPercentAssign,
      K::kAmpAssign, K::kPipeAssign, K::kCaretAssign, K::kColonColon, K::kArrow, K::kEllipsis,
      K::kHashHash, K::kHash, K::kDot, K::kIdentifier, K::kDot, K::kIdentifier,
      K::kIdentifier, K::kPlusPlus, K::kPlus, K::kIdentifier, K::kEndOfFile};
  EXPECT_EQ(kinds, expected);
}

TEST(Lexer, KeywordsButNotTypeNames) {
  Lexed lexed("if else uniform inout discard float4x4 half3 sampler2D texture main");
  EXPECT_EQ(lexed.tokens[0].kind, TokenKind::kIf);
  EXPECT_EQ(lexed.tokens[1].kind, TokenKind::kElse);
  EXPECT_EQ(lexed.tokens[2].kind, TokenKind::kUniform);
  EXPECT_EQ(lexed.tokens[3].kind, TokenKind::kInout);
  EXPECT_EQ(lexed.tokens[4].kind, TokenKind::kDiscard);
  for (size_t i = 5; i < 10; ++i) EXPECT_EQ(lexed.tokens[i].kind, TokenKind::kIdentifier);
  EXPECT_TRUE(lexed.tokens[0].IsKeyword());
  EXPECT_FALSE(lexed.tokens[5].IsKeyword());
}

TEST(Lexer, LocationsLineEndsAndSplices) {
  // LF, CRLF, a lone CR, a tab, and a splice inside an identifier.
  Lexed lexed("a\r\n\tb\rc\nflo\\\nat4 x\\\r\ny");
  std::string dump = DumpTokens(lexed.sources, lexed.tokens);
  EXPECT_EQ(dump,
            "t.cg:1:1 identifier a\n"
            "t.cg:2:2 identifier b\n"
            "t.cg:3:1 identifier c\n"
            "t.cg:4:1 identifier float4\n"
            "t.cg:5:5 identifier xy\n"
            "t.cg:6:2 end of file\n");
  EXPECT_TRUE(lexed.tokens[1].at_line_start);
  EXPECT_TRUE(lexed.tokens[1].has_space_before);
  EXPECT_FALSE(lexed.tokens[4].has_space_before && lexed.tokens[4].at_line_start);
}

TEST(Lexer, LineCommentsEndAtEveryKindOfLineEnd) {
  Lexed lexed("a // one\rb // two\r\nc // three\nd // to the end");
  EXPECT_EQ(DumpTokens(lexed.sources, lexed.tokens),
            "t.cg:1:1 identifier a\n"
            "t.cg:2:1 identifier b\n"
            "t.cg:3:1 identifier c\n"
            "t.cg:4:1 identifier d\n"
            "t.cg:4:16 end of file\n");
  EXPECT_TRUE(lexed.tokens[1].at_line_start);
}

TEST(Lexer, OneTokenForPaste) {
  TokenKind kind;
  EXPECT_TRUE(LexesAsOneToken("float4", kind));
  EXPECT_EQ(kind, TokenKind::kIdentifier);
  EXPECT_TRUE(LexesAsOneToken("<<=", kind));
  EXPECT_EQ(kind, TokenKind::kShlAssign);
  EXPECT_TRUE(LexesAsOneToken("1.5f", kind));
  EXPECT_FALSE(LexesAsOneToken("+-", kind));
  EXPECT_FALSE(LexesAsOneToken("//", kind));
  EXPECT_FALSE(LexesAsOneToken("a b", kind));
  EXPECT_FALSE(LexesAsOneToken("", kind));
}

}  // namespace
}  // namespace cg::compiler
