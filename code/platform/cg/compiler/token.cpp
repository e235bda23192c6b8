#include "cg/compiler/token.h"

#include <array>
#include <charconv>
#include <string>
#include <vector>

namespace cg::compiler {

namespace {

struct KeywordEntry {
  std::string_view text;
  TokenKind kind;
};

constexpr KeywordEntry kKeywords[] = {
#define QUILLET_CG_ENTRY(name, spelling) {spelling, TokenKind::name},
    QUILLET_CG_KEYWORDS(QUILLET_CG_ENTRY)
#undef QUILLET_CG_ENTRY
};

// Keywords by length and first letter: a name is compared with at most a few of them, all of
// its own length.
constexpr size_t kShortestKeyword = 2;
constexpr size_t kLongestKeyword = 8;
constexpr size_t kKeywordsPerSlot = 3;
constexpr uint8_t kNoKeyword = 0xFF;

constexpr size_t KeywordSlot(size_t length, char first) {
  return (length - kShortestKeyword) * 26 + static_cast<size_t>(first - 'a');
}

using KeywordSlots =
    std::array<std::array<uint8_t, kKeywordsPerSlot>, (kLongestKeyword - kShortestKeyword + 1) * 26>;

constexpr bool KeywordsFitSlots() {
  KeywordSlots counts{};
  for (const KeywordEntry& entry : kKeywords) {
    if (entry.text.size() < kShortestKeyword || entry.text.size() > kLongestKeyword ||
        entry.text[0] < 'a' || entry.text[0] > 'z') {
      return false;
    }
    if (++counts[KeywordSlot(entry.text.size(), entry.text[0])][0] > kKeywordsPerSlot) return false;
  }
  return true;
}
static_assert(KeywordsFitSlots(), "a keyword outside the slot table");

constexpr KeywordSlots kKeywordSlots = [] {
  KeywordSlots slots{};
  for (auto& slot : slots) slot.fill(kNoKeyword);
  for (size_t i = 0; i < std::size(kKeywords); ++i) {
    auto& slot = slots[KeywordSlot(kKeywords[i].text.size(), kKeywords[i].text[0])];
    size_t free = 0;
    while (slot[free] != kNoKeyword) ++free;
    slot[free] = static_cast<uint8_t>(i);
  }
  return slots;
}();

constexpr std::string_view kNames[] = {
    "end of file", "identifier", "integer literal", "floating-point literal", "string literal",
    "character literal", "header name", "unknown character",
#define QUILLET_CG_NAME(name, spelling) "'" spelling "'",
    QUILLET_CG_KEYWORDS(QUILLET_CG_NAME) QUILLET_CG_PUNCTUATORS(QUILLET_CG_NAME)
#undef QUILLET_CG_NAME
};

}  // namespace

std::string_view TokenKindName(TokenKind kind) {
  size_t index = static_cast<size_t>(kind);
  return index < std::size(kNames) ? kNames[index] : "token";
}

TokenKind KeywordKind(std::string_view text) {
  if (text.size() < kShortestKeyword || text.size() > kLongestKeyword || text[0] < 'a' ||
      text[0] > 'z') {
    return TokenKind::kIdentifier;
  }
  for (uint8_t index : kKeywordSlots[KeywordSlot(text.size(), text[0])]) {
    if (index == kNoKeyword) break;
    // Same length by the slot; a few bytes, compared here rather than by a library call.
    const std::string_view keyword = kKeywords[index].text;
    size_t i = 0;
    while (i < keyword.size() && keyword[i] == text[i]) ++i;
    if (i == keyword.size()) return kKeywords[index].kind;
  }
  return TokenKind::kIdentifier;
}

IntLiteral ParseIntLiteral(std::string_view text) {
  IntLiteral literal;
  size_t end = text.size();
  while (end > 0) {
    char c = text[end - 1];
    if (c == 'u' || c == 'U') {
      literal.is_unsigned = true;
    } else if (c == 'l' || c == 'L') {
      literal.is_long = true;
    } else {
      break;
    }
    --end;
  }
  std::string_view digits = text.substr(0, end);
  unsigned base = 10;
  if (digits.size() > 1 && digits[0] == '0' && (digits[1] == 'x' || digits[1] == 'X')) {
    base = 16;
    digits.remove_prefix(2);
  } else if (digits.size() > 1 && digits[0] == '0') {
    base = 8;
    digits.remove_prefix(1);
  }
  for (char c : digits) {
    unsigned d = (c >= '0' && c <= '9')   ? unsigned(c - '0')
                 : (c >= 'a' && c <= 'f') ? unsigned(c - 'a' + 10)
                 : (c >= 'A' && c <= 'F') ? unsigned(c - 'A' + 10)
                                          : 99;
    if (d >= base) break;
    if (literal.value > (UINT64_MAX - d) / base) literal.overflow = true;
    literal.value = literal.value * base + d;
  }
  return literal;
}

FloatLiteral ParseFloatLiteral(std::string_view text) {
  FloatLiteral literal;
  if (!text.empty()) {
    char last = text.back();
    if (last == 'f' || last == 'F' || last == 'h' || last == 'H' || last == 'x' || last == 'X') {
      literal.suffix = static_cast<char>(last | 0x20);
      text.remove_suffix(1);
    }
  }
  // from_chars, unlike strtod, ignores the process's locale.
  std::from_chars(text.data(), text.data() + text.size(), literal.value);
  return literal;
}

}  // namespace cg::compiler
