/*
 * Checks how TComandaDTO::SetJson reads a tab from a JSON object, and what a new TCabecalhoVenda
 * holds. Each case parses a payload into a default DTO and builds the expected DTO by running a
 * lambda on another default one. The two are compared through Describe, so one string comparison
 * covers every field and shows a key that lands in the wrong field. A second test checks that
 * fields not sent keep their values and that anything but an object changes nothing.
 */
#include "food/comanda_dto.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <string>

#include <nlohmann/json.hpp>

#include "food/cabecalho_venda.hpp"

namespace ordalo {
namespace {

using json = nlohmann::ordered_json;

// Prints the subtotal with 21 significant digits, so a long double that differs from the expected
// literal only in its last bits still compares as different.
std::string Describe(const TComandaDTO& c) {
  char sub[64];
  std::snprintf(sub, sizeof sub, "%.21Lg", c.FSubtotal);
  return "Mesa=" + std::to_string(c.FMesaId) + " Comanda=" + c.FComandaId + " Subtotal=" + sub +
         " Documento=" + c.FDocumento + " Funcionario=" + std::to_string(c.FFuncionarioId) +
         " Venda=" + std::to_string(c.FVendaId) + " Cliente=" + std::to_string(c.FClienteId) +
         " Dispositivo=" + c.FDispositivo;
}

TEST(TComandaDTO, SetJsonFillsEachFieldFromItsKey) {
  struct Case {
    const char* name;
    const char* payload;
    std::function<void(TComandaDTO&)> expect;
  } cases[] = {
      {"every key", R"({"dispositivo":"ABCDEF123","comanda":"15","mesa":"12","idFuncionario":"3",
                       "idCliente":"44","numeroCupom":"120","cgc":"123.456.789-09","subTotal":"25,90"})",
       [](TComandaDTO& e) {
         // Text ids such as "12" and "44" become integers, and the subtotal "25,90" reads as
         // 25.9L.
         e.FDispositivo = "ABCDEF123", e.FComandaId = "15", e.FMesaId = 12, e.FFuncionarioId = 3;
         e.FClienteId = 44, e.FVendaId = 120, e.FDocumento = "123.456.789-09", e.FSubtotal = 25.9L;
       }},
      {"numbers as JSON numbers", R"({"comanda":15,"mesa":12,"numeroCupom":120,"cgc":12345678909})",
       [](TComandaDTO& e) { e.FComandaId = "15", e.FMesaId = 12, e.FVendaId = 120, e.FDocumento = "12345678909"; }},
      {"a tab may hold letters, a table may not", R"({"mesa":"12A","comanda":"12A"})",
       [](TComandaDTO& e) { e.FComandaId = "12A"; }},
      {"empty and null values are not sent", R"({"mesa":"","comanda":"","numeroCupom":null})", [](TComandaDTO&) {}},
      // The subtotal is read as sent: only a comma marks decimals.
      {"subtotal with a comma", R"({"subTotal":"12,5"})", [](TComandaDTO& e) { e.FSubtotal = 12.5L; }},
      {"subtotal with a dot", R"({"subTotal":"12.5"})", [](TComandaDTO&) {}},
      {"subtotal as a JSON decimal", R"({"subTotal":12.5})", [](TComandaDTO&) {}},
      {"subtotal as a JSON integer", R"({"subTotal":12})", [](TComandaDTO& e) { e.FSubtotal = 12; }},
      {"subtotal that does not read", R"({"subTotal":"doze"})", [](TComandaDTO&) {}},
  };
  for (const auto& c : cases) {
    TComandaDTO dto;
    dto.SetJson(json::parse(c.payload));
    TComandaDTO expected;
    // The lambda starts from a default DTO, so any field it does not set must also stay at its
    // default after SetJson.
    c.expect(expected);
    EXPECT_EQ(Describe(dto), Describe(expected)) << c.name;
  }
}

TEST(TComandaDTO, SetJsonKeepsWhatWasNotSentAndIgnoresNonObjects) {
  TComandaDTO dto;
  // None of these three fields is in the payload below, so each is expected to survive SetJson,
  // except the subtotal, which the unreadable "x" overwrites.
  dto.FMesaId = 7, dto.FDispositivo = "DEV", dto.FSubtotal = 3;
  dto.SetJson(json::parse(R"({"comanda":"A7","subTotal":"x"})"));
  TComandaDTO expected;
  expected.FMesaId = 7, expected.FDispositivo = "DEV", expected.FComandaId = "A7";  // a bad subtotal reads as 0
  EXPECT_EQ(Describe(dto), Describe(expected));

  const std::string before = Describe(dto);
  // With exceptions off, the broken text parses to a discarded value. Neither it, the array of
  // objects nor the bare string is an object, and each must leave every field as it was.
  for (const json& v : {json::parse("{\"mesa\":", nullptr, false), json::parse(R"([{"mesa":"1"}])"), json("1")}) {
    dto.SetJson(v);
    EXPECT_EQ(Describe(dto), before) << v.dump();
  }
}

// A default header has kind taPedido, atendimento id 0, a default timestamp and a delivery address
// with id 0.
TEST(TCabecalhoVenda, ANewHeaderIsAnUnsavedOrderOfKindPedido) {
  TCabecalhoVenda cab;
  EXPECT_EQ(cab.GetTipoAtendimento(), TTipoAtendimento::taPedido);
  EXPECT_EQ(cab.GetAtendimentoId(), 0);
  EXPECT_EQ(cab.GetDataEmissao(), db::Timestamp{});
  EXPECT_EQ(cab.GetEnderecoEntrega().GetPessoaEnderecoId(), 0);
}

}  // namespace
}  // namespace ordalo
