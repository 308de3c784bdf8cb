#pragma once
// TProdutoComplementoDAO: the complements that may be added to a product,
// with their groups, limits and prices, and the fixed price of a sales code
// in a price table. One object per operation, on the request's thread; not
// shared.
//
// Price tables travel as one text: a letter ("A" to "F") picks a product's
// price column, and the same text read as an integer (0 when it is not one)
// picks promotion rows.

#include <string>

#include <nlohmann/json.hpp>

#include "data/addao.hpp"

namespace ordalo {

class TProdutoComplementoDAO : public TADDAO {
 public:
  using TADDAO::TADDAO;

  // The complement objects of the product whose main code is ACodigo, by
  // group name and name; an empty array when there are none.
  nlohmann::ordered_json GetProdutoComplementos(const std::string& ACodigo, const std::string& ATabelaPreco);

  // {"PRODUTOCOMPLEMENTO_CONTROLE": ...} per complement link of the product
  // whose main code is ACodigo (only those with a promotion in the table when
  // the table is a number above 0).
  nlohmann::ordered_json GetProdutoComplementosIdsToJson(const std::string& ACodigo, const std::string& ATabelaPreco);

  // The fixed price (promotion kind 4) of a sales code in a price table; 0
  // when there is none.
  long double CapturaPrecoPorCodigoDeBarras(const std::string& ACodigoDeBarras, const std::string& ATabelaDePreco);
  // The same within the caller's transaction.
  static long double CapturaPrecoPorCodigoDeBarras(db::Transaction& tx, const std::string& ACodigoDeBarras,
                                                   const std::string& ATabelaDePreco);
};

// The price column of a price table letter: "B" to "F" give PRECO_VENDA_B to
// PRECO_VENDA_F, any other text PRECO_DE_VENDA.
const char* PriceColumnOfTable(const std::string& ATabelaPreco);

}  // namespace ordalo
