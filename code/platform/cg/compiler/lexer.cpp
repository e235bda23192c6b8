/*
 * Splits program text into tokens with their locations. The Lexer constructor first removes
 * backslash-newline pairs; after that each call to Lex skips space and comments at `pos_` and
 * reads one token, and the other ways of reading tokens from a file build on it. The Scan
 * functions keep no state: they return a kind, an end and perhaps an error, and Lex reports the
 * error and moves on. `pos_` and `at_line_start_` carry over between calls. Offsets are into the
 * joined text, and SplicedBefore relates them to the original.
 */
#include "cg/compiler/lexer.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <string>

namespace cg::compiler {

namespace {

// Character classes, one table lookup per byte: the scanning loops run over every byte of the
// program, so the tests must stay a load and a mask.
enum : uint8_t {
  kIdentStartClass = 1,
  kDigitClass = 2,
  kSpaceClass = 4,    // space, tab, vertical tab, form feed
  kNewlineClass = 8,  // LF, CR
  kHexClass = 16,
  kSlashClass = 32,  // '/', which may start a comment
};

// A byte may have several classes: 'a' is an identifier start and a hex digit, 1 + 16 = 17. NUL
// has none, and the scanners depend on that, as their `at` helpers give NUL past the end of the
// text.
constexpr std::array<uint8_t, 256> kCharClass = [] {
  std::array<uint8_t, 256> table{};
  for (int c = 'a'; c <= 'z'; ++c) table[c] |= kIdentStartClass;
  for (int c = 'A'; c <= 'Z'; ++c) table[c] |= kIdentStartClass;
  table['_'] |= kIdentStartClass;
  for (int c = '0'; c <= '9'; ++c) table[c] |= kDigitClass | kHexClass;
  for (int c = 'a'; c <= 'f'; ++c) table[c] |= kHexClass;
  for (int c = 'A'; c <= 'F'; ++c) table[c] |= kHexClass;
  for (char c : {' ', '\t', '\v', '\f'}) table[static_cast<unsigned char>(c)] |= kSpaceClass;
  for (char c : {'\n', '\r'}) table[static_cast<unsigned char>(c)] |= kNewlineClass;
  table['/'] |= kSlashClass;
  return table;
}();

// The punctuators that begin no longer one, by their byte; kUnknown for any other byte.
constexpr std::array<TokenKind, 256> kSingleByteToken = [] {
  std::array<TokenKind, 256> table{};
  table.fill(TokenKind::kUnknown);
  // Lex takes these ten without calling ScanToken, while LexesAsOneToken reaches them through
  // ScanPunctuatorOrBad, so the two lists must agree.
  table['('] = TokenKind::kLParen;
  table[')'] = TokenKind::kRParen;
  table['['] = TokenKind::kLBracket;
  table[']'] = TokenKind::kRBracket;
  table['{'] = TokenKind::kLBrace;
  table['}'] = TokenKind::kRBrace;
  table[';'] = TokenKind::kSemicolon;
  table[','] = TokenKind::kComma;
  table['?'] = TokenKind::kQuestion;
  table['~'] = TokenKind::kTilde;
  return table;
}();

inline bool HasClass(char c, uint8_t mask) {
  return (kCharClass[static_cast<unsigned char>(c)] & mask) != 0;
}
inline bool IsIdentStart(char c) { return HasClass(c, kIdentStartClass); }
inline bool IsDigit(char c) { return HasClass(c, kDigitClass); }
inline bool IsHexDigit(char c) { return HasClass(c, kHexClass); }
inline bool IsIdentChar(char c) { return HasClass(c, kIdentStartClass | kDigitClass); }
inline bool IsSpace(char c) { return HasClass(c, kSpaceClass); }
inline bool IsNewline(char c) { return HasClass(c, kNewlineClass); }

struct Scanned {
  TokenKind kind = TokenKind::kUnknown;
  size_t end = 0;
  std::string error;  // empty when the token is well formed
};

bool IsFloatSuffix(std::string_view s) {
  return s.size() == 1 && (s[0] == 'f' || s[0] == 'F' || s[0] == 'h' || s[0] == 'H' ||
                           s[0] == 'x' || s[0] == 'X');
}
bool IsIntSuffix(std::string_view s) {
  return s.size() <= 3 && std::all_of(s.begin(), s.end(), [](char c) {
           return c == 'u' || c == 'U' || c == 'l' || c == 'L';
         });
}

// Expects a digit at `pos`, or a dot followed by a digit. Identifier characters right after the
// number are taken as its suffix, so 12abc is one token with one error, not a number and a name.
Scanned ScanNumber(std::string_view t, size_t pos) {
  Scanned s;
  size_t p = pos;
  auto at = [&](size_t i) { return i < t.size() ? t[i] : '\0'; };
  if (at(p) == '0' && (at(p + 1) == 'x' || at(p + 1) == 'X')) {
    p += 2;
    size_t digits = p;
    while (IsHexDigit(at(p))) ++p;
    bool has_digits = p > digits;
    // In hex, f is a digit: 0x1f is 31 with no suffix, while 0x1g has the invalid suffix g.
    size_t suffix = p;
    while (IsIdentChar(at(p))) ++p;
    s.kind = TokenKind::kIntLiteral;
    s.end = p;
    std::string_view text = t.substr(pos, p - pos);
    if (!has_digits) {
      s.error = "hexadecimal literal '" + std::string(text) + "' has no digits";
    } else if (!IsIntSuffix(t.substr(suffix, p - suffix))) {
      s.error = "invalid suffix '" + std::string(t.substr(suffix, p - suffix)) +
                "' on integer literal";
    }
    return s;
  }
  bool is_float = false;
  size_t int_digits = p;
  while (IsDigit(at(p))) ++p;
  // Kept for later, because a leading 0 means octal only if the number turns out to be an integer:
  // 089 is an error, but 089.5 and 09f are floats.
  bool all_octal = std::all_of(t.begin() + int_digits, t.begin() + p,
                               [](char c) { return c < '8'; });
  if (at(p) == '.') {
    is_float = true;
    ++p;
    while (IsDigit(at(p))) ++p;
  }
  if (at(p) == 'e' || at(p) == 'E') {
    is_float = true;
    ++p;
    if (at(p) == '+' || at(p) == '-') ++p;
    size_t exp = p;
    while (IsDigit(at(p))) ++p;
    if (p == exp) {
      // Takes the trailing letters too, so that the message shows all of 1e+foo and scanning
      // resumes after it.
      s.kind = TokenKind::kFloatLiteral;
      while (IsIdentChar(at(p))) ++p;
      s.end = p;
      s.error = "exponent has no digits in '" + std::string(t.substr(pos, p - pos)) + "'";
      return s;
    }
  }
  size_t suffix = p;
  while (IsIdentChar(at(p))) ++p;
  std::string_view suffix_text = t.substr(suffix, p - suffix);
  s.end = p;
  if (IsFloatSuffix(suffix_text)) {
    s.kind = TokenKind::kFloatLiteral;
  } else if (is_float) {
    s.kind = TokenKind::kFloatLiteral;
    if (!suffix_text.empty()) {
      s.error = "invalid suffix '" + std::string(suffix_text) + "' on floating-point literal";
    }
  } else {
    s.kind = TokenKind::kIntLiteral;
    if (!IsIntSuffix(suffix_text)) {
      s.error = "invalid suffix '" + std::string(suffix_text) + "' on integer literal";
    } else if (t[pos] == '0' && !all_octal) {
      s.error = "invalid digit in octal literal '" + std::string(t.substr(pos, p - pos)) + "'";
    }
  }
  return s;
}

Scanned ScanQuoted(std::string_view t, size_t pos, char quote) {
  Scanned s;
  s.kind = quote == '"' ? TokenKind::kStringLiteral : TokenKind::kCharLiteral;
  size_t p = pos + 1;
  while (p < t.size() && t[p] != quote && !IsNewline(t[p])) {
    // A backslash takes the next character along, so an escaped quote does not close the string,
    // but it never carries the scan over a newline or past the end of the text.
    p += (t[p] == '\\' && p + 1 < t.size() && !IsNewline(t[p + 1])) ? 2 : 1;
  }
  if (p < t.size() && t[p] == quote) {
    s.end = p + 1;
  } else {
    s.end = p;
    s.error = std::string("missing terminating ") + quote + " character";
  }
  return s;
}

std::string DescribeBadByte(unsigned char c) {
  if (c == 0) return "unexpected NUL byte in source";
  if (c >= 0x80) return "non-ASCII character outside a comment or string";
  if (c >= 0x21 && c < 0x7f) return std::string("unexpected character '") + char(c) + "'";
  char buffer[48];
  std::snprintf(buffer, sizeof buffer, "unexpected control character 0x%02X", c);
  return buffer;
}

// Takes the longest token that fits: <<= before << before <. At the end of the text `n` is NUL,
// which matches no second character.
Scanned ScanPunctuatorOrBad(std::string_view t, size_t pos) {
  Scanned s;
  auto at = [&](size_t i) { return i < t.size() ? t[i] : '\0'; };
  char c = t[pos];
  char n = at(pos + 1);
  auto one = [&](TokenKind k) { s.kind = k; s.end = pos + 1; };
  auto two = [&](TokenKind k) { s.kind = k; s.end = pos + 2; };
  auto three = [&](TokenKind k) { s.kind = k; s.end = pos + 3; };
  using K = TokenKind;
  switch (c) {
    case '(': one(K::kLParen); break;
    case ')': one(K::kRParen); break;
    case '[': one(K::kLBracket); break;
    case ']': one(K::kRBracket); break;
    case '{': one(K::kLBrace); break;
    case '}': one(K::kRBrace); break;
    case ';': one(K::kSemicolon); break;
    case ',': one(K::kComma); break;
    case '?': one(K::kQuestion); break;
    case '~': one(K::kTilde); break;
    case '.':
      if (n == '.' && at(pos + 2) == '.') three(K::kEllipsis); else one(K::kDot);
      break;
    case ':': if (n == ':') two(K::kColonColon); else one(K::kColon); break;
    case '=': if (n == '=') two(K::kEqualEqual); else one(K::kAssign); break;
    case '!': if (n == '=') two(K::kBangEqual); else one(K::kBang); break;
    case '*': if (n == '=') two(K::kStarAssign); else one(K::kStar); break;
    case '/': if (n == '=') two(K::kSlashAssign); else one(K::kSlash); break;
    case '%': if (n == '=') two(K::kPercentAssign); else one(K::kPercent); break;
    case '^': if (n == '=') two(K::kCaretAssign); else one(K::kCaret); break;
    case '#': if (n == '#') two(K::kHashHash); else one(K::kHash); break;
    case '+':
      if (n == '+') two(K::kPlusPlus);
      else if (n == '=') two(K::kPlusAssign);
      else one(K::kPlus);
      break;
    case '-':
      if (n == '-') two(K::kMinusMinus);
      else if (n == '=') two(K::kMinusAssign);
      else if (n == '>') two(K::kArrow);
      else one(K::kMinus);
      break;
    case '&':
      if (n == '&') two(K::kAmpAmp);
      else if (n == '=') two(K::kAmpAssign);
      else one(K::kAmp);
      break;
    case '|':
      if (n == '|') two(K::kPipePipe);
      else if (n == '=') two(K::kPipeAssign);
      else one(K::kPipe);
      break;
    case '<':
      if (n == '<') { if (at(pos + 2) == '=') three(K::kShlAssign); else two(K::kShl); }
      else if (n == '=') two(K::kLessEqual);
      else one(K::kLess);
      break;
    case '>':
      if (n == '>') { if (at(pos + 2) == '=') three(K::kShrAssign); else two(K::kShr); }
      else if (n == '=') two(K::kGreaterEqual);
      else one(K::kGreater);
      break;
    default: {
      // A run of bytes that start no token becomes one token and one message.
      size_t p = pos + 1;
      // The run stops before a byte that could begin a token, or before space, so nothing valid is
      // swallowed. A punctuator added to the switch has to be added to this list too. A two-byte
      // UTF-8 letter gives one message, not two.
      auto bad = [](char b) {
        return !(IsIdentChar(b) || IsSpace(b) || IsNewline(b) || b == '"' || b == '\'' ||
                 std::string_view("()[]{};,.?~:=!*/%^#+-&|<>").find(b) != std::string_view::npos);
      };
      while (p < t.size() && bad(t[p])) ++p;
      s.kind = K::kUnknown;
      s.end = p;
      s.error = DescribeBadByte(static_cast<unsigned char>(c));
      break;
    }
  }
  return s;
}

// The end of the name that starts at `pos` (an identifier start).
size_t NameEnd(std::string_view t, size_t pos) {
  size_t p = pos + 1;
  while (p < t.size() && IsIdentChar(t[p])) ++p;
  return p;
}

Scanned ScanToken(std::string_view t, size_t pos) {
  char c = t[pos];
  if (IsIdentStart(c)) {
    Scanned s;
    s.end = NameEnd(t, pos);
    s.kind = KeywordKind(t.substr(pos, s.end - pos));
    return s;
  }
  if (IsDigit(c) || (c == '.' && pos + 1 < t.size() && IsDigit(t[pos + 1]))) {
    return ScanNumber(t, pos);
  }
  if (c == '"' || c == '\'') return ScanQuoted(t, pos, c);
  return ScanPunctuatorOrBad(t, pos);
}

}  // namespace

Lexer::Lexer(SourceManager& sources, uint32_t file, DiagnosticSink& sink)
    : sources_(sources), sink_(sink), file_(file), line_starts_(&sources.File(file).line_starts) {
  std::string_view original = sources.File(file).text;
  size_t first = std::string_view::npos;
  for (size_t i = original.find('\\'); i != std::string_view::npos && i + 1 < original.size();
       i = original.find('\\', i + 1)) {
    if (IsNewline(original[i + 1])) {
      first = i;
      break;
    }
  }
  if (first == std::string_view::npos) {
    text_ = original;
    return;
  }
  std::string clean(original.substr(0, first));
  clean.reserve(original.size());
  uint32_t removed = 0;
  for (size_t i = first; i < original.size();) {
    if (original[i] == '\\' && i + 1 < original.size() && IsNewline(original[i + 1])) {
      // CR LF after the backslash is one newline, so three bytes go instead of two.
      size_t len = (original[i + 1] == '\r' && i + 2 < original.size() && original[i + 2] == '\n')
                       ? 3 : 2;
      removed += static_cast<uint32_t>(len);
      i += len;
      // Each entry pairs an offset in the joined text with all bytes removed up to there. For ab,
      // backslash, LF, cd it is (2, 2): c is at 2 in the joined text and at 2 + 2 = 4 in the
      // original.
      splices_.emplace_back(static_cast<uint32_t>(clean.size()), removed);
    } else {
      clean += original[i++];
    }
  }
  text_ = sources.Store(clean);
}

uint32_t Lexer::SplicedBefore(size_t offset) const {
  // Entries are in order of offset. Two splices in a row share one offset, and taking the last
  // entry not beyond it gives the full total.
  auto it = std::upper_bound(splices_.begin(), splices_.end(), static_cast<uint32_t>(offset),
                             [](uint32_t o, const auto& s) { return o < s.first; });
  return it != splices_.begin() ? std::prev(it)->second : 0;
}

void Lexer::FindLine(uint32_t original) const {
  const std::vector<uint32_t>& starts = *line_starts_;
  // The search goes on from the line found last, which is quick when offsets rise, and starts over
  // only for an earlier offset. With line starts 0, 10 and 25, offset 12 gives index 1, from 10 up
  // to 25.
  if (line_index_ >= starts.size() || starts[line_index_] > original) line_index_ = 0;
  while (line_index_ + 1 < starts.size() && starts[line_index_ + 1] <= original) ++line_index_;
  line_begin_ = starts[line_index_];
  line_end_ = line_index_ + 1 < starts.size() ? starts[line_index_ + 1] : UINT32_MAX;
}

void Lexer::Report(size_t offset, std::string message) {
  if (!quiet_) sink_.Error(Loc(offset), std::move(message));
}

void Lexer::SkipSpaceAndComments(Token& token) {
  while (pos_ < text_.size()) {
    char c = text_[pos_];
    if (IsSpace(c)) {
      // A run of spaces at a time: indentation is most of the spacing.
      do ++pos_;
      while (pos_ < text_.size() && IsSpace(text_[pos_]));
      token.has_space_before = true;
    } else if (IsNewline(c)) {
      ++pos_;
      // Remembered until a token is read. Newlines inside a block comment do not set it, so a
      // token right after such a comment starts a line only if the comment did.
      at_line_start_ = true;
      token.has_space_before = true;
    } else if (c == '/' && pos_ + 1 < text_.size() && text_[pos_ + 1] == '/') {
      // To the end of the line, found a block at a time; a lone CR ends it too.
      size_t end = text_.find('\n', pos_ + 2);
      if (end == std::string_view::npos) end = text_.size();
      // Searches only this line for a CR. The newline itself is left for the next round, which
      // sets at_line_start_.
      const size_t cr = text_.substr(0, end).find('\r', pos_ + 2);
      pos_ = cr == std::string_view::npos ? end : cr;
      token.has_space_before = true;
    } else if (c == '/' && pos_ + 1 < text_.size() && text_[pos_ + 1] == '*') {
      // The search starts past the opening two characters, so the star that opens the comment
      // cannot also close it.
      size_t end = text_.find("*/", pos_ + 2);
      if (end == std::string_view::npos) {
        Report(pos_, "unterminated comment");
        pos_ = text_.size();
      } else {
        pos_ = end + 2;
      }
      token.has_space_before = true;
    } else {
      break;
    }
  }
}

Token Lexer::Next() {
  Token token;
  Lex(token);
  return token;
}

// Expects a fresh token: has_space_before is only ever set on the way, never cleared.
void Lexer::Lex(Token& token) {
  if (pos_ < text_.size() && HasClass(text_[pos_], kSpaceClass | kNewlineClass | kSlashClass)) {
    SkipSpaceAndComments(token);
  }
  token.at_line_start = at_line_start_;
  if (pos_ >= text_.size()) {
    // `pos_` stays at the end, so asking again gives end of file again.
    token.kind = TokenKind::kEndOfFile;
    token.at_line_start = true;
    token.loc = Loc(text_.size());
    return;
  }
  at_line_start_ = false;
  const size_t start = pos_;
  if (IsIdentStart(text_[start])) {
    // Names and keywords, most of the tokens, straight here: they have no error to report.
    const size_t p = NameEnd(text_, start);
    token.text = text_.substr(start, p - start);
    token.kind = KeywordKind(token.text);
    pos_ = p;
    token.loc = Loc(start);
    return;
  }
  if (const TokenKind single = kSingleByteToken[static_cast<unsigned char>(text_[start])];
      single != TokenKind::kUnknown) {
    token.kind = single;
    token.text = text_.substr(start, 1);
    pos_ = start + 1;
    token.loc = Loc(start);
    return;
  }
  Scanned s = ScanToken(text_, start);
  token.kind = s.kind;
  token.text = text_.substr(start, s.end - start);
  token.loc = Loc(start);
  if (!s.error.empty()) Report(start, std::move(s.error));
  // Errors do not stop the lexer: a bad token still has an end past its start, so each call moves
  // forward.
  pos_ = s.end;
}

// Appends tokens until one needs the caller's attention or `limit` is reached. That token goes to
// `stop` and is not left in `out`; when the sink has stopped, `stop` is not written. `limit` also
// counts what `out` held on entry.
Lexer::PlainStop Lexer::NextPlain(std::vector<Token>& out, size_t limit,
                                   const std::array<uint64_t, 64>& names, Token* stop) {
  size_t n = out.size();
  PlainStop why;
  for (;;) {
    if (sink_.Stopped()) {
      why = PlainStop::kStopped;
      break;
    }
    // Grown here, so that the append never reallocates; each token is lexed in place.
    if (n == out.capacity()) out.reserve(2 * n + 64);
    Token& t = out.emplace_back();
    Lex(t);
    const bool name = t.kind == TokenKind::kIdentifier || t.IsKeyword();
    // `names` is a quick filter by first letter and length: for main, 'm' & 63 is 45 and the
    // length is 4, so bit 4 of names[45] decides. Other four-letter names starting with m stop
    // here as well, so a stop does not prove which name was met.
    if (t.kind == TokenKind::kEndOfFile || (t.kind == TokenKind::kHash && t.at_line_start) ||
        (name && (names[static_cast<unsigned char>(t.text[0]) & 63] >> (t.text.size() & 63) & 1))) {
      *stop = t;
      why = PlainStop::kOther;
      break;
    }
    // One token more than fits has been read by now; with an empty list and a limit of 3, the
    // fourth goes out through `stop` and is not lost.
    if (n >= limit) {
      *stop = t;
      why = PlainStop::kFull;
      break;
    }
    ++n;
  }
  out.resize(n);
  return why;
}

// Only for places where < opens a header name. It looks ahead without moving `pos_`, so when no >
// is found on the line, or the name is quoted, Next reads from the same spot.
Token Lexer::NextHeaderName() {
  size_t p = pos_;
  while (p < text_.size() && IsSpace(text_[p])) ++p;
  if (p < text_.size() && text_[p] == '<') {
    size_t end = p + 1;
    while (end < text_.size() && text_[end] != '>' && !IsNewline(text_[end])) ++end;
    if (end < text_.size() && text_[end] == '>') {
      Token token;
      token.kind = TokenKind::kHeaderName;
      token.has_space_before = p > pos_;
      token.text = text_.substr(p, end + 1 - p);
      token.loc = Loc(p);
      pos_ = end + 1;
      at_line_start_ = false;
      return token;
    }
  }
  return Next();
}

// `kind` is written only on success. The text += passes, while +- fails because the scan ends
// after 1 of 2 bytes.
bool LexesAsOneToken(std::string_view text, TokenKind& kind) {
  if (text.empty()) return false;
  char c = text[0];
  if (IsSpace(c) || IsNewline(c)) return false;
  if (c == '/' && text.size() > 1 && (text[1] == '/' || text[1] == '*')) return false;
  Scanned s = ScanToken(text, 0);
  if (!s.error.empty() || s.end != text.size()) return false;
  kind = s.kind;
  return true;
}

std::vector<Token> LexFile(SourceManager& sources, uint32_t file, DiagnosticSink& sink) {
  Lexer lexer(sources, file, sink);
  std::vector<Token> tokens;
  tokens.reserve(sources.File(file).text.size() / 4 + 1);
  do {
    tokens.push_back(lexer.Next());
  } while (tokens.back().kind != TokenKind::kEndOfFile);
  return tokens;
}

}  // namespace cg::compiler
