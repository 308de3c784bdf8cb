#include "common/ini_document.hpp"

#include "common/ini_syntax.hpp"
#include "common/text.hpp"

namespace ordalo {

namespace {

using ini_detail::IniLine;

// Names are found ignoring ASCII case, as IniFile finds them.
std::string Fold(std::string_view name) {
  std::string out(name);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

// One line read as it reads inside a file (never as the file's first line,
// whose byte order mark would be skipped). Offsets are into `line`.
struct ParsedLine {
  IniLine::Kind kind = IniLine::kIgnored;
  std::string folded_name;
  std::size_t value_start = 0;
  std::size_t text_end = 0;
};

ParsedLine ParseLine(std::string_view line) {
  std::string buffer = "\n";
  buffer.append(line);
  IniLine l;
  ParsedLine out;
  if (!ini_detail::NextLine(buffer, 1, l)) return out;
  out.kind = l.kind;
  out.folded_name = Fold(l.name);
  out.value_start = l.value_start > 0 ? l.value_start - 1 : 0;
  out.text_end = l.text_end - 1;
  return out;
}

}  // namespace

IniDocument::IniDocument(std::string_view bytes) { Parse(bytes); }

void IniDocument::Parse(std::string_view bytes) {
  blocks_.assign(1, Block{});
  sections_.clear();
  size_ = bytes.size();
  newline_ = std::string(ini_detail::NewlineOf(bytes));
  IniLine line;
  for (std::size_t pos = 0; ini_detail::NextLine(bytes, pos, line); pos = line.end) {
    std::string text(bytes.substr(line.begin, line.end - line.begin));
    if (line.kind == IniLine::kSection) {
      sections_.emplace(Fold(line.name), blocks_.size());
      blocks_.emplace_back().lines.push_back(std::move(text));
      continue;
    }
    Block& block = blocks_.back();
    block.lines.push_back(std::move(text));
    if (blocks_.size() == 1) continue;  // before the first section: no section's lines
    const std::size_t index = block.lines.size() - 1;
    if (line.kind != IniLine::kIgnored) block.insert_after = index;
    if (line.kind == IniLine::kKey) block.keys.emplace(Fold(line.name), index);
  }
}

bool IniDocument::IndexKeyLine(Block& block, std::size_t index) {
  ParsedLine parsed = ParseLine(block.lines[index]);
  if (parsed.kind != IniLine::kKey) return false;
  block.keys.emplace(std::move(parsed.folded_name), index);
  return true;
}

bool IniDocument::IsLastLine(const Block& block, std::size_t index) const {
  return &block == &blocks_.back() && index + 1 == block.lines.size();
}

void IniDocument::Fallback(const std::string& section, const std::string& key, const std::string& value) {
  auto bytes = ini_detail::WriteStringBytes(Bytes(), section, key, value);
  if (bytes) Parse(*bytes);
}

void IniDocument::WriteString(std::string_view section_name, std::string_view key_name, std::string_view value_text) {
  const std::string section = ini_detail::OneLine(section_name);
  const std::string key = ini_detail::OneLine(key_name);
  const std::string value = ini_detail::OneLine(value_text);
  const std::string added = key + "=" + value + newline_;
  // A key that reads back as something else (";x", "[x]") changes the file's
  // structure: IniFile's own algorithm decides where everything goes.
  if (ParseLine(added).kind != IniLine::kKey) return Fallback(section, key, value);

  auto found = sections_.find(Fold(section));
  if (found != sections_.end()) {
    Block& block = blocks_[found->second];
    auto key_line = block.keys.find(Fold(key));
    if (key_line != block.keys.end()) {
      // The line keeps its key as spelled and its blanks around '='.
      std::string& line = block.lines[key_line->second];
      const ParsedLine parsed = ParseLine(line);
      if (std::string_view(line).substr(parsed.value_start, parsed.text_end - parsed.value_start) == value) return;
      std::string changed = line.substr(0, parsed.value_start) + value + line.substr(parsed.text_end);
      if (ParseLine(changed).kind != IniLine::kKey) return Fallback(section, key, value);
      size_ = size_ - line.size() + changed.size();
      line = std::move(changed);
      return;
    }
    // After the section's last line of text (or its header): blank lines and
    // comments that follow stay before the next section.
    const std::size_t after = block.insert_after;
    if (IsLastLine(block, after) && block.lines[after].back() != '\n') {
      block.lines[after] += newline_;
      size_ += newline_.size();
    }
    block.lines.insert(block.lines.begin() + static_cast<std::ptrdiff_t>(after) + 1, added);
    size_ += added.size();
    block.insert_after = after + 1;
    IndexKeyLine(block, after + 1);
  } else {
    if (size_ > 0) {
      std::string& tail = blocks_.back().lines.back();
      if (tail.back() != '\n') {
        tail += newline_;
        size_ += newline_.size();
      }
      // A blank line before the new section, unless the file ends with one.
      if (!ini_detail::TrimBlanks(std::string_view(tail).substr(0, tail.size() - 1)).empty()) {
        blocks_.back().lines.push_back(newline_);
        size_ += newline_.size();
      }
    }
    sections_.emplace(Fold(section), blocks_.size());
    Block& block = blocks_.emplace_back();
    block.lines = {"[" + section + "]" + newline_, added};
    block.insert_after = 1;
    IndexKeyLine(block, 1);
    size_ += block.lines[0].size() + added.size();
  }
  // A file without line breaks takes its first one from this write; lines
  // added later follow it, as IniFile reads it from the file each time.
  const std::string& first = blocks_[blocks_[0].lines.empty() ? 1 : 0].lines[0];
  if (!first.empty() && first.back() == '\n')
    newline_ = first.size() > 1 && first[first.size() - 2] == '\r' ? "\r\n" : "\n";
}

bool IniDocument::ValueExists(std::string_view section, std::string_view key) const {
  auto found = sections_.find(Fold(section));
  return found != sections_.end() && blocks_[found->second].keys.count(Fold(key)) > 0;
}

std::string IniDocument::Bytes() const {
  std::string out;
  out.reserve(size_);
  for (const Block& block : blocks_)
    for (const std::string& line : block.lines) out += line;
  return out;
}

}  // namespace ordalo
