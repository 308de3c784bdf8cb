#pragma once
// The Food service: one object per request, created by the dispatcher, with
// one method per operation. Each operation answers with a status envelope
// (nullptr when it has nothing to say, which the dispatcher answers as an
// empty object). The operations live in one source file per area
// (service_orders.cpp, service_catalog.cpp, ...). Not shared between threads.
//
// The operations are virtual so that the dispatcher can be exercised with a
// service of the tests' own.

#include <chrono>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "data/addao.hpp"
#include "data/custom_http_status.hpp"
#include "food/keyed_lock.hpp"
#include "food/tipo_atendimento.hpp"

namespace ordalo {

class ListedCodes;
class TCFeImpressora;
struct SatDevice;
class WeightCapture;
struct ItemLineKeys;
struct TVendaItem;
using TVendaItemList = std::vector<std::shared_ptr<TVendaItem>>;
using StatusPtr = std::unique_ptr<TCustomHttpStatus>;

// A payment that cannot be booked (unknown payment type, database error);
// the message is the refusal the terminal reads.
class PaymentRefused : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class TServiceTavolix : public TADDAO {
 public:
  TServiceTavolix();
  ~TServiceTavolix() override;

  // The session's second handle on the Food database (ISO8859_1, dialect 1).
  db::Connection* FIBDatabase = nullptr;
  // The process's list of listed codes, for the catalog (not owned; may be null).
  ListedCodes* FListedCodes = nullptr;
  // Where operation 4 gets its weight (not owned; null: no scale).
  WeightCapture* FWeightCapture = nullptr;

  // Adds the check of the second handle to the base's connection check.
  void VerificarConexao() override;

  void IniciarVariaveis();
  void LimparVariaveis();
  // The item list of the running flush (not owned).
  void DefiniVariavelGlobalVendaItens(TVendaItemList* AVendaItens) { FVendaItens = AVendaItens; }
  // The keys of the buffered line InserirOuAtualizarItem writes next (not
  // owned; null outside a flush): keys drawn at an earlier attempt make the
  // line rewrite the same row; a new line puts the keys it draws there, for
  // the item buffer to keep.
  ItemLineKeys* FChavesDaLinha = nullptr;

  // Operations, by code.
  virtual StatusPtr ObterDadosEmpresa();                                          // 0
  virtual StatusPtr ObterGrupos();                                                // 1
  virtual StatusPtr NovoPedido(const std::string& AJson);                         // 2
  virtual StatusPtr ObterPesoBalanca();                                           // 4
  virtual StatusPtr BuscarUsuario(const std::string& AParams);                    // 5
  virtual StatusPtr Imprimir(const std::string& AJson);                           // 6, after the flush
  virtual StatusPtr TrocarClienteDoPedido(const std::string& AParams);            // 7
  virtual StatusPtr CancelarVendaItem(const std::string& AJson);                  // 8
  virtual StatusPtr ObterSubGrupos(const std::string& AJson);                     // 9
  virtual StatusPtr ObterProdutoComplementos(const std::string& AJson);           // 10
  virtual StatusPtr ObterProduto(const std::string& AJson, bool ASomenteIdsDosComplementos);  // 11, 14
  virtual StatusPtr ObterProdutoComplementosSomenteIds(const std::string& AJson);  // 12
  virtual StatusPtr ObterProdutoGrupoEhSubGrupo(const std::string& AJson);        // 13
  virtual StatusPtr ObterClientes(const std::string& AParams);                    // 15
  virtual StatusPtr ObterProdutosFracao(const std::string& AJson);                // 16
  virtual StatusPtr DesbloquearVenda(const std::string& AJson);                   // 17
  virtual StatusPtr SalvarCliente(const std::string& AParams);                    // 18
  virtual StatusPtr BuscarPedido(const std::string& AJson);                       // 19
  virtual StatusPtr BuscarNumerarios(const std::string& AJson);                   // 20
  virtual StatusPtr FinalizarVenda(const std::string& AJson);                     // 21, after the flush
  virtual StatusPtr BuscarImpressao(const std::string& AJson);                    // 22
  virtual StatusPtr ImprimirTexto(const std::string& AJson);                      // 23
  virtual StatusPtr InserirPagamentoAvulso(const std::string& AJson);             // 24
  virtual StatusPtr ExcluirPagamento(const std::string& AJson);                   // 25
  virtual StatusPtr VerificarComandaAberta(const std::string& AJson);             // 26
  virtual StatusPtr Devolver_comandas_por_mesa(const std::string& AJson);         // 27
  virtual StatusPtr ObterProdutoPesquisa(const std::string& AJson, bool ASomenteIdsDosComplementos);  // 28
  // One buffered item line, written during the flush of operations 6 and 21.
  virtual StatusPtr InserirOuAtualizarItem(const std::string& AJson, bool Fechar);

  // Recalculates every line of the order and its service totals, on the
  // service's connections (printing and the service value use it). Database
  // errors propagate.
  void CalcularAtendimento(int AAtendimentoId);

  // --- Totals and apportionment (service_totals.cpp) ------------------------
  // The settlement snapshot of the order into the fields below; a missing
  // order reads as zeros. Read errors propagate.
  void CarregarDadosAtendimento(int AAtendimentoId);
  void CarregarTotaisAtendimento(int AAtendimentoId);
  // Stores the receipt subtotal, discount and total on the header; a write
  // error is reported and rolled back.
  void CalcularTotaisImpAtendimento(int AAtendimentoId);
  // Spreads the order's discount, service, addition and delivery over the
  // receipt lines, the rounding remainder on the first line above 0.
  void RatearValoresItens(int AAtendimentoId);
  // Recalculates the order, then the service of its active lines.
  long double ValorServicoItens(int AAtendimentoId);

  // --- Payments (service_payments.cpp) --------------------------------------
  // Books one payment object of a terminal; its line id ("id" when it names
  // one already booked). A payment type that does not exist, or a database
  // error, raises PaymentRefused: nothing of it is stored.
  int InserirPagamento(int AAtendimentoId, const nlohmann::ordered_json& APagamento);
  // Checks every element of a "pagamento" array before any is booked; the
  // refusal text, or empty when all can be booked.
  std::string VerificarPagamentos(const nlohmann::ordered_json& APagamentos);
  // A card-transaction record (TEF_LOG) linked to payment line ALinhaId.
  void InserirPagamentoCartao(int AAtendimentoId, int ALinhaId, const nlohmann::ordered_json& ACartao);
  void InserirNumerarioAutomatico(int AAtendimentoId, int ATipoLancamento, const std::string& ANumerario,
                                  long double AValor);
  void RecalcularTotaisNumerarios(int AAtendimentoId);
  void SalvarNumerariosTotais(int AAtendimentoId);
  std::string CapturarNumerarioTroca();
  bool VerificarExistenciaNumerario(const std::string& ANumerarioId);
  long double Recebimentos(int AAtendimentoId);
  void InserirTroco(int AAtendimentoId, long double AValorRecebido);
  std::string NumerarioTroco(int AAtendimentoId);
  void CopiarTrocoCupomNumerarioParaVendaNumerario(int AVendaId, int ACupomCabId);
  // The open cash-register opening of this terminal's register; 0 when none.
  int AberturaCaixaAberta();

  // --- Closing (service_settlement.cpp) -------------------------------------
  bool FinalizarCupomVenda(int AAtendimentoId, bool bEmitirSAT, const std::string& Documento);
  bool ConfirmarRecebimentoVenda(int AAtendimentoId, bool RecebimentoParcial);
  void SalvarCupom(int AAtendimentoId);
  void SalvarTotaisCupom(int AAtendimentoId);
  void AtualizaCabecalhoCupom(int AAtendimentoId);
  void FecharVenda(int AAtendimentoId);
  // Pause between two attempts of a closing (tests shorten it).
  int FiPausaTentativaMs = 1000;

  // --- Kitchen and pre-closing flags (service_printing.cpp) -----------------
  // False when a flag could not be written (the update rolled back).
  bool MarcarImpressaoCozinha(int AAtendimentoId);
  bool MarcarPreFechamento(int AAtendimentoId);
  bool ImpressoraCadastrada(int ACodigo);

  // --- Printing setup and receipt texts ------------------------------------
  // (service_printing.cpp, service_receipt_text.cpp)
  // Company data into the Fs...Emp fields and a new receipt printer from the
  // "SAT" settings. Raises when the company record cannot be read.
  void PrepararImpressao(bool Incrementar_Numero);
  // Rewrites the vendor converter's CONVERSOR.ini for printer kind 3 (the
  // printing setup does it, and so does every fiscal closing).
  void ConfigurarConversorImpressora();
  // The bill (NSat not 1) or the fiscal extract of the order as text with
  // "{<br>}" line marks; for printer kind 6 printed here and empty.
  std::string CapturarImpressaoTexto(int AAtendimentoId, int NColunas, int NSat, int NImpressora,
                                     std::string& sRodape, std::string& sQrcode);
  std::string Praca(int APracaMesaCod);
  std::string RetornarMsgComandasRelacionadas(int AAtendimentoId);
  // The server's receipt printer, made by the latest PrepararImpressao.
  std::shared_ptr<TCFeImpressora> FFImpressoraSAT;
  // Makes the printer for a "TIPO_IMPRESSORA" (tests record with it); when
  // empty, CriarImpressoraRecibo.
  std::function<std::shared_ptr<TCFeImpressora>(int)> FCriarImpressora;
  // The clock of the bill's title; when empty, the system clock.
  std::function<std::chrono::system_clock::time_point()> FRelogio;
  // --- Fiscal closing (service_fiscal.cpp) -----------------------------------
  // The SAT device of the running fiscal closing (its lock is held by the
  // closing while this is set).
  std::shared_ptr<SatDevice> FSatDevice;
  // The SAT part of the printing setup: the configured driver of FSatDevice
  // and, with Incrementar_Numero, its session seeded from "SESSAO_SAT".
  void PrepararSAT(bool Incrementar_Numero);
  bool ConfirmarRecebimentoVendaSAT(int AAtendimentoId, const std::string& sDocumento, bool RecebimentoParcial);
  bool EmitirCFeSAT(int AAtendimentoId);
  // True when the CF-e `AChave` is stored on an order other than
  // `AAtendimentoId` or filed for one.
  bool ChaveDeOutraVenda(const std::string& AChave, int AAtendimentoId);
  void IncrementarNumeroSAT(int Numero, bool Incrementa);
  std::string CapturarCodigoAdicional(int AProdutoCod, bool AEanValido, const std::string& ACodigoUtilizado);
  std::string CapturarCodigoEAN8(int AProdutoCod);
  std::string CapturarCodigoPrincipal(int AProdutoCod);
  void SalvarAliquotas(int Codigo, const std::string& NCM, const std::string& CFOP, const std::string& ICMS_CST,
                       const std::string& PIS_CST, const std::string& COFINS_CST, const std::string& CodigoANP,
                       long double ICMS, long double PIS, long double COFINS);
  void AtualizarFiado(long double ValorFiado);
  // The taxpayer's observation text of the CF-e (notes, taxes, table, client, delivery, messages).
  std::string TextoObservacaoSAT(int AAtendimentoId, int AClienteCodigo, const std::string& AClienteNome,
                                 long double AClienteAcumulado, long double AFiado);
  // Files again the fiscal documents of authorised orders that have none
  // (a failure after authorisation); the number of orders filed.
  int ArquivarDocumentosFiscaisPendentes();

  // Per-request state of the order being worked on.
  TVendaItemList* FVendaItens = nullptr;
  // The turn of the table or tab whose order NovoPedido found or created,
  // handed over when the caller asked for it (FManterVez) and kept by it
  // until the request's work is committed, so that a second device opening
  // the same tab sees that order instead of making another one.
  bool FManterVez = false;
  std::unique_ptr<KeyedMutex::Guard> FVezAteConfirmar;
  int FiClienteId = 0, FiCupomId = 0, FiCaixa_Abertura_Cod = 0, FiOrdenacaoNumerarios = 0, FiIdNumeroCupom = 0,
      FiMesa = 0, FiComanda = 0;
  long double FfRecebido = 0, FfValorSubTotalCupom = 0, FfTotalCompra = 0, FfValorTotalCupom = 0, FfAcrescimo = 0,
              FfDesconto = 0, FfValorEntradaConsumivel = 0, FfServico = 0, FfFiado = 0, FfPrecoCusto = 0,
              FfEntrega = 0, FfValorServico = 0, FfValorItens = 0, FfValorEntrega = 0, FfValorDescontoItens = 0,
              FfValorDescontoCupom = 0, FfNumerariosEntrada = 0;
  bool FbDescontoItensNoTotal = false, FbMostrarSpread = false, FbFecharVenda = false, FbCreditoDeConsumo = false,
       FbConsultarSaldoTroca = false, FbConsultarCashback = false, FbAcaoFinalizada = false;
  TTipoAtendimento FTTipo_Atendimento = TTipoAtendimento::taDesconhecido;
  std::string FFCaminhoSATPath;
  std::string FsCidadeEmp, FsEnderecoEmp, FsNomeFantasiaEmp, FsEstadoEmp, FsNumerarioIdTroca, FsCNPJEmp, FsBairroEmp,
      FsEmailEmp, FsIMEmp, FsCepEmp, FsIEEmp, FsRazaoSocialEmp, FsTelefone1Emp, FsCodEmp;
  std::string FErroSAT;
  int FiGecRamoAtividadeId = 0, FiTentativas = 0;
  // Set once this request moved the order's stock, so that a retry of the
  // closing never moves it twice.
  bool FbEstoqueMovido = false;
  // Set when the service charge was booked as a product line: the lines then
  // carry it, and the amount due does not count the computed service again.
  bool FbServicoComoItem = false;
};

// The weight as operation 4 replies it by "BALANCA_CASA_DECIMAL": 10, 100,
// 1000 or 10000 give 1 to 4 decimals (half away from zero, pt-BR with
// thousands); any other value an empty text.
std::string WeightReplyText(float weight, int casa_decimal);

}  // namespace ordalo
