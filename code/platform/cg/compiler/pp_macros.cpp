// Macro definitions and their expansion.
#include <algorithm>

#include "cg/compiler/pp_impl.h"

namespace cg::compiler::pp {

namespace {

constexpr std::string_view kVaArgs = "__VA_ARGS__";

// Spacing between body tokens counts, but the space before the first one does not: 1+2 and 1 + 2
// differ, while extra blanks after the macro name change nothing.
bool SameDefinition(const Macro& a, const Macro& b) {
  if (a.function_like != b.function_like || a.variadic != b.variadic || a.params != b.params ||
      a.body.size() != b.body.size()) {
    return false;
  }
  for (size_t i = 0; i < a.body.size(); ++i) {
    if (a.body[i].text != b.body[i].text ||
        (i > 0 && a.body[i].has_space_before != b.body[i].has_space_before)) {
      return false;
    }
  }
  return true;
}

}  // namespace

// The table keeps the macro's address, so the object must not move while the table is in use.
// name_shapes_ is a coarse filter for Lexer::NextPlain: the low six bits of the first character
// pick a word and the length modulo 64 picks a bit, so FOO ('F' is 70) sets bit 3 of word 6. A
// match only means that the name may be a macro.
void Preprocessor::AddMacro(Macro& macro) {
  macros_.Set(macro.name, &macro);
  if (!macro.name.empty()) {
    name_shapes_[static_cast<unsigned char>(macro.name[0]) & 63] |=
        uint64_t{1} << (macro.name.size() & 63);
  }
}

// Undefine leaves an entry holding null, so a missing entry and a null one both come out as
// nullptr.
Macro* Preprocessor::FindDefined(std::string_view name) {
  Macro* const* found = macros_.Find(name);
  return found ? *found : nullptr;
}

// An error return leaves the previous definition in force, because the new macro is stored only at
// the very end.
void Preprocessor::Define(const Token& directive, const std::vector<Token>& line) {
  if (line.empty()) {
    sink_.Error(directive.loc, "macro name missing after #define");
    return;
  }
  const Token& name = line[0];
  if (!IsIdentLike(name)) {
    sink_.Error(name.loc, "macro names must be identifiers");
    return;
  }
  if (name.text == "defined") {
    sink_.Error(name.loc, "'defined' cannot be used as a macro name");
    return;
  }
  Macro m;
  m.name = name.text;
  m.loc = name.loc;
  size_t i = 1;
  // Only a parenthesis that touches the name opens a parameter list: F(x) takes one parameter,
  // while F (x) is an object-like macro with the body (x).
  if (i < line.size() && line[i].kind == TokenKind::kLParen && !line[i].has_space_before) {
    m.function_like = true;
    ++i;
    bool closed = false;
    if (i < line.size() && line[i].kind == TokenKind::kRParen) {
      closed = true;
      ++i;
    }
    while (!closed && i < line.size()) {
      const Token& t = line[i++];
      if (t.kind == TokenKind::kEllipsis) {
        m.variadic = true;
        // Entered under the name __VA_ARGS__, so that the body lookup below finds it like a named
        // parameter.
        m.params.push_back(kVaArgs);
      } else if (IsIdentLike(t)) {
        if (std::find(m.params.begin(), m.params.end(), t.text) != m.params.end()) {
          sink_.Error(t.loc, "duplicate macro parameter '" + std::string(t.text) + "'");
          return;
        }
        if (t.text == kVaArgs) {
          sink_.Error(t.loc, "__VA_ARGS__ can only name the '...' of a variadic macro");
          return;
        }
        m.params.push_back(t.text);
        if (i < line.size() && line[i].kind == TokenKind::kEllipsis) {
          m.variadic = true;  // the GNU form `name...`
          ++i;
        }
      } else {
        sink_.Error(t.loc, "expected parameter name in macro parameter list");
        return;
      }
      // After a variadic parameter only ')' is accepted. That keeps it the last entry of params,
      // which CollectArguments and Expand rely on.
      if (i < line.size() && line[i].kind == TokenKind::kRParen) {
        closed = true;
        ++i;
      } else if (i < line.size() && line[i].kind == TokenKind::kComma && !m.variadic) {
        ++i;
      } else {
        if (i < line.size()) {
          sink_.Error(line[i].loc, m.variadic ? "expected ')' after the variadic parameter"
                                              : "expected ',' or ')' in macro parameter list");
          return;
        }
        break;
      }
    }
    if (!closed) {
      sink_.Error(name.loc, "missing ')' in the parameter list of macro '" +
                                std::string(name.text) + "'");
      return;
    }
  } else if (i < line.size() && !line[i].has_space_before) {
    sink_.Warning(line[i].loc, "missing white space after the name of macro '" +
                                   std::string(name.text) + "'");
  }
  m.body.assign(line.begin() + static_cast<std::ptrdiff_t>(i), line.end());
  // Runs parallel to body: a parameter's index, or -1 for other tokens. For F(a, b) with the body
  // b + a it holds 1, -1, 0.
  m.body_param.assign(m.body.size(), -1);
  for (size_t b = 0; b < m.body.size(); ++b) {
    const Token& t = m.body[b];
    if (m.function_like && IsIdentLike(t)) {
      auto it = std::find(m.params.begin(), m.params.end(), t.text);
      if (it != m.params.end()) m.body_param[b] = static_cast<int>(it - m.params.begin());
    }
    // The name... form binds only the given name, so __VA_ARGS__ is rejected in such a body too.
    if (t.text == kVaArgs && m.body_param[b] < 0) {
      sink_.Error(t.loc, "__VA_ARGS__ can only appear in the expansion of a variadic macro");
      return;
    }
    // Expand reads the token after a ## without a bounds check, so a body ending in ## must not be
    // stored.
    if (t.kind == TokenKind::kHashHash && (b == 0 || b + 1 == m.body.size())) {
      sink_.Error(t.loc, "'##' cannot appear at either end of a macro expansion");
      return;
    }
    if (m.function_like && t.kind == TokenKind::kHash &&
        (b + 1 == m.body.size() || !IsIdentLike(m.body[b + 1]) ||
         std::find(m.params.begin(), m.params.end(), m.body[b + 1].text) == m.params.end())) {
      sink_.Error(t.loc, "'#' is not followed by a macro parameter");
      return;
    }
  }
  if (Macro* old = Find(m.name)) {
    if (old->builtin != Builtin::kNone) {
      sink_.Warning(name.loc, "redefining builtin macro '" + std::string(m.name) + "'");
    } else if (!SameDefinition(*old, m)) {
      sink_.Warning(name.loc, "'" + std::string(m.name) + "' redefined",
                    {Note{old->loc, "previous definition is here"}});
    }
  }
  // Appended beside the old definition, not written over it: NextExpanded may still hold the old
  // Macro when a directive inside the argument list redefines the name.
  Macro& stored = macro_store_.emplace_back(std::move(m));
  AddMacro(stored);
}

void Preprocessor::Undefine(const Token& directive, const std::vector<Token>& line) {
  if (line.empty() || !IsIdentLike(line[0])) {
    sink_.Error(line.empty() ? directive.loc : line[0].loc, "macro name missing after #undef");
    return;
  }
  if (line.size() > 1) sink_.Warning(line[1].loc, "extra tokens at end of #undef directive");
  // #undef of a name that is not defined is silent and adds no entry.
  if (FindDefined(line[0].text)) macros_.Set(line[0].text, nullptr);
}

// The total grows over the whole run and does not shrink when an expansion ends. Thirty macros
// that each use the one before twice would reach 2^30 tokens from very little source text.
bool Preprocessor::CountWork(size_t tokens, SourceLocation loc) {
  work_ += tokens;
  if (work_ <= kMaxExpansionWork) return true;
  Abort(loc, "macro expansion too large (more than " + std::to_string(kMaxExpansionWork) +
                 " tokens)");
  return false;
}

// Loops so that a replacement is scanned again: Expand only pushes the new tokens as a context,
// and the following NextRaw reads them from there.
bool Preprocessor::NextExpanded(PPToken& out) {
  while (NextRaw(out)) {
    if (out.no_expand || !IsIdentLike(out.tok)) return true;
    Macro* m = Find(out.tok.text);
    if (!m) return true;
    // The name was met inside its own expansion. The mark travels with the token, so it stays
    // unexpanded even after the macro is enabled again: with f defined as f + 1, f gives f + 1 and
    // stops.
    if (m->disabled) {
      out.no_expand = true;
      return true;
    }
    if (m->builtin != Builtin::kNone) {
      out = BuiltinToken(*m, out);
      return true;
    }
    std::vector<std::vector<PPToken>> args;
    if (m->function_like) {
      if (!NextIsLParen()) return true;
      // NextRaw overwrites out, and Expand still needs the name's location and spacing.
      PPToken name = out;
      NextRaw(out);  // the '('
      // After a bad call, the name and the argument tokens read so far are dropped and scanning
      // goes on behind them.
      if (!CollectArguments(*m, name, args)) continue;
      out = name;
    }
    if (contexts_.size() >= kMaxContexts) {
      Abort(out.tok.loc, "macro expansion nested too deeply");
      return false;
    }
    Expand(*m, out, std::move(args));
  }
  return false;
}

// The opening '(' must already be read, so a ')' at depth 0 closes the call. Tokens are stored
// unexpanded; Expand decides later which form each use needs.
bool Preprocessor::CollectArguments(const Macro& macro, const PPToken& name,
                                    std::vector<std::vector<PPToken>>& args) {
  args.emplace_back();
  int depth = 0;
  size_t count = 0;
  PPToken t;
  while (true) {
    if (!NextRaw(t)) {
      if (!aborted_) {
        sink_.Error(name.tok.loc, "unterminated argument list invoking macro '" +
                                      std::string(macro.name) + "'");
      }
      return false;
    }
    if (!CountWork(1, t.tok.loc)) return false;
    if (t.tok.kind == TokenKind::kLParen) {
      ++depth;
    } else if (t.tok.kind == TokenKind::kRParen) {
      if (depth == 0) break;
      --depth;
    } else if (t.tok.kind == TokenKind::kComma && depth == 0 &&
               !(macro.variadic && args.size() == macro.params.size())) {
      // Commas stop splitting once the variadic argument is open: with the parameters a and ...,
      // F(1, 2, 3) gives 1 and 2, 3.
      args.emplace_back();
      continue;
    }
    args.back().push_back(t);
    ++count;
  }
  size_t want = macro.params.size();
  // Empty parentheses yield one empty argument, which means none for a macro without parameters
  // but counts as one where a parameter exists.
  if (want == 0 && args.size() == 1 && args[0].empty()) args.clear();
  // The variable arguments may be left out: F(1) for the parameters a and ... gets an empty second
  // argument.
  if (macro.variadic && args.size() + 1 == want) args.emplace_back();
  if (args.size() != want) {
    sink_.Error(name.tok.loc,
                "macro '" + std::string(macro.name) + "' takes " + std::to_string(want) +
                    (want == 1 ? " argument" : " arguments") + ", but " +
                    std::to_string(args.size()) + (args.size() == 1 ? " was" : " were") +
                    " given",
                {Note{macro.loc, "macro '" + std::string(macro.name) + "' defined here"}});
    return false;
  }
  return true;
}

// Expands a list as though nothing followed it. contexts_ is set aside and list_mode_ keeps
// NextRaw out of the file, so a function-like name at the end of the list finds no '('. Macros
// disabled by the saved contexts stay disabled meanwhile.
std::vector<PPToken> Preprocessor::ExpandList(std::vector<PPToken> tokens) {
  if (argument_depth_ >= kMaxArgumentDepth) {
    Abort(tokens.empty() ? SourceLocation{} : tokens[0].tok.loc,
          "macro arguments nested too deeply");
    return tokens;
  }
  std::vector<Context> saved = std::move(contexts_);
  bool saved_mode = list_mode_;
  contexts_.clear();
  contexts_.push_back(Context{std::move(tokens), 0, nullptr});
  list_mode_ = true;
  ++argument_depth_;
  std::vector<PPToken> out;
  PPToken t;
  while (NextExpanded(t)) out.push_back(t);
  // After Abort, contexts above the list's own can remain; their macros must be enabled before
  // contexts_ is replaced.
  for (Context& c : contexts_) {
    if (c.macro) c.macro->disabled = false;
  }
  --argument_depth_;
  list_mode_ = saved_mode;
  contexts_ = std::move(saved);
  return out;
}

PPToken Preprocessor::BuiltinToken(const Macro& macro, const PPToken& name) {
  // Inside a macro, __LINE__ and __FILE__ name the place of the outermost use.
  SourceLocation at = name.tok.loc;
  for (int guard = 0; at.expansion != 0 && guard < 1 << 16; ++guard) {
    at = sources_.Expansion(at.expansion).site;
  }
  PresumedLocation p = sources_.Presumed(at);
  PPToken out = name;
  if (macro.builtin == Builtin::kLine) {
    out.tok.kind = TokenKind::kIntLiteral;
    out.tok.text = sources_.Store(std::to_string(p.line));
  } else {
    std::string text = "\"";
    for (char c : p.file_name) {
      if (c == '"' || c == '\\') text += '\\';
      text += c;
    }
    text += '"';
    out.tok.kind = TokenKind::kStringLiteral;
    out.tok.text = sources_.Store(text);
  }
  return out;
}

// White space between tokens becomes one blank and leading space is dropped. Quotes and
// backslashes are escaped only inside literals: x  +  "b" becomes "x + \"b\"". An empty argument
// gives "".
std::vector<PPToken> Preprocessor::Stringify(const std::vector<PPToken>& arg,
                                             SourceLocation loc) {
  std::string text = "\"";
  for (size_t i = 0; i < arg.size(); ++i) {
    const Token& t = arg[i].tok;
    if (i > 0 && t.has_space_before) text += ' ';
    bool quoted = t.kind == TokenKind::kStringLiteral || t.kind == TokenKind::kCharLiteral;
    for (char c : t.text) {
      if (quoted && (c == '"' || c == '\\')) text += '\\';
      text += c;
    }
  }
  text += '"';
  PPToken out;
  out.tok.kind = TokenKind::kStringLiteral;
  out.tok.text = sources_.Store(text);
  out.tok.loc = loc;
  return {out};
}

void Preprocessor::Expand(Macro& macro, const PPToken& name,
                          std::vector<std::vector<PPToken>> args) {
  uint32_t expansion = sources_.AddExpansion(macro.name, name.tok.loc);
  std::vector<std::optional<std::vector<PPToken>>> expanded_args(args.size());
  std::vector<PPToken> out;
  const std::vector<Token>& body = macro.body;
  auto body_token = [&](size_t b) {
    PPToken t{body[b], false};
    // Ties the token to this use of the macro, which is the link BuiltinToken follows outwards.
    t.tok.loc.expansion = expansion;
    t.tok.at_line_start = false;
    return t;
  };
  auto is_paste = [&](size_t b) { return b < body.size() && body[b].kind == TokenKind::kHashHash; };
  // One operand at body[b]: a stringified parameter, a parameter or a plain token.
  // `raw` asks for the argument as written (next to ##). Returns the index after it.
  auto operand = [&](size_t b, bool raw, std::vector<PPToken>& into) -> size_t {
    if (macro.function_like && body[b].kind == TokenKind::kHash && b + 1 < body.size() &&
        macro.body_param[b + 1] >= 0) {
      SourceLocation loc = body[b].loc;
      loc.expansion = expansion;
      into = Stringify(args[static_cast<size_t>(macro.body_param[b + 1])], loc);
      return b + 2;
    }
    int param = macro.body_param[b];
    if (param >= 0) {
      size_t p = static_cast<size_t>(param);
      if (raw) {
        into = args[p];
      } else {
        // Expanded on first need and kept, so a parameter used twice is expanded once, and one
        // used only beside # or ## not at all.
        if (!expanded_args[p]) expanded_args[p] = ExpandList(args[p]);
        into = *expanded_args[p];
      }
      return b + 1;
    }
    into = {body_token(b)};
    return b + 1;
  };

  std::vector<PPToken> piece;
  bool last_empty = false;  // the previous operand was an empty argument (a placemarker)
  size_t b = 0;
  while (b < body.size()) {
    if (is_paste(b)) {
      size_t rhs_at = b + 1;
      bool rhs_is_va = macro.variadic && macro.body_param[rhs_at] ==
                                             static_cast<int>(macro.params.size() - 1);
      b = operand(rhs_at, true, piece);
      // When there are variable arguments, the comma stays and they are appended without pasting,
      // since a comma and an argument do not form one token.
      if (!out.empty() && !last_empty && out.back().tok.kind == TokenKind::kComma && rhs_is_va) {
        // `, ## __VA_ARGS__` drops the comma when there are no variable arguments.
        if (piece.empty()) out.pop_back();
        out.insert(out.end(), piece.begin(), piece.end());
        last_empty = piece.empty();
        continue;
      }
      // An empty left operand leaves nothing to paste to. With the body x a ## b, an empty a and 1
      // for b, the result is x 1; pasting to out.back() would wrongly give x1.
      if (last_empty || out.empty()) {
        out.insert(out.end(), piece.begin(), piece.end());
      } else if (!piece.empty()) {
        // Only the tokens that touch are joined: 1 + 2 pasted with 3 4 gives 1 + 23 4.
        PPToken& lhs = out.back();
        std::string text(lhs.tok.text);
        text.append(piece[0].tok.text);
        TokenKind kind;
        if (LexesAsOneToken(text, kind)) {
          lhs.tok.kind = kind;
          lhs.tok.text = sources_.Store(text);
          // The joined token is a new one and may name a macro, even if its left part was barred
          // from expansion.
          lhs.no_expand = false;
          // lhs refers into out, so this insert, which can move the elements, comes after its last
          // use.
          out.insert(out.end(), piece.begin() + 1, piece.end());
        } else {
          sink_.Error(lhs.tok.loc, "pasting \"" + std::string(lhs.tok.text) + "\" and \"" +
                                       std::string(piece[0].tok.text) +
                                       "\" does not give a valid token");
          out.insert(out.end(), piece.begin(), piece.end());
        }
      }
      // The result is empty only if both sides are. In a ## b ## c with only b empty, a remains
      // the left operand and c is pasted to it.
      last_empty = last_empty && piece.empty();
      continue;
    }
    bool next_is_paste = false;
    {
      // A stringified parameter takes two body tokens, so the ## that makes an operand raw is
      // looked for behind both.
      size_t after = (macro.function_like && body[b].kind == TokenKind::kHash &&
                      b + 1 < body.size() && macro.body_param[b + 1] >= 0)
                         ? b + 2
                         : b + 1;
      next_is_paste = is_paste(after);
    }
    b = operand(b, next_is_paste, piece);
    last_empty = piece.empty();
    out.insert(out.end(), piece.begin(), piece.end());
  }
  // The first body token carries the space from its #define line. Taking the name's spacing
  // instead lets (N), with N defined as 1, stringify as (1) and not as ( 1).
  if (!out.empty()) out[0].tok.has_space_before = name.tok.has_space_before;
  // The extra one makes empty expansions count towards the limit as well.
  if (!CountWork(out.size() + 1, name.tok.loc)) return;
  // Disabled only now, after the arguments were expanded, so with f(x) defined as x, f(f(1)) gives
  // 1. NextRaw enables the macro again when it pops this context.
  macro.disabled = true;
  contexts_.push_back(Context{std::move(out), 0, &macro});
}

}  // namespace cg::compiler::pp
