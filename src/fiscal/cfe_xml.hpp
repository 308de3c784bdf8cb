#pragma once
// The text routines of the CF-e XML: number formatting, escaping and the
// substring readers the CF-e reader is built on. The reader searches plain
// substrings on purpose (answers from several device makers differ in
// details a strict parser would refuse); every helper stays inside the text
// it is given, whatever order or shape the tags have.
// Pure functions; any thread may call them.

#include <string>
#include <string_view>

#include "fiscal/sat_constantes.hpp"

namespace ordalo {

// `value` rounded half away from zero to `decimals` decimals, '.' as the mark.
std::string FormatarNumeroXML(int decimals, long double value);
std::string FormatarMoedaXML(int decimals, Currency value);

std::string EscaparTextoXML(std::string_view text);
std::string DesescaparTextoXML(std::string_view text);

// From the first "<tag" up to the first '>' at or after the first "</tag"
// that follows it; empty when either is missing.
std::string ExtrairElemento(std::string_view xml, std::string_view tag);
// The text between the start tag of the first "<tag" and the next "</tag";
// empty when the element is missing or self-closed.
std::string ConteudoElemento(std::string_view xml, std::string_view tag);
// The value of `atributo` in the start tag of the first "<tag".
std::string ValorAtributo(std::string_view xml, std::string_view tag, std::string_view atributo);
// The xTextoDet of the first obsFiscoDet whose xCampoDet equals `campo` ignoring case.
std::string TextoObsFiscoDet(std::string_view xml, std::string_view campo);
// Empty text is 0; "." or "," is the decimal mark. Raises ECFe 100323.
long double TextoParaValor(std::string_view text);
Currency TextoParaMoeda(std::string_view text);

}  // namespace ordalo
