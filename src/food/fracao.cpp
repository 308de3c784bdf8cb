/*
 * Gives a share of one unit its fraction label by matching the quantity's two-decimal text against
 * a fixed list. Any other quantity is formatted in pt-BR with its trailing decimal zeros removed.
 */
#include "food/fracao.hpp"

#include "common/pt_br.hpp"
#include "common/rounding.hpp"

namespace ordalo {

std::string FractionLabel(long double AQuantidade) {
  // Compared as decimal text, so 0.33 means exactly the two-decimal value.
  const std::string r = FormatFixed15(ArredondarMeioAcima(2, AQuantidade), 2);
  if (r == "0.50") return "1/2";
  if (r == "0.33" || r == "0.34") return "1/3";
  if (r == "0.25") return "1/4";
  if (r == "0.20") return "1/5";
  if (r == "0.16" || r == "0.17") return "1/6";
  if (r == "0.14" || r == "0.15") return "1/7";
  if (r == "0.12" || r == "0.13") return "1/8";
  return "";
}

std::string FormatFractionQuantity(long double AQuantidade) {
  std::string s = FormatNumberPtBr(AQuantidade, 3, true);
  // Only text with a decimal comma is trimmed, so the zeros of a whole number such as "20" are
  // kept: "2,500" becomes "2,5" and "2,000" becomes "2".
  if (s.find(',') != std::string::npos) {
    while (s.back() == '0') s.pop_back();
    if (s.back() == ',') s.pop_back();
  }
  return s;
}

}  // namespace ordalo
