#pragma once
// The catalog listing files in the "Json" folder of the program folder: their
// names, the check that keeps request values from steering a path, and their
// reading and writing. The listing worker writes them ahead of time; the
// catalog operations answer from them when they are there.
//
// Values that come from requests or from the database become part of a file
// name only when they are safe names (SafeFileNamePart); anything else has no
// file and never reaches the file system.
//
// Pure functions over the file system; any thread. A file is written aside
// and renamed into place, so a reader sees either the old or the new file.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace ordalo {

// True for text that can stand inside a file name of the program folder:
// ASCII letters, digits, '-', '_' and '.', not starting with '.', without
// "..", at most 64 characters. The empty text is safe (it adds nothing).
bool SafeFileNamePart(std::string_view text);

// The folder of the listing files: "Json" in the program folder.
std::filesystem::path ListingFolder();

// "Listagem_Produtos_" + group + "_" + subgroup + ".txt".
std::filesystem::path ProdutosListingPath(int grupo, int subgrupo);

// "Listagem_Complementos_" + code + "_" + table + "_" + ("1" | "0") + ".txt";
// nothing when the code or the table is not a safe name part.
std::optional<std::filesystem::path> ComplementosListingPath(std::string_view codigo, std::string_view tabela,
                                                             bool somente_ids);

// The file's text with its lines joined, when the file exists and that text
// is not empty; nothing otherwise. A file that exists but cannot be read
// raises std::runtime_error.
std::optional<std::string> ReadListingFile(const std::filesystem::path& path);

// Writes the text to a file beside the target and renames it into place;
// creates the folder when it is missing. Raises std::runtime_error on failure
// (the target is then left as it was).
void WriteListingFile(const std::filesystem::path& path, std::string_view text);

// The product image of a code: "Imagens/" + trimmed code + ".jpg" in the
// program folder, as base64; empty when the code is empty or not a safe name
// part, or when there is no such file.
std::string ImageBase64(std::string_view codigo);

}  // namespace ordalo
