#pragma once
// DevicePrinter is what the six receipt-printer drivers share: the port-open
// flag, the errors every driver raises in the same words, the translation of
// the markup into a maker's tag language and the readable form of command
// bytes in error descriptions. An operation on a printer whose port is not
// open raises that operation's own error code instead of printing nothing.
//
// Threading: like every driver, one caller at a time.

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "printing/cfe_impressora.hpp"

namespace ordalo {

class DevicePrinter : public TCFeImpressora {
 public:
  bool PortaAberta() const { return FPortaAberta; }

  // `text` between single quotes, an embedded quote doubled.
  static std::string Quoted(std::string_view text);
  // Command bytes as a readable literal: printable characters as they are,
  // the others as "#<decimal>" (so "#27#118#140" for ESC v 140).
  static std::string CommandLiteral(std::string_view bytes);
  // Every occurrence of each markup tag replaced by the library's own tag
  // (the table shared by the tag-translating drivers), exact case.
  static std::string TranslateTags(std::string text);
  // Replaces every occurrence of `from`, scanning left to right.
  static std::string ReplaceAll(std::string text, std::string_view from, std::string_view to);
  // A barcode height outside 1..255 becomes 70.
  static int NormalHeight(int altura) { return altura < 1 || altura > 255 ? 70 : altura; }

 protected:
  [[noreturn]] static void Raise(const std::string& message, const std::string& descricao, int codigo,
                                 int retorno);
  // Raises 100101 for `Endereco` (shared by the drivers).
  [[noreturn]] void RaiseAbrir(int retorno, const std::string& extra = {}) const;
  // Raises 100201 for `Endereco`.
  [[noreturn]] void RaiseFechar(int retorno, const std::string& extra = {}) const;
  // Raises the operation's error when the port is not open.
  void RequireOpen(const std::string& message, const std::string& descricao, int codigo, int retorno) const;
  // For destructors: closes an open port, swallowing any failure.
  void CloseQuietly() noexcept;

  bool FPortaAberta = false;
};

}  // namespace ordalo
