/*
 * Text and date helpers of the fiscal closing, each a pure function of its input: an EAN/GTIN
 * check-digit test, a telephone layout chosen by digit count, the SAT's fourteen-digit stamp and a
 * Delphi day count turned into timestamps, and a plain substring search that takes a tag's text
 * out of XML without parsing it. Positions given to the local helpers count from 1.
 */
#include "food/sat_text.hpp"

#include <charconv>
#include <chrono>
#include <cmath>

#include "common/text.hpp"

namespace ordalo {

namespace {

std::string Sub(std::string_view s, size_t pos1, size_t count) {
  return CopyByPosition(s, pos1, count);
}

int Digitos(std::string_view s, size_t pos1, size_t count) {
  return IntegerOrDefault(Sub(s, pos1, count), 0);
}

}  // namespace

bool CodigoEANValido(std::string_view s) {
  if (s.empty()) return false;
  // Whole 64-bit number, digits only.
  for (char c : s)
    if (c < '0' || c > '9') return false;
  long long v = 0;
  auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  if (ec != std::errc() || p != s.data() + s.size()) return false;
  std::string c;
  // Every accepted length is brought to 13 digits: 8 gets five leading zeros, 12 gets one, and 14
  // is checked on its last 13.
  switch (s.size()) {
    case 8: c = "00000" + std::string(s); break;
    case 12: c = "0" + std::string(s); break;
    case 13: c = std::string(s); break;
    case 14: c = std::string(s.substr(1)); break;
    default: return false;
  }
  int soma = 0;
  for (int i = 0; i < 12; ++i) soma += (c[i] - '0') * ((i % 2 == 0) ? 1 : 3);
  // Weights 1 and 3 alternate from the left, and the check digit lifts the sum to the next
  // multiple of ten. For 4006381333931 the first twelve digits sum to 89, so the digit is 90 - 89
  // = 1, which matches.
  const int digito = soma % 10 == 0 ? 0 : (soma / 10 + 1) * 10 - soma;
  return c[12] - '0' == digito;
}

std::string FormatarTelefone(std::string_view s) {
  const std::string d = SomenteNumeros(s);
  // Toll-free numbers skip the length switch: 08001234567 becomes "0800 123 4567".
  if (d.compare(0, 4, "0800") == 0 && d.size() >= 4)
    return "0800 " + Sub(d, 5, 3) + " " + Sub(d, 8, 12);
  switch (d.size()) {
    case 11: return "(" + Sub(d, 1, 2) + ")" + Sub(d, 3, 1) + " " + Sub(d, 4, 4) + "-" + Sub(d, 8, 4);
    case 10: return "(" + Sub(d, 1, 2) + ") " + Sub(d, 3, 4) + "-" + Sub(d, 7, 4);
    case 9: return Sub(d, 1, 1) + " " + Sub(d, 2, 4) + "-" + Sub(d, 6, 4);
    case 8: return Sub(d, 1, 4) + "-" + Sub(d, 5, 4);
    default: return std::string(s);
  }
}

std::optional<db::Timestamp> FormataDataSAT(std::string_view s) {
  db::Timestamp t;
  t.year = Digitos(s, 1, 4);
  t.month = Digitos(s, 5, 2);
  t.day = Digitos(s, 7, 2);
  t.hour = Digitos(s, 9, 2);
  t.minute = Digitos(s, 11, 2);
  t.second = Digitos(s, 13, 2);
  using namespace std::chrono;
  // The range checks come before the unsigned casts, because a negative month or day would wrap.
  // ok() then rejects a day past the end of its month, such as day 31 in month 4.
  if (t.year < 1 || t.year > 9999 || t.month < 1 || t.month > 12 || t.day < 1) return std::nullopt;
  year_month_day ymd{year{t.year}, month{static_cast<unsigned>(t.month)}, day{static_cast<unsigned>(t.day)}};
  if (!ymd.ok() || t.hour > 23 || t.minute > 59 || t.second > 59) return std::nullopt;
  return t;
}

std::string ExtrairConteudoTag(std::string_view xml, std::string_view tag) {
  if (xml.empty()) return "";
  const std::string abre = "<" + std::string(tag);
  const std::string fecha = "</" + std::string(tag);
  size_t inicio = 0;
  if (size_t a = xml.find(abre); a != std::string_view::npos) {
    size_t gt = xml.find('>', a);
    // With no ">" after the opening tag, the start lands past the end and the check below returns
    // empty. With no opening tag at all, the text runs from the first character.
    inicio = gt == std::string_view::npos ? xml.size() : gt + 1;
  }
  const size_t fim = xml.find(fecha);
  if (fim == std::string_view::npos || fim < inicio) return "";
  return std::string(xml.substr(inicio, fim - inicio));
}

db::Timestamp TimestampDeDataHora(double data_hora) {
  using namespace std::chrono;
  const double dias = std::floor(data_hora);
  const sys_days base = sys_days{year{1899} / 12 / 30} + days{static_cast<long>(dias)};
  const year_month_day ymd{base};
  long segundos = std::lround((data_hora - dias) * 86400.0);
  // Rounding a fraction just under 1 can give 86400 s, which is held at 23:59:59 so it does not
  // move into the next day. For example, 1.25 is one day after the base plus 21600 s, so 06:00:00.
  if (segundos >= 86400) segundos = 86399;
  db::Timestamp t;
  t.year = static_cast<int>(ymd.year());
  t.month = static_cast<int>(static_cast<unsigned>(ymd.month()));
  t.day = static_cast<int>(static_cast<unsigned>(ymd.day()));
  t.hour = static_cast<int>(segundos / 3600);
  t.minute = static_cast<int>(segundos / 60 % 60);
  t.second = static_cast<int>(segundos % 60);
  return t;
}

}  // namespace ordalo
