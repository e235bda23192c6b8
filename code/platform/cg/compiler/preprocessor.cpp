/*
 * Turns a main file and its includes into one flat token list, carrying out directives and
 * expanding macros on the way. Run stacks the sources in files_ and pulls tokens through
 * NextExpanded, which calls NextRaw; that reads pending macro contexts first and the innermost
 * file after them. Directives are handled inside NextRaw, so they can push a file, change the
 * macro table or skip a group before the next token comes out. conditionals_ is shared by all open
 * files, each remembering its own starting depth. Abort sets aborted_, which ends the reading
 * loops.
 */
#include "cg/compiler/preprocessor.h"

#include <algorithm>
#include <cctype>

#include "cg/compiler/pp_impl.h"

namespace cg::compiler {

namespace pp {

namespace {

// Builds source text instead of macros, so command-line definitions go through the same lexing and
// checks in Define as those in a file. A becomes #define A 1, A=b=c gets the body b=c, and A= gets
// an empty body.
std::string CommandLineText(const PreprocessRequest& request) {
  size_t size = 64 + request.profile.size();
  for (const std::string& define : request.defines) size += define.size() + 16;
  std::string text;
  text.reserve(size);  // one block for all of it
  text += "#define QUILLET_CGC 1\n";
  // The profile becomes part of a macro name, so one with other characters adds no macro. The
  // profile ab_1 gives the suffix AB_1.
  bool plain = !request.profile.empty() &&
               std::all_of(request.profile.begin(), request.profile.end(),
                           [](unsigned char c) { return std::isalnum(c) || c == '_'; });
  if (plain) {
    text += "#define QUILLET_PROFILE_";
    for (unsigned char c : request.profile) text += static_cast<char>(std::toupper(c));
    text += " 1\n";
  }
  for (const std::string& define : request.defines) {
    std::string_view d(define);
    // Cut at the first line break, so that one entry cannot run on into a second line of the
    // generated text.
    d = d.substr(0, d.find_first_of("\r\n"));
    size_t eq = d.find('=');
    text += "#define ";
    if (eq == std::string_view::npos) {
      text.append(d);
      text += " 1\n";
    } else {
      text.append(d.substr(0, eq));
      text += ' ';
      text.append(d.substr(eq + 1));
      text += '\n';
    }
  }
  return text;
}

}  // namespace

Preprocessor::Preprocessor(const PreprocessRequest& request, SourceManager& sources,
                           DiagnosticSink& sink)
    : request_(request),
      sources_(sources),
      sink_(sink),
      fs_(request.file_system ? request.file_system : &real_fs_) {
  // Builtins go through AddMacro too: without their bits in name_shapes_, the quick path in Run
  // could pass __LINE__ through as a plain token.
  for (auto [name, builtin] : {std::pair{"__LINE__", Builtin::kLine},
                               std::pair{"__FILE__", Builtin::kFile}}) {
    Macro& m = macro_store_.emplace_back();
    m.name = name;
    m.builtin = builtin;
    AddMacro(m);
  }
}

std::vector<Token> Preprocessor::Run() {
  std::vector<Token> out;
  // Source text given in the request wins; the file system is asked only when there is none.
  std::optional<std::string> main_text = request_.main_source;
  if (!main_text) main_text = fs_->Read(request_.main_file);
  if (!main_text) {
    sink_.Error({}, "cannot open source file '" + request_.main_file + "'");
    Token eof;
    out.push_back(eof);
    return out;
  }
  // files_ is read from the back, so the main file goes in first and waits beneath the command
  // line's text.
  PushFile(request_.main_file, std::move(*main_text), {});
  // The command line's macros come first, as though the main file began with them.
  PushFile("<command line>", CommandLineText(request_), {});
  // PushFile refuses a text that exceeds the total size limit and has then already reported it
  // through Abort.
  if (files_.size() != 2) {
    out.push_back(Token{});
    return out;
  }
  // Taken now because the main file is popped from files_ at its end, while the closing token
  // still needs its id.
  uint32_t main_id = files_.front().lexer->file();
  out.reserve(sources_.File(main_id).text.size() / 4 + 16);

  PPToken t;
  while (!aborted_ && !sink_.Stopped()) {
    // Reading straight from the lexer is right only when nothing is waiting in front of it: a
    // pending context or a peeked token has to come out first.
    if (contexts_.empty() && !list_mode_ && !files_.empty() && !files_.back().peeked) {
      // Most tokens come straight from the file and are neither a directive nor a macro's
      // name: they go out here; any other is handed to NextExpanded as the file's next token.
      FileState& f = files_.back();
      Token tok;
      const Lexer::PlainStop why = f.lexer->NextPlain(out, kMaxOutputTokens, name_shapes_, &tok);
      if (why == Lexer::PlainStop::kStopped) continue;  // the loop ends
      if (why == Lexer::PlainStop::kFull) {
        OutputFull(tok);
        break;
      }
      f.peeked = tok;
    }
    if (!NextExpanded(t) || !Emit(t.tok, out)) break;
  }
  // Whatever stopped the run, leave no macro disabled and no file open.
  for (Context& c : contexts_) {
    if (c.macro) c.macro->disabled = false;
  }
  // However the loop ended, the output closes with an end-of-file token placed at the end of the
  // main file.
  Token eof;
  eof.kind = TokenKind::kEndOfFile;
  eof.at_line_start = true;
  const SourceFile& main = sources_.File(main_id);
  eof.loc = sources_.LocationOf(main_id, static_cast<uint32_t>(main.text.size()));
  out.push_back(eof);
  return out;
}

void Preprocessor::OutputFull(const Token& t) {
  Abort(t.loc, "program too large after preprocessing (more than " +
                       std::to_string(kMaxOutputTokens) + " tokens)");
}

// Text is counted at each push, so a file included twice counts twice.
bool Preprocessor::PushFile(std::string path, std::string text, SourceLocation included_from) {
  total_source_ += text.size();
  if (total_source_ > kMaxTotalSource) {
    Abort(included_from, "total size of the included files is too large");
    return false;
  }
  uint32_t id = sources_.AddFile(path, std::move(text), included_from);
  FileState state;
  state.lexer = std::make_unique<Lexer>(sources_, id, sink_);
  // Conditionals below this depth belong to the including files, and directives in this file must
  // not close them.
  state.conditional_depth = conditionals_.size();
  // Must come before path is moved from on the next line.
  state.dir = DirName(path);
  state.path = std::move(path);
  files_.push_back(std::move(state));
  return true;
}

Token Preprocessor::FileNext() {
  FileState& f = files_.back();
  if (f.peeked) {
    Token t = *f.peeked;
    f.peeked.reset();
    return t;
  }
  return f.lexer->Next();
}

// A line ends where the next token starts a new one. That token, or the end of the file, goes back
// into the peek slot for the next reader.
std::vector<Token> Preprocessor::ReadLine() {
  std::vector<Token> line;
  while (true) {
    Token t = FileNext();
    if (t.at_line_start || t.kind == TokenKind::kEndOfFile) {
      files_.back().peeked = t;
      return line;
    }
    if (line.empty()) line.reserve(8);  // room for most directives at once; none for an empty one
    line.push_back(t);
  }
}

// For a file included inside one #if the starting depth is 1, so only a second entry is its own.
bool Preprocessor::OpenConditionalsInFile() const {
  return conditionals_.size() > files_.back().conditional_depth;
}

// Removing the file's open conditionals brings conditionals_ back to the depth the including file
// had.
void Preprocessor::EndOfFile() {
  while (OpenConditionalsInFile()) {
    sink_.Error(conditionals_.back().loc, "unterminated conditional directive");
    conditionals_.pop_back();
  }
  files_.pop_back();
}

// Expects callers to handle macros themselves. A context is popped only on the read after its last
// token, so the macro is still disabled while that last token is examined.
bool Preprocessor::NextRaw(PPToken& out) {
  while (!aborted_) {
    if (!contexts_.empty()) {
      Context& c = contexts_.back();
      if (c.pos < c.tokens.size()) {
        out = c.tokens[c.pos++];
        return true;
      }
      // The list's own context stays in place; falling through would let ExpandList take tokens
      // from the file.
      if (list_mode_ && contexts_.size() == 1) return false;
      if (c.macro) c.macro->disabled = false;
      contexts_.pop_back();
      continue;
    }
    if (list_mode_ || files_.empty()) return false;
    Token t = FileNext();
    if (t.kind == TokenKind::kEndOfFile) {
      EndOfFile();
      continue;
    }
    // Only tokens read from a file reach this test, so a '#' produced by a macro does not start a
    // directive.
    if (t.kind == TokenKind::kHash && t.at_line_start) {
      HandleDirective(t);
      continue;
    }
    out.tok = t;
    out.no_expand = false;
    return true;
  }
  return false;
}

// Looks ahead without consuming or popping anything, so the macros in finished contexts stay
// disabled if no '(' follows. Only the innermost file is asked: a name at the end of an included
// file does not find a '(' in the file that includes it.
bool Preprocessor::NextIsLParen() {
  for (size_t i = contexts_.size(); i-- > 0;) {
    const Context& c = contexts_[i];
    if (c.pos < c.tokens.size()) return c.tokens[c.pos].tok.kind == TokenKind::kLParen;
  }
  if (list_mode_ || files_.empty()) return false;
  FileState& f = files_.back();
  if (!f.peeked) f.peeked = f.lexer->Next();
  const Token& t = *f.peeked;
  return t.kind == TokenKind::kLParen;
}

void Preprocessor::HandleDirective(const Token& hash) {
  FileState& f = files_.back();
  Token name = FileNext();
  if (name.at_line_start || name.kind == TokenKind::kEndOfFile) {
    f.peeked = name;  // a lone '#' does nothing
    return;
  }
  std::string_view d = name.text;
  // Handled before ReadLine, because the file name needs the lexer's header-name mode and not
  // ordinary tokens.
  if (d == "include") {
    HandleInclude(name);
    return;
  }
  if (d == "pragma") {
    std::vector<Token> line = ReadLine();
    if (!line.empty() && line[0].text == "once") once_files_.insert(files_.back().path);
    return;
  }
  if (d == "if" || d == "ifdef" || d == "ifndef") {
    std::vector<Token> line = ReadLine();
    if (conditionals_.size() >= kMaxConditionalDepth) {
      Abort(name.loc, "conditional directives nested too deeply");
      return;
    }
    // A malformed condition counts as false but still opens a conditional, so its #endif finds a
    // match.
    bool value = false;
    if (d == "if") {
      value = EvaluateCondition(name, std::move(line));
    } else if (line.empty() || !IsIdentLike(line[0])) {
      sink_.Error(line.empty() ? name.loc : line[0].loc, "macro name missing after #" +
                                                             std::string(d));
    } else {
      // True when being defined agrees with the directive: for #ifndef and a defined name it is
      // true == false, so the group is skipped.
      value = (Find(line[0].text) != nullptr) == (d == "ifdef");
      if (line.size() > 1) {
        sink_.Warning(line[1].loc, "extra tokens at end of #" + std::string(d) + " directive");
      }
    }
    HandleIf(name, value);
    return;
  }
  if (d == "elif") { HandleElif(name); return; }
  if (d == "else") { ReadLine(); HandleElse(name); return; }
  if (d == "endif") { ReadLine(); HandleEndif(name); return; }
  std::vector<Token> line = ReadLine();
  if (d == "define") {
    Define(name, line);
  } else if (d == "undef") {
    Undefine(name, line);
  } else if (d == "line" || name.kind == TokenKind::kIntLiteral) {
    if (name.kind == TokenKind::kIntLiteral) line.insert(line.begin(), name);
    HandleLine(name, std::move(line));
  } else if (d == "error" || d == "warning") {
    std::string message = "#" + std::string(d);
    for (const Token& t : line) {
      message += ' ';
      message.append(t.text);
    }
    if (d == "error") {
      sink_.Error(hash.loc, std::move(message));
    } else {
      sink_.Warning(hash.loc, std::move(message));
    }
  } else {
    sink_.Error(name.loc, "unknown preprocessing directive '#" + std::string(d) + "'");
  }
}

void Preprocessor::HandleInclude(const Token& directive) {
  FileState& f = files_.back();
  std::vector<Token> line;
  Token first = f.peeked ? FileNext() : f.lexer->NextHeaderName();
  if (!first.at_line_start && first.kind != TokenKind::kEndOfFile) {
    line.push_back(first);
    std::vector<Token> rest = ReadLine();
    line.insert(line.end(), rest.begin(), rest.end());
  } else {
    f.peeked = first;
  }
  // Too short to hold both quotes; for a single quote character, size() - 2 below would wrap
  // around.
  if (line.size() == 1 && line[0].kind == TokenKind::kStringLiteral && line[0].text.size() < 2) {
    line.clear();
  }
  std::string name;
  bool angled = false;
  if (!line.empty() && line[0].kind == TokenKind::kHeaderName) {
    angled = true;
    name = std::string(line[0].text.substr(1, line[0].text.size() - 2));
  } else if (!line.empty() && line[0].kind == TokenKind::kStringLiteral &&
             line[0].text.back() == '"') {
    name = std::string(line[0].text.substr(1, line[0].text.size() - 2));
  } else if (!line.empty()) {
    std::vector<PPToken> list;
    for (const Token& t : line) list.push_back(PPToken{t, false});
    std::vector<PPToken> expanded = ExpandList(std::move(list));
    if (expanded.size() == 1 && expanded[0].tok.kind == TokenKind::kStringLiteral &&
        expanded[0].tok.text.size() >= 2 && expanded[0].tok.text.back() == '"') {
      name = std::string(expanded[0].tok.text.substr(1, expanded[0].tok.text.size() - 2));
    } else if (expanded.size() >= 2 && expanded.front().tok.kind == TokenKind::kLess &&
               expanded.back().tok.kind == TokenKind::kGreater) {
      angled = true;
      // Joins the tokens between the angle brackets back into a name, keeping inner spaces as one
      // blank and dropping those next to the brackets.
      for (size_t i = 1; i + 1 < expanded.size(); ++i) {
        if (i > 1 && expanded[i].tok.has_space_before) name += ' ';
        name.append(expanded[i].tok.text);
      }
    }
  }
  if (name.empty()) {
    sink_.Error(line.empty() ? directive.loc : line[0].loc,
                "#include expects \"FILENAME\" or <FILENAME>");
    return;
  }
  SourceLocation at = line[0].loc;
  std::vector<std::string> candidates;
  // A quoted name is tried beside the including file first, then in include_dirs in order; an
  // angled name skips the first step.
  if (!angled) candidates.push_back(JoinPath(f.dir, name));
  for (const std::string& dir : request_.include_dirs) candidates.push_back(JoinPath(dir, name));
  for (std::string& path : candidates) {
    if (once_files_.count(path)) return;
    std::optional<std::string> text = fs_->Read(path);
    if (!text) continue;
    // A file may include itself under conditions that end the recursion, so a cycle is named only
    // once the depth limit is hit.
    if (files_.size() > kMaxIncludeDepth) {
      bool cycle = std::any_of(files_.begin(), files_.end(),
                               [&](const FileState& s) { return s.path == path; });
      Abort(at, cycle ? "#include cycle: '" + path + "' includes itself"
                      : "#include nested too deeply (more than " +
                            std::to_string(kMaxIncludeDepth) + " levels)");
      return;
    }
    PushFile(std::move(path), std::move(*text), at);
    return;
  }
  sink_.Error(at, "cannot open include file '" + name + "'");
}

// The value also starts the taken flag. While a group is being read taken is true, so later #elif
// and #else groups of the chain are skipped.
void Preprocessor::HandleIf(const Token& directive, bool value) {
  conditionals_.push_back(Conditional{directive.loc, value, false});
  if (!value) SkipGroup();
}

void Preprocessor::HandleElif(const Token& directive) {
  // The condition is read but not evaluated, since an earlier group was already chosen.
  ReadLine();
  if (!OpenConditionalsInFile()) {
    sink_.Error(directive.loc, "#elif without #if");
    return;
  }
  if (conditionals_.back().in_else) sink_.Error(directive.loc, "#elif after #else");
  // Reached while a group was active: the rest of the chain is skipped.
  SkipGroup();
}

void Preprocessor::HandleElse(const Token& directive) {
  if (!OpenConditionalsInFile()) {
    sink_.Error(directive.loc, "#else without #if");
    return;
  }
  Conditional& c = conditionals_.back();
  if (c.in_else) sink_.Error(directive.loc, "#else after #else");
  c.in_else = true;
  SkipGroup();
}

// Sees only an #endif that ends an active group; SkipGroup pops the conditional itself when it
// meets one while skipping.
void Preprocessor::HandleEndif(const Token& directive) {
  if (!OpenConditionalsInFile()) {
    sink_.Error(directive.loc, "#endif without #if");
    return;
  }
  conditionals_.pop_back();
}

// Skips the rest of the innermost conditional's current group, up to the group that becomes
// active or its #endif. Tokens in skipped text are read quietly: they need not be valid.
void Preprocessor::SkipGroup() {
  FileState& f = files_.back();
  f.lexer->SetQuiet(true);
  size_t depth = 0;
  while (true) {
    Token t = FileNext();
    if (t.kind == TokenKind::kEndOfFile) {
      // Left for NextRaw, whose call to EndOfFile reports the open conditional.
      f.peeked = t;
      break;
    }
    if (t.kind != TokenKind::kHash || !t.at_line_start) continue;
    Token name = FileNext();
    if (name.at_line_start || name.kind == TokenKind::kEndOfFile) {
      // The token may itself be the '#' of a directive on the next line, so it is put back and
      // examined again.
      f.peeked = name;
      continue;
    }
    std::string_view d = name.text;
    if (d == "if" || d == "ifdef" || d == "ifndef") {
      // Nested conditionals are only counted; their #else and #elif mean nothing until depth is
      // back at 0.
      ++depth;
    } else if (d == "endif") {
      if (depth == 0) {
        ReadLine();
        conditionals_.pop_back();
        break;
      }
      --depth;
    } else if (depth == 0 && d == "else") {
      ReadLine();
      Conditional& c = conditionals_.back();
      if (c.in_else) sink_.Error(name.loc, "#else after #else");
      c.in_else = true;
      // For #if 0, #elif 0, #else no group was taken, so reading resumes after the #else line.
      if (!c.taken) {
        c.taken = true;
        break;
      }
      continue;
    } else if (depth == 0 && d == "elif") {
      Conditional& c = conditionals_.back();
      if (c.in_else) sink_.Error(name.loc, "#elif after #else");
      if (!c.taken) {
        // This condition decides which text is used, so problems in it must be reported, unlike
        // those in the skipped text around it.
        f.lexer->SetQuiet(false);
        bool value = EvaluateCondition(name, ReadLine());
        f.lexer->SetQuiet(true);
        if (value) {
          c.taken = true;
          break;
        }
      }
      continue;
    }
    ReadLine();
  }
  f.lexer->SetQuiet(false);
}

void Preprocessor::HandleLine(const Token& directive, std::vector<Token> line) {
  std::vector<PPToken> list;
  for (const Token& t : line) list.push_back(PPToken{t, false});
  std::vector<PPToken> expanded = ExpandList(std::move(list));
  // The line is macro-expanded first, so the number may come from a macro. Digits alone are
  // accepted: 0x10 or 10u is refused.
  if (expanded.empty() || expanded[0].tok.kind != TokenKind::kIntLiteral ||
      !std::all_of(expanded[0].tok.text.begin(), expanded[0].tok.text.end(),
                   [](unsigned char c) { return std::isdigit(c); })) {
    sink_.Error(expanded.empty() ? directive.loc : expanded[0].tok.loc,
                "#line expects a line number");
    return;
  }
  IntLiteral number = ParseIntLiteral(expanded[0].tok.text);
  if (number.overflow || number.value == 0 || number.value > 2147483647u) {
    sink_.Error(expanded[0].tok.loc, "#line number out of range");
    return;
  }
  std::string name;
  if (expanded.size() >= 2) {
    const Token& s = expanded[1].tok;
    if (s.kind != TokenKind::kStringLiteral || s.text.size() < 2 || s.text.back() != '"') {
      sink_.Error(s.loc, "invalid file name in #line directive");
      return;
    }
    name = std::string(s.text.substr(1, s.text.size() - 2));
  }
  uint32_t last_line = line.empty() ? directive.loc.line : line.back().loc.line;
  sources_.AddLineDirective(files_.back().lexer->file(), last_line + 1,
                            static_cast<uint32_t>(number.value), std::move(name));
}

// Only the first call reports; later ones would be consequences of the same stop.
void Preprocessor::Abort(SourceLocation loc, std::string message) {
  if (!aborted_) sink_.Error(loc, std::move(message));
  aborted_ = true;
}

}  // namespace pp

// Text made for tokens is put into sources through Store, so the caller should keep sources for as
// long as it uses the result.
std::vector<Token> Preprocess(const PreprocessRequest& request, SourceManager& sources,
                              DiagnosticSink& sink) {
  pp::Preprocessor preprocessor(request, sources, sink);
  return preprocessor.Run();
}

}  // namespace cg::compiler
