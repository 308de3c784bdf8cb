// QTDE_ITEM_PRINCIPAL of child lines: complement prices are multiplied by it,
// so it must be the main line's quantity whenever either line is written.

#include <gtest/gtest.h>

#include <vector>

#include "db_schema/schema_db.hpp"

namespace ordalo::db_schema {
namespace {

using Row = std::vector<std::string>;

class MainLineQuantity : public SchemaDb {};

TEST_F(MainLineQuantity, ChildLinesCarryTheirMainLinesQuantity) {
  struct Shape {
    const char* what;
    const char* link_column;
    bool link_by_line_number;  // else by the main line's CODIGO
  } shapes[] = {
      {"complement or fraction", "COMPLEMENTO_COD", true},
      {"part of a kit", "VENDA_KIT_ID_PRINCIPAL", false},
  };
  int base = 1000;
  for (const auto& s : shapes) {
    SCOPED_TRACE(s.what);
    base += 1000;
    int order = NewOrder();
    int other = NewOrder();
    const int main = base + 1, early = base + 2, late = base + 3, other_main = base + 4, other_child = base + 5;
    auto link_to = [&](int main_code) { return Str(s.link_by_line_number ? 1 : main_code); };
    auto insert = [&](int code, int o, int number, const std::string& link, const char* quantity) {
      Run("INSERT INTO VENDA (CODIGO, NUMERO_CUPOM, NUMERO_ITEM, " + std::string(s.link_column) +
          ", QUANTIDADE) VALUES (" + Str(code) + ", " + Str(o) + ", " + Str(number) + ", " + link + ", " +
          quantity + ")");
    };
    auto quantities = [&]() {
      return Rows("SELECT CODIGO, QTDE_ITEM_PRINCIPAL FROM VENDA WHERE CODIGO BETWEEN " + Str(base + 1) + " AND " +
                  Str(base + 5) + " ORDER BY CODIGO");
    };

    // Another order with a main line of the same number must never be mixed in.
    insert(other_main, other, 1, "NULL", "7");
    insert(other_child, other, 2, link_to(other_main), "1");

    // A child saved before its main line follows it once the main line exists.
    insert(early, order, 2, link_to(main), "1");
    EXPECT_EQ(Text("SELECT QTDE_ITEM_PRINCIPAL FROM VENDA WHERE CODIGO = " + Str(early)), "1.000");
    insert(main, order, 1, "NULL", "2");
    insert(late, order, 3, link_to(main), "1");
    EXPECT_EQ(quantities(), (std::vector<Row>{{Str(main), "1.000"},
                                              {Str(early), "2.000"},
                                              {Str(late), "2.000"},
                                              {Str(other_main), "1.000"},
                                              {Str(other_child), "7.000"}}));

    Run("UPDATE VENDA SET QUANTIDADE = 3.5 WHERE CODIGO = " + Str(main));
    // A child's own writes do not detach it from the main line.
    Run("UPDATE VENDA SET QUANTIDADE = 2 WHERE CODIGO = " + Str(early));
    Run("UPDATE VENDA SET QTDE_ITEM_PRINCIPAL = 9 WHERE CODIGO = " + Str(late));
    EXPECT_EQ(quantities(), (std::vector<Row>{{Str(main), "1.000"},
                                              {Str(early), "3.500"},
                                              {Str(late), "3.500"},
                                              {Str(other_main), "1.000"},
                                              {Str(other_child), "7.000"}}));

    Run("UPDATE VENDA SET QUANTIDADE = 0.5, DESCRICAO = 'MEIA' WHERE CODIGO = " + Str(main));
    EXPECT_EQ(quantities()[1][1], "0.500");
    EXPECT_EQ(quantities()[2][1], "0.500");
  }
}

}  // namespace
}  // namespace ordalo::db_schema
