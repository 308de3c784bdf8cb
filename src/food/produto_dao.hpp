#pragma once
// TProdutoDAO: the products the handhelds order from: by group and subgroup,
// by sales code (barcode, scale label or additional code), by a search of
// code and name, and the flavours that may be combined as fractions of a
// product. Each product object carries its price for the requested price
// table, its scale quantity and its image.
//
// Every product object built adds its code to FListedCodes (when set), from
// which the listing worker learns which complement files to write.
//
// One object per operation (or per listing pass of the worker), on one
// thread; not shared.

#include <memory>
#include <string>

#include <nlohmann/json.hpp>

#include "data/addao.hpp"
#include "data/custom_http_status.hpp"

namespace ordalo {

class ListedCodes;

class TProdutoDAO : public TADDAO {
 public:
  using TADDAO::TADDAO;

  // The process's list of listed codes (not owned; null: nothing recorded).
  ListedCodes* FListedCodes = nullptr;

  // The products of a sales code (a scale label is looked up by the product
  // code inside it), with their complements unless ASomenteIdsDosComplementos.
  // Status 200 with the array; none: status 404 with "[]".
  std::unique_ptr<TCustomHttpStatus> GetProdutoPorCodigo(const std::string& ACodigo, const std::string& ATabelaPreco,
                                                         bool ASomenteIdsDosComplementos);

  // The products whose sales code contains ACodigo and whose name contains
  // ANome (each only when not blank). Answer as GetProdutoPorCodigo.
  std::unique_ptr<TCustomHttpStatus> GetProdutoPorCodigoNome(const std::string& ACodigo, const std::string& ANome,
                                                             const std::string& ATabelaPreco,
                                                             bool ASomenteIdsDosComplementos);

  // The products shown on handhelds of a group and subgroup (subgroup below 1:
  // those without subgroup), or the featured products of every group for
  // group -99, priced in the configured default table. Answer as above.
  std::unique_ptr<TCustomHttpStatus> GetProdutoPorGrupoEhSubGrupo(int AGrupoId, int ASubGrupoId);

  // The flavours of the product whose main code is ACodigo: the active
  // products whose fraction parent it is, itself excluded. Answer as above.
  std::unique_ptr<TCustomHttpStatus> GetProdutosFracao(const std::string& ACodigo, const std::string& ATabelaPreco);

  // CODIGO_INTERNO of the product whose code is the given product's fraction
  // parent code; 0 when none.
  int GetProdutoPrincipalIdByProdutoFracaoId(int AProdutoFracaoId);

  // Decodes a scale label priced at APreco per unit. True when ACodigo is a
  // label of a known product: AProdutoCodigo receives the product code inside
  // it and AQuantidade the weight, or the amount divided by the price;
  // AQuantidade is left alone for an unknown label kind.
  bool LerEtiquetaBalanca(const std::string& ACodigo, long double APreco, std::string& AProdutoCodigo,
                          long double& AQuantidade);

  // The last scale quantity written as "QUANTIDADE2".
  std::string FsQuantidade;

 private:
  nlohmann::ordered_json MontarProdutoJson(db::Transaction& tx, const db::Statement& row,
                                           const std::string& ATabelaPreco, const std::string& ACodigo,
                                           bool AComContagem);
  // The products of the opened query `q` (read to its end and closed), each
  // built for ACodigo or, with `codigo_da_linha`, for its own bar code, and
  // given the complements of ACodigo unless only their ids are asked for.
  nlohmann::ordered_json LerProdutos(db::Transaction& tx, db::Statement& q, const std::string& ATabelaPreco,
                                     const std::string& ACodigo, bool codigo_da_linha,
                                     bool ASomenteIdsDosComplementos);
  bool AplicarPromocaoUnidade(db::Transaction& tx, const db::Statement& row, const std::string& ATabelaPreco,
                              const std::string& ACodigo, nlohmann::ordered_json& AProduto);
  int LimiteFracionamento(db::Transaction& tx, const std::string& ACodigo);
  bool LerEtiquetaBalanca(db::Transaction& tx, const std::string& ACodigo, long double APreco,
                          std::string& AProdutoCodigo, long double& AQuantidade);
  std::string LabelQuantity(db::Transaction& tx, const std::string& ACodigo, long double APreco);
};

}  // namespace ordalo
