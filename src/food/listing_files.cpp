/*
 * Builds the listing file paths under the program's "Json" folder, refuses name parts outside a
 * small ASCII set, and reads and writes those files. Each write goes to a hidden temporary file
 * beside the target, which is then renamed over it. ImageBase64 applies the same name check before
 * it reads an image.
 */
#include "food/listing_files.hpp"

#include <unistd.h>

#include <atomic>
#include <fstream>
#include <stdexcept>
#include <system_error>

#include "common/files.hpp"
#include "common/program_paths.hpp"
#include "common/text.hpp"
#include "data/addao.hpp"

namespace ordalo {

namespace {
constexpr std::size_t kMaxNamePart = 64;

bool NameChar(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_' ||
         c == '.';
}
}  // namespace

bool SafeFileNamePart(std::string_view text) {
  if (text.size() > kMaxNamePart) return false;
  // A leading dot is refused, so a part cannot make a hidden name; together with the ".." check,
  // neither "." nor ".." on its own can pass.
  if (!text.empty() && text.front() == '.') return false;
  if (text.find("..") != std::string_view::npos) return false;
  for (char c : text)
    if (!NameChar(c)) return false;
  return true;
}

std::filesystem::path ListingFolder() { return ProgramDir() / "Json"; }

std::filesystem::path ProdutosListingPath(int grupo, int subgrupo) {
  return ListingFolder() / ("Listagem_Produtos_" + std::to_string(grupo) + "_" + std::to_string(subgrupo) + ".txt");
}

std::optional<std::filesystem::path> ComplementosListingPath(std::string_view codigo, std::string_view tabela,
                                                             bool somente_ids) {
  if (!SafeFileNamePart(codigo) || !SafeFileNamePart(tabela)) return std::nullopt;
  std::string name = "Listagem_Complementos_";
  name.append(codigo).append("_").append(tabela).append(somente_ids ? "_1" : "_0").append(".txt");
  return ListingFolder() / name;
}

std::optional<std::string> ReadListingFile(const std::filesystem::path& path) {
  std::error_code ec;
  // Errors from exists go to ec and read as false, so a path whose folder cannot be examined
  // counts as no file.
  if (!std::filesystem::exists(path, ec)) return std::nullopt;
  std::string text;
  try {
    text = ReadTextFile(path);
  } catch (const std::exception&) {
    // Emptied by a start between the two calls: there is no file to serve.
    if (!std::filesystem::exists(path, ec)) return std::nullopt;
    throw;
  }
  // An empty file is answered exactly like a missing one.
  if (text.empty()) return std::nullopt;
  return text;
}

void WriteListingFile(const std::filesystem::path& path, std::string_view text) {
  // The process id and a process-wide counter give each write its own temporary name, so
  // concurrent writers in this process or in another never share one.
  static std::atomic<unsigned long> counter{0};
  std::error_code ec;
  // A failure to create the folder is not raised here. It surfaces when the temporary file cannot
  // be opened or written, and that raises the error below.
  std::filesystem::create_directories(path.parent_path(), ec);
  std::filesystem::path aside =
      path.parent_path() / ("." + path.filename().string() + "." + std::to_string(getpid()) + "-" +
                            std::to_string(counter.fetch_add(1)) + ".tmp");
  {
    std::ofstream out(aside, std::ios::binary | std::ios::trunc);
    out.write(text.data(), static_cast<std::streamsize>(text.size()));
    out.flush();
    if (!out) {
      out.close();
      std::filesystem::remove(aside, ec);
      throw std::runtime_error("Não foi possível gravar o arquivo \"" + path.string() + "\".");
    }
  }
  std::filesystem::rename(aside, path, ec);
  // When the rename fails, the temporary file is removed so that no stray file stays beside the
  // target.
  if (ec) {
    std::error_code ignored;
    std::filesystem::remove(aside, ignored);
    throw std::runtime_error("Não foi possível gravar o arquivo \"" + path.string() + "\": " + ec.message());
  }
}

std::string ImageBase64(std::string_view codigo) {
  std::string code = Trim(codigo);
  if (code.empty() || !SafeFileNamePart(code)) return "";
  return TADDAO::ArquivoParaBase64(TADDAO::CaminhoImagens() / (code + ".jpg"));
}

}  // namespace ordalo
