/*
 * Calls into a maker's library through a LibraryHost that is created on the first call and shut
 * down in the destructor. Each call either clears last_error or fills it, and a LibraryError is
 * turned into the caller's failure value instead of being thrown.
 */
#include "printing/printer_library.hpp"

#include "common/code_page.hpp"

namespace ordalo {

PrinterLibrary::PrinterLibrary(PrinterLibrarySettings settings) : settings_(std::move(settings)) {}

PrinterLibrary::~PrinterLibrary() {
  if (host_) host_->Shutdown(true);
}

std::int32_t PrinterLibrary::Call(const std::string& function, const std::vector<LibraryArg>& args,
                                  std::int32_t failure) {
  try {
    // The path is checked on every call, before the host exists, so an empty or relative path
    // fails without starting the helper.
    if (settings_.Caminho.empty() || !settings_.Caminho.is_absolute())
      throw LibraryError(LibraryError::Kind::kLoad,
                         "biblioteca da impressora não configurada (caminho absoluto): " +
                             settings_.Caminho.string());
    if (!host_) {
      auto helper = settings_.Auxiliar.empty() ? LibraryHost::DefaultHelperPath() : settings_.Auxiliar;
      host_ = std::make_unique<LibraryHost>(helper, settings_.Caminho, settings_.TempoLimite);
    }
    last_error_.clear();
    return host_->CallInt(function, args);
  } catch (const LibraryError& e) {
    last_error_ = function + ": " + e.what();
    return failure;
  }
}

std::string PrinterLibrary::Encode(const std::string& utf8) const {
  // An empty CodePage setting falls back to kDefaultCodePage.
  return ConvertFromUtf8(utf8, settings_.CodePage.empty() ? kDefaultCodePage : settings_.CodePage);
}

}  // namespace ordalo
