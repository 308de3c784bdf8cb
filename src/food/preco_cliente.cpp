#include "food/preco_cliente.hpp"

#include <string>

namespace ordalo {

int DiaDaSemana(const db::Timestamp& AData) {
  int y = AData.year, m = AData.month, d = AData.day;
  if (y == 0) y = 1899, m = 12, d = 30;
  // Days since 1970-01-01 (a Thursday) by the civil-calendar algorithm.
  y -= m <= 2;
  const long era = (y >= 0 ? y : y - 399) / 400;
  const long yoe = y - era * 400;
  const long doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const long doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  const long dias = era * 146097 + doe - 719468;
  const long semana = ((dias % 7) + 7 + 4) % 7;  // 0 = Sunday
  return static_cast<int>(semana) + 1;
}

bool CPreco_Cliente::Consultar(Coluna AColuna, bool ASomenteComPreco, int Cliente_Id, int Produto_Id,
                               const db::Timestamp& Data, long double& AValor) {
  AValor = 0;
  if (!FDatabase) return false;
  if (!FDatabase->Connected()) FDatabase->Open();
  db::Transaction tx(*FDatabase);

  db::Value grupo, subgrupo;
  {
    auto q = tx.Prepare(
        "SELECT CODIGO_DO_GRUPO AS GRUPO_ID, CODIGO_DO_SUBGRUPO AS SUBGRUPO_ID FROM PRODUTO WHERE CODIGO_INTERNO = "
        ":PRODUTO_ID");
    q.SetInt("PRODUTO_ID", Produto_Id);
    q.Open();
    if (q.Next()) {
      grupo = q.Field("GRUPO_ID");
      subgrupo = q.Field("SUBGRUPO_ID");
    }
    q.Close();
  }

  static const char* const kDias[] = {"DOMINGO", "SEGUNDA", "TERCA", "QUARTA", "QUINTA", "SEXTA", "SABADO"};
  // A group rule is one that names neither a subgroup nor a product, and a
  // subgroup rule one that names no product: a rule for another subgroup or
  // for another product of the same group must not reach this product.
  std::string sql = std::string("SELECT ") + (AColuna == Coluna::Preco ? "PRECO" : "DESCONTO") +
                    " FROM CLIENTE_PRODUTO WHERE ( ( GRUPO_ID = :GRUPO_ID AND SUBGRUPO_ID IS NULL AND PRODUTO_ID IS "
                    "NULL ) OR ( GRUPO_ID = :GRUPO_ID AND SUBGRUPO_ID = :SUBGRUPO_ID AND PRODUTO_ID IS NULL ) OR ( "
                    "PRODUTO_ID = :PRODUTO_ID ) ) AND ( ( STATUS IS NULL ) OR ( STATUS = 1 ) ) AND ";
  if (ASomenteComPreco) sql += "PRECO >= :PRECO AND ";
  sql += "CLIENTE_ID = :CLIENTE_ID AND ";
  sql += kDias[DiaDaSemana(Data) - 1];
  sql += " = :DIA_SEMANA ORDER BY PRODUTO_ID DESC, SUBGRUPO_ID DESC, GRUPO_ID DESC";

  auto q = tx.Prepare(sql);
  q.SetValue("GRUPO_ID", grupo).SetValue("SUBGRUPO_ID", subgrupo).SetInt("PRODUTO_ID", Produto_Id);
  if (ASomenteComPreco) q.SetInt("PRECO", 0);
  q.SetInt("CLIENTE_ID", Cliente_Id).SetInt("DIA_SEMANA", 1);
  q.Open();
  const bool achou = q.Next();
  if (achou) AValor = q.Field(0).AsLongDouble(0);
  q.Close();
  tx.Commit();
  return achou;
}

bool CPreco_Cliente::Possui_Preco_Especial(int Cliente_Id, int Produto_Id, const db::Timestamp& Data) {
  long double v = 0;
  return Consultar(Coluna::Preco, true, Cliente_Id, Produto_Id, Data, v);
}

long double CPreco_Cliente::getPreco_Especial(int Cliente_Id, int Produto_Id, const db::Timestamp& Data) {
  // Only rules that carry a price: a discount-only rule of the product must
  // not turn the special price into 0.
  long double v = 0;
  Consultar(Coluna::Preco, true, Cliente_Id, Produto_Id, Data, v);
  return v;
}

long double CPreco_Cliente::getDesconto_Especial(int Cliente_Id, int Produto_Id, const db::Timestamp& Data) {
  long double v = 0;
  Consultar(Coluna::Desconto, false, Cliente_Id, Produto_Id, Data, v);
  return v;
}

}  // namespace ordalo
