#include <gtest/gtest.h>

#include <string>

#include "preprocessor_fixture.h"

namespace cg::compiler {
namespace {

using testing::PreprocessRun;
using testing::Respell;

struct Case {
  const char* name;
  const char* source;
  const char* expected;  // the output, spelled naturally
};

class ExpandsTo : public ::testing::TestWithParam<Case> {};

TEST_P(ExpandsTo, WithoutMessages) {
  PreprocessRun run;
  run.Run(GetParam().source);
  EXPECT_EQ(run.Spelled(), Respell(GetParam().expected));
  EXPECT_EQ(run.Messages(), "");
}

const Case kMacroCases[] = {
    {"ObjectLike", "#define A 1\nA + A", "1 + 1"},
    {"FunctionLike", "#define F(x, y) x * y\nF(1, 2) F((a, b), c)", "1 * 2 (a, b) * c"},
    {"EmptyParameterList", "#define P() int\nP() P", "int P"},
    {"NameWithoutParenthesesStays", "#define F(x) x\nF + 1", "F + 1"},
    {"InvocationAcrossLines", "#define F(x) <x>\nF\n(\n1\n)", "<1>"},
    {"Variadic", "#define V(f, ...) call(f, __VA_ARGS__)\nV(a, b, c) V(a, )",
     "call(a, b, c) call(a, )"},
    {"VariadicCommaDropped", "#define V(f, ...) call(f, ## __VA_ARGS__)\nV(a) V(a, b)",
     "call(a) call(a, b)"},
    {"Stringify", "#define S(x) #x\nS(a  +   \"b\\n\") S()", R"("a + \"b\\n\"" "")"},
    {"Paste", "#define P(a, b) a ## b\nP(float, 4) P(x, ) P(, y) P(,) P(<, <=)",
     "float4 x y <<="},
    {"PastedNameIsRescanned", "#define AB done\n#define P(a, b) a##b\nP(A, B)", "done"},
    {"ArgumentsExpandedFirst", "#define ONE 1\n#define F(x) x x\nF(ONE)", "1 1"},
    {"ArgumentNextToPasteNotExpanded", "#define ONE 1\n#define F(x) x##2 x\nF(ONE)", "ONE2 1"},
    {"SelfReferenceStops", "#define foo foo\n#define a b\n#define b a\nfoo a b", "foo a b"},
    {"IndirectRecursionStops", "#define f(x) g(x)\n#define g(x) f(x)\nf(1)", "f(1)"},
    {"MacroMakesParameterList", "#define ARGS float4 p : POSITION, float2 t : TEXCOORD0\n"
                                "void main(ARGS) {}",
     "void main(float4 p : POSITION, float2 t : TEXCOORD0) {}"},
    {"Redefinition", "#define A 1\n#undef A\n#define A 2\nA", "2"},
    {"KeywordAsMacro", "#define inline\ninline float f();", "float f();"},
    // The C standard's rescanning examples.
    {"StandardExample3",
     "#define x 3\n#define f(a) f(x * (a))\n#undef x\n#define x 2\n#define g f\n"
     "#define z z[0]\n#define h g(~\n#define m(a) a(w)\n#define w 0,1\n#define t(a) a\n"
     "#define p() int\n#define q(x) x\n#define r(x,y) x ## y\n#define str(x) # x\n"
     "f(y+1) + f(f(z)) % t(t(g)(0) + t)(1);\n"
     "g(x+(3,4)-w) | h 5) & m\n(f)^m(m);\n"
     "p() i[q()] = { q(1), r(2,3), r(4,), r(,5), r(,) };\n"
     "char c[2][6] = { str(hello), str() };\n",
     "f(2 * (y+1)) + f(2 * (f(2 * (z[0])))) % f(2 * (0)) + t(1);\n"
     "f(2 * (2+(3,4)-0,1)) | f(2 * (~ 5)) & f(2 * (0,1))^m(0,1);\n"
     "int i[] = { 1, 23, 4, 5, };\n"
     "char c[2][6] = { \"hello\", \"\" };\n"},
    {"StandardExample4",
     "#define str(s) # s\n#define xstr(s) str(s)\n"
     "#define debug(s, t) printf(\"x\" # s \"= %d, x\" # t \"= %s\", \\\n x ## s, x ## t)\n"
     "#define glue(a, b) a ## b\n#define xglue(a, b) glue(a, b)\n"
     "#define HIGHLOW \"hello\"\n#define LOW LOW \", world\"\n"
     "debug(1, 2);\nglue(HIGH, LOW);\nxglue(HIGH, LOW)\nxstr(__LINE__)\n",
     "printf(\"x\" \"1\" \"= %d, x\" \"2\" \"= %s\", x1, x2);\n\"hello\";\n"
     "\"hello\" \", world\"\n\"12\""},
    {"LineAndFile", "a __LINE__\n\n__FILE__ __LINE__", "a 1 \"main.cg\" 3"},
    {"LineDirective", "#line 100 \"x.cg\"\n__LINE__ __FILE__\n__LINE__", "100 \"x.cg\" 101"},
    {"PragmaIsIgnoredAndNotExpanded", "#define once oops\n#pragma anything (at all\n"
                                      "#pragma once\nok",
     "ok"},
    {"NullDirective", "#\n# \nok", "ok"},
};
INSTANTIATE_TEST_SUITE_P(Macros, ExpandsTo, ::testing::ValuesIn(kMacroCases),
                         [](const auto& info) { return std::string(info.param.name); });

const Case kConditionalCases[] = {
    {"IfElse", "#if 1\na\n#else\nb\n#endif\n#if 0\nc\n#else\nd\n#endif", "a d"},
    {"ElifChain", "#if 0\na\n#elif 2 > 1\nb\n#elif 1\nc\n#else\nd\n#endif", "b"},
    {"IfdefIfndef", "#define X\n#ifdef X\na\n#endif\n#ifndef X\nb\n#endif\n#ifndef Y\nc\n#endif",
     "a c"},
    {"SkippedTextNeedNotBeValid",
     "#if 0\n#if garbage '\n#error no\n#endif\n1e 0x @ \"open\n#elif 0\nno\n#else\nok\n#endif",
     "ok"},
    {"Arithmetic",
     "#if (1 << 4) == 16 && -1 < 0 && 10 / 3 == 3 && 10 % 3 == 1 && (0 ? 3 : 4) == 4 && "
     "~0 == -1 && 0x1F == 31 && 017 == 15 && (2, 3) == 3 && (5 & 3 | 8 ^ 1) == 9 && 'a' == 97\n"
     "ok\n#endif",
     "ok"},
    {"UnsignedComparison", "#if -1 > 0u\nok\n#endif", "ok"},
    {"DefinedForms", "#define A\n#if defined A && defined(A) && !defined B\nok\n#endif", "ok"},
    {"UndefinedNamesAreZero", "#if UNKNOWN == 0 && !UNKNOWN\nok\n#endif", "ok"},
    {"MacrosInConditions", "#define V 3\n#define TWICE(x) ((x) * 2)\n#if TWICE(V) == 6\nok\n#endif",
     "ok"},
    {"ShortCircuitHidesDivisionByZero", "#if 0 && 1 / 0\n#elif 1 || 1 % 0\nok\n#endif", "ok"},
    {"ProfileMacros", "#if QUILLET_CGC && defined(QUILLET_PROFILE_VS_3_0) && "
                      "!defined(QUILLET_PROFILE_PS_3_0)\nok\n#endif",
     "ok"},
};
INSTANTIATE_TEST_SUITE_P(Conditionals, ExpandsTo, ::testing::ValuesIn(kConditionalCases),
                         [](const auto& info) { return std::string(info.param.name); });

class Refuses : public ::testing::TestWithParam<Case> {};

TEST_P(Refuses, WithTheMessage) {
  PreprocessRun run;
  run.Run(GetParam().source);
  EXPECT_EQ(run.Messages(), GetParam().expected);
  EXPECT_EQ(run.tokens.back().kind, TokenKind::kEndOfFile);
}

const Case kErrorCases[] = {
    {"DivisionByZero", "#if 1 / 0\n#endif", "main.cg:1:7: division by zero in #if\n"},
    {"UnbalancedParenthesis", "#if (1\n#endif", "main.cg:1:5: missing ')' in preprocessor expression\n"},
    {"EmptyCondition", "#if\n#endif", "main.cg:1:2: #if with no expression\n"},
    {"MissingOperator", "#if 1 2\n#endif", "main.cg:1:7: missing binary operator before '2'\n"},
    {"FloatInCondition", "#if 1.5\n#endif",
     "main.cg:1:5: floating-point literal in preprocessor expression\n"},
    {"ErrorDirective", "ok\n  #error stop  here", "main.cg:2:3: #error stop here\n"},
    {"EndifWithoutIf", "#endif", "main.cg:1:2: #endif without #if\n"},
    {"ElseAfterElse", "#if 1\n#else\n#else\n#endif", "main.cg:3:2: #else after #else\n"},
    {"UnterminatedIf", "#if 1\na", "main.cg:1:2: unterminated conditional directive\n"},
    {"UnknownDirective", "#foo bar", "main.cg:1:2: unknown preprocessing directive '#foo'\n"},
    {"TooManyArguments", "#define F(x) x\nF(1, 2)",
     "main.cg:2:1: macro 'F' takes 1 argument, but 2 were given\n"},
    {"UnterminatedArguments", "#define F(x) x\nF(1",
     "main.cg:2:1: unterminated argument list invoking macro 'F'\n"},
    {"BadPaste", "#define P(a, b) a ## b\nP(+, -)",
     "main.cg:2:3: pasting \"+\" and \"-\" does not give a valid token\n"},
    {"HashWithoutParameter", "#define S(x) #y", "main.cg:1:14: '#' is not followed by a macro parameter\n"},
    {"PasteAtEnd", "#define P(x) x ##", "main.cg:1:16: '##' cannot appear at either end of a macro expansion\n"},
    {"DuplicateParameter", "#define F(x, x) x", "main.cg:1:14: duplicate macro parameter 'x'\n"},
    {"DefineDefined", "#define defined", "main.cg:1:9: 'defined' cannot be used as a macro name\n"},
    {"RedefinitionWarns", "#define A 1\n#define A 2", "main.cg:2:9: 'A' redefined\n"},
    {"MissingInclude", "#include \"missing.cg\"", "main.cg:1:10: cannot open include file 'missing.cg'\n"},
    {"BadInclude", "#include missing", "main.cg:1:10: #include expects \"FILENAME\" or <FILENAME>\n"},
    {"LineOutOfRange", "#line 0", "main.cg:1:7: #line number out of range\n"},
    {"LineWithoutNumber", "#line x", "main.cg:1:7: #line expects a line number\n"},
};
INSTANTIATE_TEST_SUITE_P(Errors, Refuses, ::testing::ValuesIn(kErrorCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Preprocessor, CommandLineDefines) {
  PreprocessRun run;
  run.request.defines = {"A", "B=2", "C(x)=x+1", "E="};
  run.Run("A B C(3) [E]");
  EXPECT_EQ(run.Spelled(), Respell("1 2 3+1 []"));
  EXPECT_EQ(run.Messages(), "");
}

TEST(Preprocessor, MainSourceFromMemoryAndMissingMainFile) {
  PreprocessRun run;
  run.request.main_source = "x";
  run.tokens = Preprocess(run.request, run.sources, run.sink);
  EXPECT_EQ(run.Spelled(), "x");

  PreprocessRun missing;
  missing.request.main_file = "nowhere.cg";
  missing.tokens = Preprocess(missing.request, missing.sources, missing.sink);
  EXPECT_EQ(missing.Messages(), "cannot open source file 'nowhere.cg'\n");
  ASSERT_EQ(missing.tokens.size(), 1u);
}

TEST(Preprocessor, IncludeSearchOrder) {
  PreprocessRun run;
  run.request.main_file = "dir/main.cg";
  run.request.include_dirs = {"inc", "more"};
  run.files.Add("dir/common.cg", "local");
  run.files.Add("inc/common.cg", "from_inc");
  run.files.Add("inc/sub/a.cg", "#include \"b.cg\"");
  run.files.Add("inc/sub/b.cg", "beside_includer");
  run.files.Add("inc/b.cg", "wrong_b");
  run.files.Add("more/only_here.cg", "from_more");
  run.Run("#include \"common.cg\"\n#include <common.cg>\n#include <sub/a.cg>\n"
          "#include \"only_here.cg\"\n#define H \"common.cg\"\n#include H\n");
  EXPECT_EQ(run.Spelled(), "local from_inc beside_includer from_more local");
  EXPECT_EQ(run.Messages(), "");
}

TEST(Preprocessor, IncludeGuardsAndPragmaOnce) {
  PreprocessRun run;
  run.files.Add("guarded.cg", "#ifndef G\n#define G\nguarded\n#endif\n");
  run.files.Add("once.cg", "#pragma once\nonce\n");
  run.Run("#include \"guarded.cg\"\n#include \"guarded.cg\"\n#include \"once.cg\"\n"
          "#include \"./once.cg\"\n");
  EXPECT_EQ(run.Spelled(), "guarded once");
  EXPECT_EQ(run.Messages(), "");
}

TEST(Preprocessor, IncludeCycleIsAnError) {
  PreprocessRun run;
  run.files.Add("a.cg", "a\n#include \"b.cg\"\n");
  run.files.Add("b.cg", "#include \"a.cg\"\n");
  run.Run("#include \"a.cg\"\nafter");
  EXPECT_NE(run.Messages().find("#include cycle: 'a.cg' includes itself"), std::string::npos)
      << run.Messages();
  EXPECT_EQ(run.sink.ErrorCount(), 1u);
}

TEST(Preprocessor, LocationsThroughIncludesAndMacros) {
  PreprocessRun run;
  run.files.Add("lib/defs.cg", "#define SCALE(v) ((v) * scale)\n\nfrom_header");
  run.Run("#include \"lib/defs.cg\"\nfloat4 x = SCALE(y);\n");
  ASSERT_GE(run.tokens.size(), 2u);
  const Token& header = run.tokens[0];
  EXPECT_EQ(run.sources.File(header.loc.file).name, "lib/defs.cg");
  EXPECT_EQ(header.loc.line, 3u);
  EXPECT_EQ(header.loc.column, 1u);
  for (const Token& t : run.tokens) {
    if (t.text == "scale") {
      // Spelled in the header's macro body, expanded from main.cg line 2.
      EXPECT_EQ(run.sources.File(t.loc.file).name, "lib/defs.cg");
      EXPECT_EQ(t.loc.line, 1u);
      EXPECT_EQ(t.loc.column, 25u);
      ASSERT_NE(t.loc.expansion, 0u);
      const MacroExpansion& e = run.sources.Expansion(t.loc.expansion);
      EXPECT_EQ(e.macro, "SCALE");
      EXPECT_EQ(run.sources.File(e.site.file).name, "main.cg");
      EXPECT_EQ(e.site.line, 2u);
      EXPECT_EQ(e.site.column, 12u);
    }
    if (t.text == "y") {
      EXPECT_EQ(t.loc.line, 2u);
      EXPECT_EQ(t.loc.column, 18u);
    }
  }
}

TEST(Preprocessor, LineEndsTabsAndNoFinalNewline) {
  PreprocessRun run;
  run.Run("#define A\t1\r\n#if A\r\n\tx\t=\tA;\r\n#endif\r\ny \\\r\nz");
  EXPECT_EQ(run.Spelled(), "x = 1 ; y z");
  EXPECT_EQ(run.Messages(), "");
  EXPECT_EQ(run.tokens[0].loc.line, 3u);
  EXPECT_EQ(run.tokens[0].loc.column, 2u);
  EXPECT_EQ(run.tokens[5].loc.line, 6u);
}

// Inputs built to exhaust something end in one diagnostic, not a crash or a hang.
TEST(Preprocessor, RunawayInputsEndInADiagnostic) {
  struct Runaway {
    std::string source;
    const char* message;
  };
  std::string nested_args = "#define f(x) x\n";
  for (int i = 0; i < 5000; ++i) nested_args += "f(";
  nested_args += "1" + std::string(5000, ')');
  std::string doubling = "#define a0 x\n";
  for (int i = 1; i <= 40; ++i) {
    doubling += "#define a" + std::to_string(i) + " a" + std::to_string(i - 1) + " a" +
                std::to_string(i - 1) + "\n";
  }
  doubling += "a40\n";
  std::string deep_if;
  for (int i = 0; i < 5000; ++i) deep_if += "#if 1\n";
  constexpr size_t kMaxTokens = size_t{1} << 20;
  // Past the output's limit straight from the file, and through a macro's expansions.
  const std::string plain_flood(kMaxTokens + 5, ';');
  std::string expanded_flood = "#define t " + std::string(16, ';') + "\n";
  for (size_t i = 0; i < kMaxTokens / 16 + 1; ++i) expanded_flood += "t ";
  const Runaway cases[] = {
      {plain_flood, "program too large after preprocessing (more than 1048576 tokens)"},
      {expanded_flood, "program too large after preprocessing (more than 1048576 tokens)"},
      {nested_args, "macro arguments nested too deeply"},
      {doubling, "macro expansion too large"},
      {"#if " + std::string(100000, '(') + "1\n#endif", "preprocessor expression nested too deeply"},
      {"#if " + std::string(100000, '!') + "1\n#endif", "preprocessor expression nested too deeply"},
      {deep_if, "conditional directives nested too deeply"},
  };
  for (const Runaway& c : cases) {
    PreprocessRun run;
    run.Run(c.source);
    EXPECT_NE(run.Messages().find(c.message), std::string::npos) << run.Messages().substr(0, 400);
    EXPECT_EQ(run.tokens.back().kind, TokenKind::kEndOfFile);
    if (&c == &cases[0]) {
      EXPECT_EQ(run.tokens.size(), kMaxTokens + 1);  // all that fit, and the end
    }
  }
}

}  // namespace
}  // namespace cg::compiler
