#pragma once
// CPreco_Cliente: a client's special prices and discounts (CLIENTE_PRODUTO),
// set per product, per subgroup or per group of products and per weekday.
// The rule for the product beats the rule for its subgroup, which beats the
// rule for its group. Created on a database handle (not owned) and freed by
// the caller after use; one thread at a time.

#include "db/firebird.hpp"

namespace ordalo {

class CPreco_Cliente {
 public:
  explicit CPreco_Cliente(db::Connection* ADatabase) : FDatabase(ADatabase) {}

  // Whether a rule with a price (PRECO >= 0) is in force for the client and
  // the product on Data's weekday.
  bool Possui_Preco_Especial(int Cliente_Id, int Produto_Id, const db::Timestamp& Data);
  // The price of the best such rule; 0 when none.
  long double getPreco_Especial(int Cliente_Id, int Produto_Id, const db::Timestamp& Data);
  // The discount percentage of the best rule in force; 0 when none.
  long double getDesconto_Especial(int Cliente_Id, int Produto_Id, const db::Timestamp& Data);

 private:
  enum class Coluna { Preco, Desconto };
  // Reads AColuna of the best rule in force into AValor (a null reads as 0);
  // false when no rule applies. ASomenteComPreco keeps only rules that carry
  // a price.
  bool Consultar(Coluna AColuna, bool ASomenteComPreco, int Cliente_Id, int Produto_Id, const db::Timestamp& Data,
                 long double& AValor);

  db::Connection* FDatabase;
};

// Day of the week of a date, 1 = Sunday ... 7 = Saturday; a zero date
// (year 0) counts as 1899-12-30, a Saturday.
int DiaDaSemana(const db::Timestamp& AData);

}  // namespace ordalo
