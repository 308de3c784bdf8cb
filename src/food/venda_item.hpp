#pragma once
// One line of an order (a row of VENDA) on its way between a front end's JSON,
// the Food service and the item DAO. Values only: the DAOs read and write the
// database, pricing fills the prices. A plain value, used by one thread at a
// time; the flush's item list shares lines through shared_ptr on one thread.

#include <string>

#include <nlohmann/json_fwd.hpp>

namespace ordalo {

// Kind of line, stored as its ordinal in VENDA.TIPO_ITEM. A front end may send
// any ordinal; values outside the list (5 is the service-charge product) are
// kept as they came.
enum class TTipoItemLancado : int {
  tilItemPrincipal = 0,
  tilFracao = 1,
  tilComplementoCadastrado = 2,
  tilComplementoLivre = 3,
  tilRodizio = 4,
};

struct TVendaItem {
  int FAtendimentoId = 0;        // order number (NUMERO_CUPOM)
  std::string FCodigo;           // product code as sent
  int FProdutoId = 0;
  int FFuncionarioId = 0;
  int FComplementoId = 0;        // child line: NUMERO_ITEM of its main line
  int FNumeroItem = 0;           // line number within the order
  std::string FNome;
  long double FQuantidade = 0;
  long double FQuantidade2 = 0;  // "qtde" of the front end
  long double FQuantidade3 = 0;  // set by item entry
  TTipoItemLancado FTipoItem = TTipoItemLancado::tilItemPrincipal;
  long double FValorDesconto = 0;
  long double FValorServico = 0;
  long double FValorTotal = 0;
  long double FValorUnitario = 0;
  int FAtendimentoItemId = 0;    // VENDA.CODIGO; 0 for a new line
  int FLocalEstoqueId = 0;
  std::string FTipoProduto;
  int FAtendimentoItemIdPrincipal = 0;  // the kit's line, for kit parts
  long double FAliquotaCOFINS = 0;
  long double FAliquotaICMS = 0;
  long double FAliquotaPIS = 0;
  std::string FCSTCOFINS;
  std::string FCSTICMST;
  std::string FCSTPIS;
  std::string FNCM;
  std::string FCFOP;
  long double FPrecoCusto = 0;
  std::string FUnidade;

  // Fills the line from a front end's item object. Each known key that is
  // present with a non-empty text sets its field; others leave the field as
  // it was. Integers that do not read give 0; decimals are read as front ends
  // write them ("12.5" or "12,5"), 0 when they do not read. Afterwards, unless
  // the line is a fraction, ValorTotal = ValorUnitario x Quantidade (only a
  // fraction's "totalPrice" counts). Anything but an object changes nothing.
  void SetJson(const nlohmann::ordered_json& AValue);

  // The answer for a saved line: {"ID": "<AtendimentoItemId>"}, or {} when the
  // id is 0 or less.
  nlohmann::ordered_json ToJsonResposta() const;

  int GetAtendimentoId() const { return FAtendimentoId; }
  void SetAtendimentoId(int v) { FAtendimentoId = v; }
  const std::string& GetCodigo() const { return FCodigo; }
  void SetCodigo(std::string v) { FCodigo = std::move(v); }
  int GetProdutoId() const { return FProdutoId; }
  void SetProdutoId(int v) { FProdutoId = v; }
  int GetFuncionarioId() const { return FFuncionarioId; }
  void SetFuncionarioId(int v) { FFuncionarioId = v; }
  int GetComplementoId() const { return FComplementoId; }
  void SetComplementoId(int v) { FComplementoId = v; }
  int GetNumeroItem() const { return FNumeroItem; }
  void SetNumeroItem(int v) { FNumeroItem = v; }
  const std::string& GetNome() const { return FNome; }
  void SetNome(std::string v) { FNome = std::move(v); }
  long double GetQuantidade() const { return FQuantidade; }
  void SetQuantidade(long double v) { FQuantidade = v; }
  long double GetQuantidade2() const { return FQuantidade2; }
  void SetQuantidade2(long double v) { FQuantidade2 = v; }
  long double GetQuantidade3() const { return FQuantidade3; }
  void SetQuantidade3(long double v) { FQuantidade3 = v; }
  TTipoItemLancado GetTipoItem() const { return FTipoItem; }
  void SetTipoItem(TTipoItemLancado v) { FTipoItem = v; }
  long double GetValorDesconto() const { return FValorDesconto; }
  void SetValorDesconto(long double v) { FValorDesconto = v; }
  long double GetValorServico() const { return FValorServico; }
  void SetValorServico(long double v) { FValorServico = v; }
  long double GetValorTotal() const { return FValorTotal; }
  void SetValorTotal(long double v) { FValorTotal = v; }
  long double GetValorUnitario() const { return FValorUnitario; }
  void SetValorUnitario(long double v) { FValorUnitario = v; }
  int GetAtendimentoItemId() const { return FAtendimentoItemId; }
  void SetAtendimentoItemId(int v) { FAtendimentoItemId = v; }
  int GetLocalEstoqueId() const { return FLocalEstoqueId; }
  void SetLocalEstoqueId(int v) { FLocalEstoqueId = v; }
  const std::string& GetTipoProduto() const { return FTipoProduto; }
  void SetTipoProduto(std::string v) { FTipoProduto = std::move(v); }
  int GetAtendimentoItemIdPrincipal() const { return FAtendimentoItemIdPrincipal; }
  void SetAtendimentoItemIdPrincipal(int v) { FAtendimentoItemIdPrincipal = v; }
  long double GetAliquotaCOFINS() const { return FAliquotaCOFINS; }
  void SetAliquotaCOFINS(long double v) { FAliquotaCOFINS = v; }
  long double GetAliquotaICMS() const { return FAliquotaICMS; }
  void SetAliquotaICMS(long double v) { FAliquotaICMS = v; }
  long double GetAliquotaPIS() const { return FAliquotaPIS; }
  void SetAliquotaPIS(long double v) { FAliquotaPIS = v; }
  const std::string& GetCSTCOFINS() const { return FCSTCOFINS; }
  void SetCSTCOFINS(std::string v) { FCSTCOFINS = std::move(v); }
  const std::string& GetCSTICMST() const { return FCSTICMST; }
  void SetCSTICMST(std::string v) { FCSTICMST = std::move(v); }
  const std::string& GetCSTPIS() const { return FCSTPIS; }
  void SetCSTPIS(std::string v) { FCSTPIS = std::move(v); }
  const std::string& GetNCM() const { return FNCM; }
  void SetNCM(std::string v) { FNCM = std::move(v); }
  const std::string& GetCFOP() const { return FCFOP; }
  void SetCFOP(std::string v) { FCFOP = std::move(v); }
  long double GetPrecoCusto() const { return FPrecoCusto; }
  void SetPrecoCusto(long double v) { FPrecoCusto = v; }
  const std::string& GetUnidade() const { return FUnidade; }
  void SetUnidade(std::string v) { FUnidade = std::move(v); }
};

}  // namespace ordalo
