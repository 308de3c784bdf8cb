#pragma once
// IniDocument holds the bytes of an INI file in memory, indexed by section and
// key, so that setting a key costs about as much as the line itself, however
// large the file grows (the journal's day files reach thousands of sections).
// WriteString changes the bytes exactly as IniFile::WriteString changes a file
// holding them: Bytes() after any sequence of writes equals the file that
// IniFile would have left, byte for byte (line endings, blank lines, the place
// of a new key in an existing section, the first section or key of a repeated
// name winning). A write the index cannot place for sure (a key that would
// read back as a comment or a section header) falls back to IniFile's own
// algorithm on the whole bytes.
//
// Threading: none of its own. A document belongs to one owner at a time; the
// caller serialises every call.

#include <cstddef>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace ordalo {

class IniDocument {
 public:
  IniDocument() : IniDocument(std::string()) {}
  explicit IniDocument(std::string_view bytes);

  // As IniFile::WriteString: line breaks in the texts are written as blanks.
  void WriteString(std::string_view section, std::string_view key, std::string_view value);
  // As IniFile::ValueExists.
  bool ValueExists(std::string_view section, std::string_view key) const;

  // The whole file.
  std::string Bytes() const;
  std::size_t size() const { return size_; }

 private:
  // The lines from one section header up to the next (block 0: the lines
  // before the first header, which belong to no section). Each line keeps its
  // line break.
  struct Block {
    std::vector<std::string> lines;
    std::size_t insert_after = 0;  // new keys go after this line: the last line of text
    std::unordered_map<std::string, std::size_t> keys;  // folded key -> its first line
  };

  void Parse(std::string_view bytes);
  // Adds the line to the block's index as a key; false when the line does not
  // read back as a key line (the caller then falls back).
  bool IndexKeyLine(Block& block, std::size_t index);
  bool IsLastLine(const Block& block, std::size_t index) const;
  void Fallback(const std::string& section, const std::string& key, const std::string& value);

  std::vector<Block> blocks_;
  std::unordered_map<std::string, std::size_t> sections_;  // folded name -> first block of that name
  std::string newline_;
  std::size_t size_ = 0;
};

}  // namespace ordalo
