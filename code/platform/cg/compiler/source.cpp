#include "cg/compiler/source.h"

#include <algorithm>
#include <cstring>

namespace cg::compiler {

namespace {

std::vector<uint32_t> BuildLineStarts(std::string_view text) {
  std::vector<uint32_t> starts;
  starts.reserve(text.size() / 32 + 2);  // room for lines of usual length, without counting them
  starts.push_back(0);
  const bool has_cr = text.find('\r') != std::string_view::npos;
  if (!has_cr) {
    // The usual text: newlines found a block at a time.
    for (size_t i = text.find('\n'); i != std::string_view::npos; i = text.find('\n', i + 1))
      starts.push_back(static_cast<uint32_t>(i + 1));
    return starts;
  }
  for (size_t i = 0; i < text.size(); ++i) {
    // CRLF counts once; a lone CR ends a line too.
    if (text[i] == '\n' || (text[i] == '\r' && (i + 1 >= text.size() || text[i + 1] != '\n'))) {
      starts.push_back(static_cast<uint32_t>(i + 1));
    }
  }
  return starts;
}

}  // namespace

SourceManager::SourceManager() {
  // The command line twice (empty here, then its macros) and the main file, with room to spare.
  files_.reserve(4);
  line_directives_.reserve(4);
  expansions_.reserve(16);
  AddFile("<command line>", "");
  expansions_.push_back({});
}

uint32_t SourceManager::AddFile(std::string name, std::string text, SourceLocation included_from) {
  auto file = std::make_unique<SourceFile>();
  file->name = std::move(name);
  file->text = std::move(text);
  file->included_from = included_from;
  file->line_starts = BuildLineStarts(file->text);
  files_.push_back(std::move(file));
  line_directives_.emplace_back();
  return static_cast<uint32_t>(files_.size() - 1);
}

std::string_view SourceManager::LineText(uint32_t file, uint32_t line) const {
  if (file >= files_.size()) return {};
  const SourceFile& f = *files_[file];
  if (line == 0 || line > f.line_starts.size()) return {};
  size_t begin = f.line_starts[line - 1];
  size_t end = line < f.line_starts.size() ? f.line_starts[line] : f.text.size();
  while (end > begin && (f.text[end - 1] == '\n' || f.text[end - 1] == '\r')) --end;
  return std::string_view(f.text).substr(begin, end - begin);
}

SourceLocation SourceManager::LocationOf(uint32_t file, uint32_t offset) const {
  const SourceFile& f = *files_[file];
  auto it = std::upper_bound(f.line_starts.begin(), f.line_starts.end(), offset);
  uint32_t line = static_cast<uint32_t>(it - f.line_starts.begin());
  return SourceLocation{file, line, offset - f.line_starts[line - 1] + 1, 0};
}

std::string_view SourceManager::Store(std::string_view text) {
  if (text.size() > store_left_) {
    size_t size = std::max<size_t>(text.size(), 64 * 1024);
    store_chunks_.push_back(std::make_unique<char[]>(size));
    store_next_ = store_chunks_.back().get();
    store_left_ = size;
  }
  if (!text.empty()) std::memcpy(store_next_, text.data(), text.size());
  std::string_view stored(store_next_, text.size());
  store_next_ += text.size();
  store_left_ -= text.size();
  return stored;
}

uint32_t SourceManager::AddExpansion(std::string_view macro, SourceLocation site) {
  expansions_.push_back(MacroExpansion{macro, site});
  return static_cast<uint32_t>(expansions_.size() - 1);
}

void SourceManager::AddLineDirective(uint32_t file, uint32_t from_line, uint32_t new_line,
                                     std::string new_name) {
  auto& list = line_directives_[file];
  std::string_view name = new_name.empty()
                              ? (list.empty() ? std::string_view(files_[file]->name) : list.back().name)
                              : Store(new_name);
  // Directives arrive in line order; a later one on the same line replaces the earlier.
  while (!list.empty() && list.back().from_line >= from_line) list.pop_back();
  list.push_back(LineDirective{from_line, new_line, name});
}

PresumedLocation SourceManager::Presumed(SourceLocation loc) const {
  PresumedLocation presumed{files_[loc.file < files_.size() ? loc.file : 0]->name, loc.line,
                            loc.column};
  if (loc.file >= files_.size()) return presumed;
  const auto& list = line_directives_[loc.file];
  auto it = std::upper_bound(list.begin(), list.end(), loc.line,
                             [](uint32_t line, const LineDirective& d) { return line < d.from_line; });
  if (it != list.begin()) {
    --it;
    presumed.file_name = it->name;
    presumed.line = it->new_line + (loc.line - it->from_line);
  }
  return presumed;
}

}  // namespace cg::compiler
