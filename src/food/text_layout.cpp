/*
 * Text layout helpers. Padding counts code points, not bytes. NCM and CEST keep only the digits
 * before they are laid out: "1234567" gives "12.345.67".
 */
#include "food/text_layout.hpp"

#include "common/text.hpp"

namespace ordalo {

std::string AlinharDireita(std::string_view s, int width) {
  // A text wider than width gives a negative pad, which the next line clamps to zero.
  const int pad = width - static_cast<int>(Utf8Length(s));
  return std::string(pad > 0 ? pad : 0, ' ') + std::string(s);
}

std::string FormatarNCM(std::string_view s) {
  const std::string d = SomenteNumeros(s);
  if (d.size() == 6) return d.substr(0, 4) + "." + d.substr(4, 2);
  if (d.size() == 8) return d.substr(0, 4) + "." + d.substr(4, 2) + "." + d.substr(6, 2);
  return d;
}

std::string FormatarCEST(std::string_view s) {
  const std::string d = SomenteNumeros(s);
  if (d.size() == 7) return d.substr(0, 2) + "." + d.substr(2, 3) + "." + d.substr(5, 2);
  return d;
}

}  // namespace ordalo
