#pragma once
// Text rules of the CF-e model: space normalising, accent folding, CPF/CNPJ
// check digits, the LC 116/2003 service code and its list. Texts are UTF-8.
// Pure functions; any thread may call them.

#include <string>
#include <string_view>

namespace ordalo {

// Removes line feeds, turns carriage returns into blanks and collapses double blanks.
std::string NormalizarEspacos(std::string_view text);

// Folds the accented Latin letters to their base letter (Æ -> "E", ß -> "s", ...);
// every other character is kept.
std::string RemoverAcentos(std::string_view utf8);

// True for 11 digits with valid CPF check digits or 14 with valid CNPJ ones
// (only the digits of the text count).
bool ValidarCPFCNPJ(std::string_view text);

// True for an access key as a device returns it: "CFe" and 44 digits whose
// last is the modulo-11 check digit of the 43 before it.
bool ChaveCFeValida(std::string_view chave);

// The digits of a service code as NN.NN ("1401", "14-01" -> "14.01"; "101" -> "01.01").
std::string NormalizarCodigoServico(std::string_view text);

// True when the normalised code is an item of the service list this library carries.
bool CodigoServicoNaLista(std::string_view normalized);

// The first `n` code points of the UTF-8 text, trimmed.
std::string LimitarTexto(std::string_view utf8, std::size_t n);

// Number of code points of a UTF-8 text.
std::size_t TamanhoTexto(std::string_view utf8);

}  // namespace ordalo
