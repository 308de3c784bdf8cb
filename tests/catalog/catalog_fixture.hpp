#pragma once
// A small catalog on a fresh Food database, in a temporary program folder:
//   group 1 LANCHES (subgroup 10 BURGERS, subgroup 11 inactive), group 2
//   VAZIO (only a hidden product), group 3 ADICIONAIS (inactive, holds the
//   complements);
//   100 X-BURGUER (sub 10, featured, complements 200 with its own price and
//   201 without), 101 SUCO with a quote and a backslash in its name and a
//   unit promotion in table 2, 102 REFRI with a fixed price of its code in
//   table 1 and an additional code 2999, 300 PIZZA G with flavours 301, 302
//   (303 inactive), 400 BUFFET KG (in group 3) for scale labels, 500 RODIZIO (type R)
//   with complement 200, and x/../../pic, a code that is no file name.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "common/ini_file.hpp"
#include "common/program_paths.hpp"
#include "db/firebird.hpp"
#include "food/listed_codes.hpp"
#include "support/test_db.hpp"

namespace ordalo::testing {

class CatalogFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    SetProgramDir(dir_.path());
    db_path_ = CopyTemplateDb(dir_.path());
    conn_ = std::make_unique<db::Connection>(EmbeddedParams(db_path_));
    conn_->Open();
    for (const auto& sql : Rows()) conn_->ExecuteOnce(sql);
    listed_.Clear();
  }

  static std::vector<std::string> Rows() {
    std::vector<std::string> rows = {
        "INSERT INTO GRUPO (CODIGO, DESCRICAO, STATUS) VALUES (1, 'LANCHES', 1)",
        "INSERT INTO GRUPO (CODIGO, DESCRICAO, STATUS) VALUES (2, 'VAZIO', 1)",
        "INSERT INTO GRUPO (CODIGO, DESCRICAO, STATUS) VALUES (3, 'ADICIONAIS', 0)",
        "INSERT INTO SUBGRUPO (CODIGO, CODIGO_DO_GRUPO, DESCRICAO, STATUS) VALUES (10, 1, 'BURGERS', 1)",
        "INSERT INTO SUBGRUPO (CODIGO, CODIGO_DO_GRUPO, DESCRICAO, STATUS) VALUES (11, 1, 'ANTIGOS', 0)",
        "INSERT INTO PRODUTO (CODIGO_INTERNO, CODIGO_DE_BARRA, NOME, TIPO, CODIGO_DO_GRUPO, CODIGO_DO_SUBGRUPO, "
        "PRECO_DE_VENDA, PRECO_VENDA_B, FAVORITO, MENSAGEM, FRACAO_VENDA) VALUES (1, '100', 'X-BURGUER', 'P', 1, 10, "
        "20.50, 22.00, 1, 'COM \"MOLHO\"', 'M')",
        "INSERT INTO PRODUTO (CODIGO_INTERNO, CODIGO_DE_BARRA, NOME, TIPO, CODIGO_DO_GRUPO, PRECO_DE_VENDA, "
        "PRECO_VENDA_B, NAO_COBRAR_SERVICO) VALUES (2, '101', 'SUCO \"NATURAL\" \\ 500ML', 'P', 1, 8.00, 9.00, 'S')",
        "INSERT INTO PRODUTO (CODIGO_INTERNO, CODIGO_DE_BARRA, NOME, TIPO, CODIGO_DO_GRUPO, PRECO_DE_VENDA, "
        "PRECO_VENDA_B) VALUES (3, '102', 'REFRI', 'P', 1, 6.00, 6.50)",
        "INSERT INTO PRODUTO (CODIGO_INTERNO, CODIGO_DE_BARRA, NOME, TIPO, CODIGO_DO_GRUPO, MOSTRAR_PDV_TOUCH, "
        "PRECO_DE_VENDA) VALUES (4, '150', 'ESCONDIDO', 'P', 2, 0, 1.00)",
        "INSERT INTO PRODUTO (CODIGO_INTERNO, CODIGO_DE_BARRA, NOME, TIPO, CODIGO_DO_GRUPO, PRECO_DE_VENDA, "
        "PRECO_VENDA_B) VALUES (5, '200', 'BACON', 'P', 3, 5.00, 5.50)",
        "INSERT INTO PRODUTO (CODIGO_INTERNO, CODIGO_DE_BARRA, NOME, TIPO, CODIGO_DO_GRUPO, PRECO_DE_VENDA, "
        "PRECO_VENDA_B) VALUES (6, '201', 'OVO', 'P', 3, 4.00, 4.50)",
        "INSERT INTO PRODUTO (CODIGO_INTERNO, CODIGO_DE_BARRA, NOME, TIPO, CODIGO_DO_GRUPO, PRECO_DE_VENDA, "
        "FRACAO_VENDA, LIMITEFRACIONAMENTO, CODIGO_BARRA_FRACAO) VALUES (7, '300', 'PIZZA G', 'P', 1, 0, 'S', 2, "
        "'300')",
        "INSERT INTO PRODUTO (CODIGO_INTERNO, CODIGO_DE_BARRA, NOME, TIPO, CODIGO_DO_GRUPO, PRECO_DE_VENDA, "
        "PRECO_VENDA_B, CODIGO_BARRA_FRACAO, MENSAGEM) VALUES (8, '301', 'CALABRESA', 'P', 1, 50.00, 55.00, '300', "
        "'PICANTE')",
        "INSERT INTO PRODUTO (CODIGO_INTERNO, CODIGO_DE_BARRA, NOME, TIPO, CODIGO_DO_GRUPO, PRECO_DE_VENDA, "
        "PRECO_VENDA_B, CODIGO_BARRA_FRACAO) VALUES (9, '302', 'MUSSARELA', 'P', 1, 45.00, 49.00, '300')",
        "INSERT INTO PRODUTO (CODIGO_INTERNO, CODIGO_DE_BARRA, NOME, TIPO, STATUS, CODIGO_DO_GRUPO, PRECO_DE_VENDA, "
        "CODIGO_BARRA_FRACAO) VALUES (10, '303', 'ATUM', 'P', 'I', 1, 40.00, '300')",
        "INSERT INTO PRODUTO (CODIGO_INTERNO, CODIGO_DE_BARRA, NOME, TIPO, CODIGO_DO_GRUPO, EMBALAGEM, "
        "PRECO_DE_VENDA, USAR_BALANCA) VALUES (11, '400', 'BUFFET KG', 'P', 3, 'KG', 21.00, 'S')",
        "INSERT INTO PRODUTO (CODIGO_INTERNO, CODIGO_DE_BARRA, NOME, TIPO, CODIGO_DO_GRUPO, MOSTRAR_PDV_TOUCH, "
        "PRECO_DE_VENDA) VALUES (12, '500', 'RODIZIO', 'R', 1, 0, 70.00)",
        "INSERT INTO PRODUTO (CODIGO_INTERNO, CODIGO_DE_BARRA, NOME, TIPO, CODIGO_DO_GRUPO, CODIGO_DO_SUBGRUPO, "
        "PRECO_DE_VENDA) VALUES (13, 'x/../../pic', 'ESTRANHO', 'P', 1, 10, 1.00)",
        // Main sales code of every product, plus an additional code of REFRI.
        "INSERT INTO TBL_PRODUTO_CODIGO (TBL_PRODUTO_CODIGO_ID, TBL_PRODUTO_ID, CODIGO_BARRAS, TIPO_CODIGO, STATUS) "
        "SELECT P.CODIGO_INTERNO, P.CODIGO_INTERNO, P.CODIGO_DE_BARRA, 1, 1 FROM PRODUTO P",
        "INSERT INTO TBL_PRODUTO_CODIGO (TBL_PRODUTO_CODIGO_ID, TBL_PRODUTO_ID, CODIGO_BARRAS, TIPO_CODIGO, STATUS) "
        "VALUES (103, 3, '2999', 2, 1)",
        // SUCO: 7.50 a unit in table 2. REFRI: its code costs 5.50 in table 1.
        "INSERT INTO PRODUTO_PROMOCAO (PRODUTO_PROMOCAO_COD, CODIGO_BARRA, TBL_PRODUTO_CODIGO_ID, "
        "TBL_TABELA_PRECO_ID, CODIGO_WEB_TABELA_PRECO, TIPO, STATUS, VALOR, QUANTIDADE_CONVERSAO, UNIDADE_CONVERSAO) "
        "VALUES (1, '101', 2, 2, 2, 0, 1, 7.50, 1, 'UN')",
        "INSERT INTO PRODUTO_PROMOCAO (PRODUTO_PROMOCAO_COD, CODIGO_BARRA, TBL_PRODUTO_CODIGO_ID, "
        "TBL_TABELA_PRECO_ID, CODIGO_WEB_TABELA_PRECO, TIPO, STATUS, VALOR) VALUES (2, '102', 3, 1, 1, 4, 1, 5.50)",
        "INSERT INTO PRODUTO_COMPLEMENTO_GRUPO (PRODUTO_COMPLEMENTO_GRUPO_ID, NOME, QUANTIDADE_MINIMA, "
        "QUANTIDADE_MAXIMA, STATUS) VALUES (1, 'EXTRAS', 0, 2, 1)",
        "INSERT INTO PRODUTO_COMPLEMENTO (PRODUTO_COMPLEMENTO_COD, PRODUTO_COD_PRINCIPAL, PRODUTO_COD_COMPLEMENTO, "
        "PRODUTO_COMPLEMENTO_GRUPO_ID, PRECO_VENDA, QUANTIDADE_MINIMA, QUANTIDADE_MAXIMA, DATAHORA_MODIFICACAO) "
        "VALUES (1, '100', '200', 1, 3.00, 0, 1, '2024-03-05 14:22:07')",
        "INSERT INTO PRODUTO_COMPLEMENTO (PRODUTO_COMPLEMENTO_COD, PRODUTO_COD_PRINCIPAL, PRODUTO_COD_COMPLEMENTO, "
        "PRODUTO_COMPLEMENTO_GRUPO_ID, PRECO_VENDA, QUANTIDADE_MINIMA, QUANTIDADE_MAXIMA, DATAHORA_MODIFICACAO) "
        "VALUES (2, '100', '201', 1, NULL, 1, 2, '2024-03-05 14:22:07')",
        "INSERT INTO PRODUTO_COMPLEMENTO (PRODUTO_COMPLEMENTO_COD, PRODUTO_COD_PRINCIPAL, PRODUTO_COD_COMPLEMENTO, "
        "PRODUTO_COMPLEMENTO_GRUPO_ID, PRECO_VENDA, QUANTIDADE_MINIMA, QUANTIDADE_MAXIMA) "
        "VALUES (3, '500', '200', 1, 3.00, 0, 9)",
    };
    return rows;
  }

  void Config(const std::string& text) { WriteFile(ConfigIniPath(), text); }

  TempDir dir_;
  std::filesystem::path db_path_;
  std::unique_ptr<db::Connection> conn_;
  ListedCodes listed_;
};

}  // namespace ordalo::testing
