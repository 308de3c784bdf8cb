// The fiscal closing (operation 21 with "sat" 1): the SAT component's setup,
// the CF-e built from the order's receipt lines, payments and observation
// text, the sending with its session kept in PARAMETRO "SESSAO_SAT" and the
// recovery of a lost answer, the emission records, and the closing after an
// authorised sale.

#include <algorithm>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <optional>

#include "common/error_reporter.hpp"
#include "common/ini_file.hpp"
#include "common/program_paths.hpp"
#include "common/pt_br.hpp"
#include "common/rounding.hpp"
#include "common/text.hpp"
#include "fiscal/cfe_exceptions.hpp"
#include "fiscal/cfe_text.hpp"
#include "fiscal/cfe_total.hpp"
#include "fiscal/cfe_xml.hpp"
#include "fiscal/sat_settings.hpp"
#include "food/cupom_fiscal_query.hpp"
#include "food/estoque_dao.hpp"
#include "food/sat_component.hpp"
#include "food/sat_records.hpp"
#include "food/sat_text.hpp"
#include "food/service_tavolix.hpp"

namespace ordalo {

namespace {

const std::string kCRLF = "\r\n";

Currency Moeda(long double v) { return static_cast<Currency>(std::llround(v * kCurrencyScale)); }

std::string MoedaTexto(Currency v) { return "R$ " + FormatNumberPtBr(static_cast<long double>(v) / kCurrencyScale, 2, true); }

// A sale the device authorised for another total than the order's now.
std::string TextoJaAutorizada(const std::string& pedido, const std::string& chave, Currency autorizado,
                              Currency devido) {
  return "A venda " + pedido + " já tem um CF-e autorizado (chave " + chave + ") no valor de " +
         MoedaTexto(autorizado) + ", diferente do total atual de " + MoedaTexto(devido) +
         ". A venda não foi enviada novamente.";
}

std::string Reais(long double v) { return "R$ " + FormatNumberPtBr(v, 2, true); }

// The texts of a failed emission, by the kind of the exception.
std::string TextoFalhaEmissao(const std::string& sujeito, const std::string& mensagem) {
  const std::string conselho = "Verifique se o aparelho SAT está ligado e com a luz operacional acesa e não esta "
                               "bloqueado." +
                               kCRLF + kCRLF + "Sugestão: " + kCRLF +
                               "Reinicie o aparelho e espere as ele estar operacional novamente.";
  const std::string base = "Erro ao consultar status operacional" + sujeito;
  if (mensagem.empty()) return base + "." + kCRLF + conselho;
  return base + ". Mensagem original:" + mensagem + kCRLF + conselho;
}

// Remote sale requests, by receipt, that the terminal with the device took
// but had not answered in time: the next attempt collects that answer instead
// of sending the sale again. A file of the program folder, so that it
// outlives a restart.
constexpr const char* kRequisicoesRemotas = "SATRemoto.ini";
constexpr const char* kSecaoRequisicoes = "REQUISICOES";

// One write that must take effect: raises on a database error (rolled back).
void Gravar(TADDAO& dao, const std::string& sql, const std::function<void(db::Statement&)>& bind) {
  auto tx = dao.ConfigurarTransaction();
  try {
    auto q = tx.Prepare(sql);
    bind(q);
    q.Execute();
    tx.Commit();
  } catch (...) {
    if (tx.Active()) tx.Rollback();
    throw;
  }
}

void TextoOuNulo(db::Statement& q, const char* nome, const std::string& v, size_t max) {
  const std::string t = Utf8Prefix(v, max);
  if (t.empty()) q.SetNull(nome);
  else q.SetText(nome, t);
}

bool Vazio(const std::string& s) { return Trim(s).empty(); }

// "%.*d" of Delphi: the number zero-filled to `digitos` digits.
std::string ZeroAEsquerda(long long n, int digitos) {
  std::string s = std::to_string(n < 0 ? -n : n);
  if (static_cast<int>(s.size()) < digitos) s.insert(0, static_cast<size_t>(digitos) - s.size(), '0');
  return (n < 0 ? "-" : "") + s;
}

struct ItensImpostos {
  long double total_ibpt = 0, federal = 0, estadual = 0, municipal = 0, total_produtos = 0;
  int item_federal = 0, item_estadual = 0, item_municipal = 0, item_ibpt = 0;
  long long numero = 0;
  std::string chave, fonte;
};

}  // namespace

// --- SAT component ----------------------------------------------------------

void TServiceTavolix::PrepararSAT(bool Incrementar_Numero) {
  if (!FSatDevice) FSatDevice = DispositivoSAT(ConfigLocais());
  IniFile& c = ConfigLocais();

  // The emitter's data from the company record.
  {
    auto tx = ConfigurarTransaction();
    auto q = tx.Prepare("SELECT FIRST 1 EMPRESA_COD, CNPJ, IE, IM, TELEFONE FROM EMPRESA ORDER BY EMPRESA_COD");
    q.Open();
    if (q.Next()) {
      FsCodEmp = q.Field("EMPRESA_COD").AsString();
      FsCNPJEmp = SomenteNumeros(q.Field("CNPJ").AsString());
      FsIEEmp = q.Field("IE").AsString();
      FsIMEmp = q.Field("IM").AsString();
      FsTelefone1Emp = q.Field("TELEFONE").AsString();
    }
    q.Close();
    tx.Commit();
  }

  SatDevice& d = *FSatDevice;
  TSAT& sat = d.sat;
  TSATConfiguracoes& k = sat.Configuracoes();
  k.SetLevantarExcecao(true);
  d.AplicarBibliotecas(LerBibliotecasSAT(c));
  sat.SetErrorReporter(FReporter);
  k.SetDadosImplantacao(LerDadosImplantacaoSAT(c));
  const int versao = c.ReadInteger("SAT", "VERSAO_XML_SAT", 0);
  k.SetVersaoXML(versao >= 0 && versao <= 3 ? versao : 0);
  const int tipo = c.ReadInteger("SAT", "TIPO", 0);
  if (auto driver = DriverSATDoTipo(tipo)) k.SetDriverSAT(*driver);
  if (k.DriverSAT() == TSATDriver::satSATRemoto) {
    // The broker goes on the second handle's database, as the terminal
    // that owns the device reads its requests there.
    TSATRemotoEspera espera;
    espera.Tentativas = c.ReadInteger("SAT", "REMOTO_TENTATIVAS", espera.Tentativas);
    espera.Intervalo = std::chrono::milliseconds(
        std::max(0, c.ReadInteger("SAT", "REMOTO_INTERVALO", static_cast<int>(espera.Intervalo.count()))));
    db::Connection* segunda = FIBDatabase ? FIBDatabase : FADConnection;
    TSATRemoto& remoto = d.Remoto(segunda->params(), c.ReadInteger("GERAL", "TERMINAL_COD_POCKET", 1), espera);
    remoto.SetErrorReporter(FReporter);
    sat.SetSATRemoto(&remoto);
  } else {
    sat.SetSATRemoto(nullptr);
  }
  k.SetModeloCupom(c.ReadInteger("SAT", "MODELO_CUPOM_IMPRESSORA", 0) == 1 ? TSATModeloCupom::mcCompleto
                                                                           : TSATModeloCupom::mcResumido);
  k.SetCodigoPreferencialImp(c.ReadInteger("SAT", "CODIGO_BARRAS_IMPRESSAO", 0) == 1 ? TCodigoImpressao::ciEAN
                                                                                      : TCodigoImpressao::ciProd);
  if (k.DriverSAT() != TSATDriver::satNenhum) {
    auto alternativo = [&](const char* chave, std::string& campo) {
      const std::string v = SomenteNumeros(c.ReadString("SAT", chave, ""));
      if (!v.empty()) campo = v;
    };
    alternativo("CNPJ alternativo SAT", FsCNPJEmp);
    alternativo("IE alternativo SAT", FsIEEmp);
    alternativo("IM alternativo SAT", FsIMEmp);
    alternativo("Telefone alternativo SAT", FsTelefone1Emp);
    k.SetAssinatura(c.ReadString("SAT", "ASSINATURA", ""));
    k.SetCNPJEmitente(FsCNPJEmp);
    k.SetIEEmitente(FsIEEmp);
    k.SetIMEmitente(FsIMEmp);
    k.SetTelefoneEmitente(FsTelefone1Emp);
    k.SetImprimirTelefoneEmitente(c.ReadInteger("SAT", "Imprimir telefone do emitente", 0) == 1);
    k.SetRateioDescontoServicos(c.ReadString("SAT", "RATIAR", "N") == "S");
    k.SetCodigoAtivacao(c.ReadString("SAT", "ATIVACAO", ""));
    k.SetPDV(c.ReadInteger("GERAL", "TERMINAL_COD_POCKET", 1));
    const int iss = c.ReadInteger("SAT", "ISS", 0);
    if (iss >= 0 && iss <= 4) k.SetRegimeTributarioISSQN(static_cast<TSATRegimeTributarioISSQN>(iss));
    k.SetAmbienteSAT(c.ReadString("SAT", "AMBIENTE", "P") == "H" ? TAmbienteSAT::taHomologacao
                                                                 : TAmbienteSAT::taProducao);
    k.SetCancelamentoIdentitidicacao(c.ReadInteger("SAT", "ENVIAR_IDENTIFICACAO_CANC", 1) == 1);
    k.SetEnviarImpostosAprox(c.ReadInteger("IMPRESSAO.FECHAMENTO_PEDIDO", "IMP_TRIBUTOS", 1) > 0);
    // The copies folder defaults to "SAT" inside the program folder.
    FFCaminhoSATPath = c.ReadString("SAT", "LOG", "SAT");
  }
  if (tipo > 0 && tipo != 13 && Incrementar_Numero) {
    const int sessao = IntegerOrDefault(Trim(CapturaParametroDoBancoDeDados("SESSAO_SAT", "VALOR_INTEIRO")), 1);
    k.SetSessaoNumero(sessao);
    IncrementarNumeroSAT(k.SessaoNumero() + 1, false);
  }
}

void TServiceTavolix::IncrementarNumeroSAT(int Numero, bool Incrementa) {
  int v = Numero + (Incrementa ? 1 : 0);
  if (v > 999) v = 1;
  try {
    auto tx = ConfigurarTransaction();
    auto n = tx.Prepare("SELECT COUNT(*) FROM PARAMETRO WHERE DESCRICAO = :DESCRICAO");
    n.SetText("DESCRICAO", "SESSAO_SAT");
    n.Open();
    const bool existe = n.Next() && n.Field(0).AsInt(0) > 0;
    n.Close();
    if (existe) {
      auto u = tx.Prepare("UPDATE PARAMETRO   SET VALOR_INTEIRO = :VALOR_INTEIRO   WHERE DESCRICAO = :DESCRICAO");
      u.SetInt("VALOR_INTEIRO", v).SetText("DESCRICAO", "SESSAO_SAT");
      u.Execute();
    } else {
      auto i = tx.Prepare(
          "INSERT INTO PARAMETRO (DESCRICAO, TIPO_VALOR, VALOR_INTEIRO) VALUES (:DESCRICAO, :TIPO_VALOR, "
          ":VALOR_INTEIRO)");
      i.SetText("DESCRICAO", "SESSAO_SAT").SetText("TIPO_VALOR", "I").SetInt("VALOR_INTEIRO", v);
      i.Execute();
    }
    tx.Commit();
  } catch (const db::DbError& e) {
    ReportDatabaseError("TServiceTavolix.IncrementarNumeroSAT", e);
  }
}

// --- Sending and records ----------------------------------------------------

bool TServiceTavolix::ChaveDeOutraVenda(const std::string& AChave, int AAtendimentoId) {
  if (Trim(AChave).empty()) return false;
  auto tx = ConfigurarTransaction();
  auto q = tx.Prepare(
      "SELECT (SELECT COUNT(*) FROM CABECALHO_VENDA WHERE CHAVE_CONSULTA = :CHAVE AND NUMERO_CUPOM <> :ATENDIMENTO_ID) "
      "+ (SELECT COUNT(*) FROM TBL_DF WHERE CHAVE_ACESSO = :CHAVE AND TBL_ATENDIMENTO_ID <> :ATENDIMENTO_ID) "
      "FROM RDB$DATABASE");
  q.SetText("CHAVE", AChave).SetInt("ATENDIMENTO_ID", AAtendimentoId);
  q.Open();
  const bool outra = q.Next() && q.Field(0).AsInt(0) > 0;
  q.Close();
  tx.Commit();
  return outra;
}

bool TServiceTavolix::EmitirCFeSAT(int AAtendimentoId) {
  SatDevice& d = *FSatDevice;
  TSAT& sat = d.sat;
  TSATConfiguracoes& k = sat.Configuracoes();
  TDMSAT registros(d.Registros(FADConnection->params()), FReporter);
  const std::string pedido = std::to_string(AAtendimentoId);

  // The counter the next device call uses, stored first. The driver's
  // counter wraps from 999 to 1 as the stored one does, so the session kept
  // on the receipt is always the one the device was given.
  auto proxima = [&]() {
    if (k.SessaoNumero() >= 999) k.SetSessaoNumero(0);
    const int n = k.SessaoNumero() + 1;
    IncrementarNumeroSAT(n, false);
    return n;
  };
  // `deste_envio` false: the answer named another session; its code says
  // nothing of this call and is journalled empty, as a lost answer.
  auto journal = [&](bool deste_envio = true) {
    const TRespostaRec& r = sat.UltimaResposta();
    registros.SalvarDadosAdicionaisSAT(FiCupomId, 1, registros.ConsultarNumeroSessao(FiCupomId),
                                       deste_envio ? r.CodigoResposta : std::string(), r.Mensagem, r.ArquivoBase64);
  };

  // A closing that stops here: the terminal's message, also in the error log.
  auto recusar = [&](std::string texto) {
    FErroSAT = std::move(texto);
    ReportErrorTo(FReporter, "Erro: TServiceTavolix.EmitirCFeSAT: " + FErroSAT);
    return false;
  };

  // Stores the authorised sale that the driver holds (answer and document).
  auto armazenar = [&]() {
    const TRespostaRec& r = sat.UltimaResposta();
    TCFe& cfe = sat.CFe();
    const int numero = IntegerOrDefault(cfe.Identificacao().NumeroCFe(), 0);
    std::string sql = "UPDATE CABECALHO_DO_CUPOM   SET ";
    if (numero > 0) sql += "    SAT_NUMERO = :SAT_NUMERO,";
    if (!r.ArquivoDecodeBase64.empty()) sql += "    SAT_XML_ENVIO = :SAT_XML_ENVIO,";
    sql += "    SAT_SERIE = :SAT_SERIE,    SAT_CNPJ_EMITENTE = :SAT_CNPJ_EMITENTE,    TIPO_EMISSAO = :TIPO_EMISSAO  "
           "WHERE    CUPOM_CABECALHO_COD = :CUPOM_CABECALHO_COD";
    Gravar(*this, sql, [&](db::Statement& q) {
      if (numero > 0) q.SetInt("SAT_NUMERO", numero);
      if (!r.ArquivoDecodeBase64.empty()) q.SetText("SAT_XML_ENVIO", r.ArquivoDecodeBase64);
      q.SetText("SAT_SERIE", Utf8Prefix(cfe.Identificacao().SerialSAT(), 20))
          .SetText("SAT_CNPJ_EMITENTE", k.CNPJEmitente())
          .SetInt("TIPO_EMISSAO", 2)
          .SetInt("CUPOM_CABECALHO_COD", FiCupomId);
    });

    db::Timestamp data_pedido = db::Timestamp::Now();
    {
      auto tx = ConfigurarTransaction();
      auto q = tx.Prepare("SELECT DATA FROM CABECALHO_VENDA WHERE NUMERO_CUPOM = :CUPOM");
      q.SetInt("CUPOM", AAtendimentoId);
      q.Open();
      if (q.Next() && !q.Field(0).IsNull()) data_pedido = q.Field(0).AsTimestamp();
      q.Close();
      tx.Commit();
    }
    const std::optional<db::Timestamp> carimbo = FormataDataSAT(r.TimeStamp);
    Gravar(*this,
           "UPDATE CABECALHO_VENDA SET SAT = :SAT, NUMERO_SESSAO = :NUMERO, CODIGO_RESPOSTA = :CODIGO, "
           "SUBCODIGO_RESPOSTA = :SUBCODIGO, MENSAGEM = :MENSAGEM, MENSAGEM_CODIGO_SEFAZ = :CODIGO_SEFAZ, "
           "MENSAGEM_SEFAZ = :MENSAGEM_SEFAZ, ARQUIVO_BASE_64 = :BASE_64, TIME_STAMP = :STAMP, CHAVE_CONSULTA = "
           ":CONSULTA, VALOR_TOTAL_CFE = :TOTAL, CPF_CNPJ_VALUE = :CGC, ASSINATURA_QRCODE = :QRCODE, "
           "ARQUIVO_DECODE_BASE_64 = :DECODE, NUMERO_CUPOM_SAT = :NUMERO_CUPOM_SAT, DATA_DE_EMISSAO = :EMISSAO "
           "WHERE NUMERO_CUPOM = :CUPOM",
           [&](db::Statement& q) {
             q.SetInt("SAT", 1);
             TextoOuNulo(q, "NUMERO", r.NumeroSessao, 10);
             TextoOuNulo(q, "CODIGO", r.CodigoResposta, 10);
             TextoOuNulo(q, "SUBCODIGO", r.SubcodigoResposta, 10);
             TextoOuNulo(q, "MENSAGEM", r.Mensagem, 500);
             TextoOuNulo(q, "CODIGO_SEFAZ", r.MensagemSEFAZCodigo, 10);
             TextoOuNulo(q, "MENSAGEM_SEFAZ", r.MensagemSEFAZDescricao, 500);
             q.SetText("BASE_64", r.ArquivoBase64);
             if (carimbo) q.SetTimestamp("STAMP", *carimbo);
             else q.SetNull("STAMP");
             TextoOuNulo(q, "CONSULTA", r.ChaveConsulta, 60);
             TextoOuNulo(q, "TOTAL", r.ValorTotalCFe, 20);
             TextoOuNulo(q, "CGC", r.CPFCNPJValue, 20);
             TextoOuNulo(q, "QRCODE", r.AssinaturaQRCODE, 1000);
             q.SetText("DECODE", r.ArquivoDecodeBase64);
             TextoOuNulo(q, "NUMERO_CUPOM_SAT", cfe.Identificacao().NumeroCFe(), 10);
             TextoOuNulo(q, "EMISSAO", r.TimeStamp, 20);
             q.SetInt("CUPOM", AAtendimentoId);
           });

    // The two copies of the authorised XML, as the device returned its bytes.
    if (!Trim(r.ArquivoDecodeBase64).empty()) {
      const db::Timestamp m = carimbo ? *carimbo : data_pedido;
      const std::string mes = ZeroAEsquerda(m.month, 2) + "-" + ZeroAEsquerda(m.year, 4);
      const std::string digitos = SomenteNumeros(r.ChaveConsulta);
      const std::filesystem::path raiz = ResolveProgramPath(FFCaminhoSATPath);
      const std::filesystem::path copias[] = {raiz / mes / "Emitidas" / ("CFe" + digitos + ".xml"),
                                              raiz / "Backup" / mes / "Emitidas" / ("AD" + digitos + ".xml")};
      // Folders are not created, and the copies are written in turn: a
      // missing folder or a failed write ends them (the XML stays on the
      // order and the receipt).
      for (const auto& arquivo : copias) {
        std::error_code ec;
        if (!std::filesystem::is_directory(arquivo.parent_path(), ec)) break;
        std::ofstream out(arquivo, std::ios::binary | std::ios::trunc);
        out << r.ArquivoDecodeBase64 << "\r\n";
        out.close();
        if (!out) {
          ReportErrorTo(FReporter, "Erro: cópia do XML do CF-e não gravada: venda " + pedido + ", chave " +
                                       r.ChaveConsulta + ", arquivo " + arquivo.string());
          break;
        }
      }
    }
    registros.SalvarTributosSAT(AAtendimentoId, r.ArquivoDecodeBase64);
  };

  // Authorised and stored by an earlier attempt whose closing failed: the
  // closing goes on with it.
  {
    auto tx = ConfigurarTransaction();
    auto q = tx.Prepare("SELECT SAT, CHAVE_CONSULTA FROM CABECALHO_VENDA WHERE NUMERO_CUPOM = :CUPOM");
    q.SetInt("CUPOM", AAtendimentoId);
    q.Open();
    const bool autorizada = q.Next() && q.Field(0).AsInt(0) == 1 && !Trim(q.Field(1).AsString()).empty();
    q.Close();
    tx.Commit();
    if (autorizada) return true;
  }

  const Currency devido = Moeda(ArredondarMeioAcima(2, FfTotalCompra));
  // What the device computes for this sale as it is now: a CF-e found again
  // (or a remote terminal's answer) stands for it only with this total. The
  // order's own total can differ by a cent per weighed line, priced apart.
  const TotalCalculado esperado = TotalCalculadoPeloSAT(sat.CFe());
  // The remote model's answering terminal numbers the sessions of its own
  // device: ours mean nothing there. Its lost answers are found again by
  // their request instead (below).
  const bool remoto = k.DriverSAT() == TSATDriver::satSATRemoto && d.remoto;
  const int guardada = remoto ? 0 : registros.ConsultarNumeroSessao(FiCupomId);
  // This sale's XML, kept when the consultation below reads the session's sale
  // into the document: it is sent anew when that sale is another order's.
  std::optional<std::string> xml_venda;
  if (guardada != 0) {
    // A sending was started before for this receipt: ask the device about it
    // before anything is sent again.
    try {
      xml_venda = sat.CFe().XML();
    } catch (const ECFe&) {
      // Refused again at the sending; without it nothing is sent anew.
    }
    // What the journal tells of this receipt's sending under the session,
    // read before this consultation adds its own row to the session's run.
    const TDMSAT::EnvioDaSessao envio = registros.ConsultarEnvioDaSessao(FiCupomId, guardada);
    const bool recusado = envio.recusado;
    // Another receipt used the session after this sending, or enough device
    // calls came since for the counter to have come round (999 numbers, at
    // most three per journal row): what the device holds there may be
    // another's, and this sale, its answer lost, may be on the device.
    constexpr long long kLinhasPorVolta = 999 / 3;
    const bool incerta = !recusado && (envio.reutilizada || envio.linhas_depois >= kLinhasPorVolta);
    auto recusar_incerta = [&] {
      return recusar("A sessão " + std::to_string(guardada) + " da venda " + pedido +
                     " foi usada de novo no SAT depois do envio desta venda, cuja resposta se perdeu. A venda não foi "
                     "enviada novamente: confira no SAT se ela já foi emitida.");
    };
    sat.CFe().SetNumeroSessaoConsulta(guardada);
    proxima();
    k.SetLevantarExcecao(false);
    bool respondeu_venda = false;
    std::string falha_leitura;
    try {
      respondeu_venda = sat.ConsultarNumeroSessao();
    } catch (const ECFe& e) {
      falha_leitura = e.what();
    } catch (...) {
      k.SetLevantarExcecao(true);
      throw;
    }
    k.SetLevantarExcecao(true);
    const TRespostaRec& r = sat.UltimaResposta();
    journal();
    if (r.CodigoResposta == "06000") {
      if (!respondeu_venda || !falha_leitura.empty()) {
        // The device says the session holds an authorised sale, but its
        // answer cannot be trusted or read: sending again could issue it twice.
        return recusar("A sessão " + std::to_string(guardada) + " da venda " + pedido +
                       " consta como autorizada no SAT (chave " + r.ChaveConsulta +
                       "), mas o CF-e devolvido não pôde ser lido" +
                       (falha_leitura.empty() ? std::string(".") : ": " + falha_leitura) +
                       " A venda não foi enviada novamente.");
      }
      if (incerta) return recusar_incerta();
      // When the device refused this receipt's sending under the session, the
      // sale there now is another one, left since the counter came round.
      if (!recusado && !ChaveDeOutraVenda(r.ChaveConsulta, AAtendimentoId)) {
        const Currency autorizado = sat.CFe().Totais().ValorTotalLiquido();
        if (!esperado.Contem(autorizado)) {
          return recusar(TextoJaAutorizada(pedido, r.ChaveConsulta, autorizado, devido));
        }
        armazenar();
        return true;
      }
      // Another order's sale: this sending was refused, or the sale is stored
      // on another order and no receipt used the session after this sending,
      // so it was there before it: this sale never reached the device. It is
      // sent anew, with its own XML. Without the sending's row the order of
      // the two cannot be told, and nothing is sent.
      if (!xml_venda || (!recusado && !envio.registrado)) {
        return recusar("A sessão " + std::to_string(guardada) + " da venda " + pedido +
                       " guarda no SAT o CF-e de outra venda (chave " + r.ChaveConsulta +
                       "). A venda não foi enviada novamente: confira no SAT se ela já foi emitida.");
      }
      ReportErrorTo(FReporter, "SAT: a sessão " + std::to_string(guardada) + " da venda " + pedido +
                                   " guarda o CF-e de outra venda (chave " + r.ChaveConsulta +
                                   ") anterior ao envio desta venda, que não foi emitida; a venda é enviada novamente.");
    } else {
      xml_venda.reset();
    }
    if (r.CodigoResposta.empty()) {
      // No answer: the sale may be on the device; never send it blind.
      return recusar("O SAT não respondeu à consulta da sessão " + std::to_string(guardada) + " da venda " + pedido +
                     ". A venda não foi enviada novamente; tente finalizar outra vez.");
    }
    // The device does not hold an authorised sale under that session. Unless
    // the device refused this sending, another receipt's use of the session
    // since means its record may be another's: this sale may be on the device.
    if (incerta) return recusar_incerta();
    if (!recusado && r.CodigoResposta != "06000") {
      // After a lost answer only two answers say the sale is not on the
      // device: the session is unknown to it, or holds this sale's refusal.
      // Any other (a status query's or a cancellation's record after the
      // counter came round, a busy device) says nothing of the sale.
      const std::string& codigo = r.CodigoResposta;
      const bool desconhecida = codigo == "11003";
      const bool venda_recusada = codigo.size() == 5 && codigo.rfind("06", 0) == 0 && codigo != "06000" &&
                                  codigo != "06099";
      if (!desconhecida && !venda_recusada) {
        return recusar("O SAT respondeu à consulta da sessão " + std::to_string(guardada) + " da venda " + pedido +
                       " com o código " + codigo +
                       ", que não diz se ela foi emitida. A venda não foi enviada novamente: tente finalizar outra "
                       "vez ou confira no SAT se ela já foi emitida.");
      }
    }
    proxima();
    sat.ConsultarStatusOperacionalSAT();
  }

  int sessao = proxima();
  // A new sending never takes the number the receipt already names: its run
  // of journal rows must begin at the new sending.
  if (guardada != 0 && sessao == guardada) sessao = proxima();
  // The session is on the receipt before the sale leaves: without it a lost
  // answer could not be recovered, so a failed write stops the sending.
  Gravar(*this, "UPDATE CABECALHO_DO_CUPOM SET SAT_SESSAO = :SAT_SESSAO WHERE CUPOM_CABECALHO_COD = :CUPOM_CABECALHO_COD",
         [&](db::Statement& q) { q.SetInt("SAT_SESSAO", sessao).SetInt("CUPOM_CABECALHO_COD", FiCupomId); });
  Gravar(*this, "UPDATE CABECALHO_VENDA SET SAT = :SAT WHERE NUMERO_CUPOM = :ATENDIMENTO_ID",
         [&](db::Statement& q) { q.SetInt("SAT", 2).SetInt("ATENDIMENTO_ID", AAtendimentoId); });
  IniFile pendentes(ResolveProgramPath(kRequisicoesRemotas));
  const std::string recibo = std::to_string(FiCupomId);
  auto esquecer = [&] {
    try {
      pendentes.EraseKey(kSecaoRequisicoes, recibo);
    } catch (const std::exception& e) {
      ReportErrorTo(FReporter, "Erro: SAT remoto: venda " + pedido + ": " + e.what());
    }
  };
  struct SemAviso {
    TSATRemoto* r;
    ~SemAviso() {
      if (r) r->SetAoGravarVenda(nullptr);
    }
  } sem_aviso{remoto ? d.remoto.get() : nullptr};
  if (remoto) {
    const int anterior = IntegerOrDefault(pendentes.ReadString(kSecaoRequisicoes, recibo, ""), 0);
    if (anterior > 0) d.remoto->ColetarRequisicao(anterior);
    // Kept before the wait, so that neither a time-out nor a restart loses
    // the way to its answer.
    d.remoto->SetAoGravarVenda(
        [&](int id) { pendentes.WriteString(kSecaoRequisicoes, recibo, std::to_string(id)); });
  }
  try {
    if (xml_venda) sat.EnviarDadosVenda(*xml_venda);
    else sat.EnviarDadosVenda();
  } catch (const ESAT& e) {
    journal(std::string(e.what()) != kSessaoNaoConfere);
    // Refused, or closed before the other terminal took it: the next attempt
    // sends anew. An authorisation that could not be read stays kept, so the
    // sale is never sent twice.
    if (remoto && d.remoto->RequisicaoPendente() == 0 &&
        (!d.remoto->Respondida() || sat.UltimaResposta().CodigoResposta != "06000"))
      esquecer();
    throw;
  }
  journal();
  if (remoto) {
    // Another terminal's answer is taken for this sale only when its key is
    // well formed and its total is the sale's.
    const TRespostaRec& r = sat.UltimaResposta();
    if (!ChaveCFeValida(r.ChaveConsulta)) {
      return recusar("A resposta do SAT remoto para a venda " + pedido + " não confere: chave de acesso inválida (" +
                     r.ChaveConsulta + "). A venda não foi enviada novamente.");
    }
    Currency respondido = 0;
    bool total_lido = true;
    try {
      respondido = TextoParaMoeda(r.ValorTotalCFe);
    } catch (const ECFe&) {
      total_lido = false;
    }
    const Currency autorizado = sat.CFe().Totais().ValorTotalLiquido();
    if (!total_lido || respondido != autorizado || !esperado.Contem(autorizado)) {
      return recusar(TextoJaAutorizada(pedido, r.ChaveConsulta, autorizado, devido));
    }
  }
  armazenar();
  if (remoto) esquecer();
  return true;
}

int TServiceTavolix::ArquivarDocumentosFiscaisPendentes() {
  std::vector<std::pair<int, std::string>> pendentes;
  {
    auto tx = ConfigurarTransaction();
    auto q = tx.Prepare(
        "SELECT CV.NUMERO_CUPOM, CV.ARQUIVO_DECODE_BASE_64 FROM CABECALHO_VENDA CV WHERE CV.SAT = 1 AND NOT EXISTS "
        "(SELECT 1 FROM TBL_DF D WHERE D.TBL_ATENDIMENTO_ID = CV.NUMERO_CUPOM)");
    q.Open();
    while (q.Next()) pendentes.emplace_back(q.Field(0).AsInt(0), q.Field(1).AsString());
    q.Close();
    tx.Commit();
  }
  if (pendentes.empty()) return 0;
  if (!FSatDevice) FSatDevice = DispositivoSAT(ConfigLocais());
  std::lock_guard<std::mutex> vez(FSatDevice->vez);
  TDMSAT registros(FSatDevice->Registros(FADConnection->params()), FReporter);
  int arquivados = 0;
  for (const auto& [pedido, xml] : pendentes)
    if (!Trim(xml).empty() && registros.SalvarTributosSAT(pedido, xml)) ++arquivados;
  return arquivados;
}

// --- Product codes and tax columns ------------------------------------------

namespace {

std::vector<std::string> OutrosCodigos(TADDAO& dao, int produto, const std::optional<std::string>& principal,
                                       const std::string& adicional) {
  std::vector<std::string> codigos;
  auto tx = dao.ConfigurarTransaction();
  auto q = tx.Prepare(
      "SELECT P.CODIGO_DE_BARRA AS CODIGO_BARRAS FROM PRODUTO P WHERE P.CODIGO_INTERNO = :PRODUTO_COD AND "
      "P.CODIGO_DE_BARRA <> :CODIGO_BARRAS AND P.CODIGO_WEB IS NULL UNION ALL SELECT PC.CODIGO_BARRAS AS "
      "CODIGO_BARRAS FROM TBL_PRODUTO_CODIGO PC WHERE PC.TBL_PRODUTO_ID = :PRODUTO_COD AND PC.CODIGO_BARRAS <> "
      ":CODIGO_BARRAS_ADICIONAL");
  q.SetInt("PRODUTO_COD", produto);
  if (principal) q.SetText("CODIGO_BARRAS", *principal);
  else q.SetNull("CODIGO_BARRAS");
  q.SetText("CODIGO_BARRAS_ADICIONAL", adicional);
  q.Open();
  while (q.Next()) codigos.push_back(q.Field(0).AsString());
  q.Close();
  tx.Commit();
  return codigos;
}

}  // namespace

std::string TServiceTavolix::CapturarCodigoAdicional(int AProdutoCod, bool AEanValido,
                                                     const std::string& ACodigoUtilizado) {
  std::string resultado = AEanValido && !CodigoEANValido(ACodigoUtilizado) ? "" : ACodigoUtilizado;
  const std::optional<std::string> principal =
      ACodigoUtilizado.size() < 14 ? std::optional<std::string>(ACodigoUtilizado) : std::nullopt;
  for (const std::string& c : OutrosCodigos(*this, AProdutoCod, principal, ACodigoUtilizado))
    if (CodigoEANValido(c) == AEanValido) return c;
  return resultado;
}

std::string TServiceTavolix::CapturarCodigoEAN8(int AProdutoCod) {
  for (const std::string& c : OutrosCodigos(*this, AProdutoCod, std::string(), ""))
    if (c.size() == 8 && CodigoEANValido(c)) return c;
  return "";
}

std::string TServiceTavolix::CapturarCodigoPrincipal(int AProdutoCod) {
  auto tx = ConfigurarTransaction();
  auto q = tx.Prepare(
      "SELECT PC.CODIGO_BARRAS AS CODIGO_BARRAS FROM TBL_PRODUTO_CODIGO PC WHERE PC.TBL_PRODUTO_ID = :PRODUTO_COD "
      "AND PC.TIPO_CODIGO = 1");
  q.SetInt("PRODUTO_COD", AProdutoCod);
  q.Open();
  std::string c = q.Next() ? q.Field(0).AsString() : "";
  q.Close();
  tx.Commit();
  return c;
}

void TServiceTavolix::SalvarAliquotas(int Codigo, const std::string& NCM, const std::string& CFOP,
                                      const std::string& ICMS_CST, const std::string& PIS_CST,
                                      const std::string& COFINS_CST, const std::string& CodigoANP, long double ICMS,
                                      long double PIS, long double COFINS) {
  const bool ok = ExecutarEmTransacaoPropria(
      "UPDATE VENDA SET NCM = :NCM, CFOP = :CFOP, ICMS_CST = :ICMS_CST, PIS_CST = :PIS_CST, COFINS_CST = "
      ":COFINS_CST, ALIQUOTA_ICMS = :ICMS, ALIQUOTA_PIS = :PIS, ALIQUOTA_COFINS = :COFINS, ANPCODIGO = :ANPCODIGO "
      "WHERE CODIGO = :CODIGO",
      [&](db::Statement& q) {
        q.SetText("NCM", Utf8Prefix(NCM, 10))
            .SetText("CFOP", Utf8Prefix(CFOP, 5))
            .SetText("ICMS_CST", Utf8Prefix(ICMS_CST, 4))
            .SetText("PIS_CST", Utf8Prefix(PIS_CST, 3))
            .SetText("COFINS_CST", Utf8Prefix(COFINS_CST, 3))
            .SetDecimal("ICMS", FormatFixed15(ICMS, 4))
            .SetDecimal("PIS", FormatFixed15(PIS, 4))
            .SetDecimal("COFINS", FormatFixed15(COFINS, 4))
            .SetInt("CODIGO", Codigo);
        if (CodigoANP.empty()) q.SetNull("ANPCODIGO");
        else q.SetText("ANPCODIGO", Utf8Prefix(CodigoANP, 10));
      });
  if (!ok)
    ReportErrorTo(FReporter, "Erro: TServiceTavolix.SalvarAliquotas: item " + std::to_string(Codigo) +
                                 " da venda " + std::to_string(FiIdNumeroCupom) + ": dados fiscais não gravados.");
}

void TServiceTavolix::AtualizarFiado(long double ValorFiado) {
  ExecutarEmTransacaoPropria(
      "update CABECALHO_DO_CUPOM set VALOR_FIADO = :VALOR_FIADO, TIPO_FIADO = :TIPO_FIADO where CUPOM_CABECALHO_COD "
      "= :CUPOM_CABECALHO_COD",
      [&](db::Statement& q) {
        q.SetDecimal("VALOR_FIADO", FormatFixed15(ValorFiado, 4)).SetText("TIPO_FIADO", "D").SetInt(
            "CUPOM_CABECALHO_COD", FiCupomId);
      });
}

// --- Observation text --------------------------------------------------------

namespace {

// The table area of the order: looked up by the order's own PRACA_MESA_COD,
// since the table number a terminal sends is not that key.
int PracaMesaDoPedido(TADDAO& dao, int pedido, int mesa) {
  auto tx = dao.ConfigurarTransaction();
  auto k = tx.Prepare("SELECT PRACA_MESA_COD FROM CABECALHO_VENDA WHERE NUMERO_CUPOM = :CUPOM");
  k.SetInt("CUPOM", pedido);
  k.Open();
  if (k.Next() && k.Field(0).AsInt(0) > 0) mesa = k.Field(0).AsInt(0);
  k.Close();
  tx.Commit();
  return mesa;
}

ItensImpostos AbreItensImpostos(TADDAO& dao, int pedido) {
  ItensImpostos t;
  t.numero = pedido;
  auto tx = dao.ConfigurarTransaction();
  auto q = tx.Prepare(
      "SELECT VC.VALOR_ITENS, VC.VALOR_IBPT_TOTAL, VC.VALOR_FEDERAL_TOTAL, VC.VALOR_ESTADUAL_TOTAL, "
      "VC.VALOR_MUNICIPAL_TOTAL, VC.FONTE, VC.CHAVE, VC.ITEM_IBPT, VC.ITEM_FEDERAL, VC.ITEM_MUNICIPAL, "
      "VC.ITEM_ESTADUAL, VC.NUM_ATENDIMENTO FROM CABECALHO_VENDA VC WHERE VC.NUMERO_CUPOM = :VENDA_CABECALHO_COD");
  q.SetInt("VENDA_CABECALHO_COD", pedido);
  q.Open();
  if (q.Next()) {
    t.total_ibpt = ArredondarMeioAcima(2, q.Field("VALOR_IBPT_TOTAL").AsLongDouble(0));
    t.federal = ArredondarMeioAcima(2, q.Field("VALOR_FEDERAL_TOTAL").AsLongDouble(0));
    t.estadual = ArredondarMeioAcima(2, q.Field("VALOR_ESTADUAL_TOTAL").AsLongDouble(0));
    t.municipal = ArredondarMeioAcima(2, q.Field("VALOR_MUNICIPAL_TOTAL").AsLongDouble(0));
    t.total_produtos = ArredondarMeioAcima(2, q.Field("VALOR_ITENS").AsLongDouble(0));
    t.item_federal = q.Field("ITEM_FEDERAL").AsInt(0);
    t.item_estadual = q.Field("ITEM_ESTADUAL").AsInt(0);
    t.item_municipal = q.Field("ITEM_MUNICIPAL").AsInt(0);
    t.item_ibpt = q.Field("ITEM_IBPT").AsInt(0);
    t.chave = Trim(q.Field("CHAVE").AsString());
    t.fonte = Trim(q.Field("FONTE").AsString());
    const std::string num = Trim(q.Field("NUM_ATENDIMENTO").AsString());
    if (!num.empty() &&
        dao.ConfigLocais().ReadString("IMPRESSAO.FECHAMENTO_PEDIDO", "CONTROL_NUM_ATENDIMENTO", "") == "S")
      t.numero = IntegerOrDefault(num, pedido);
  }
  q.Close();
  tx.Commit();
  return t;
}

}  // namespace

std::string TServiceTavolix::TextoObservacaoSAT(int AAtendimentoId, int AClienteCodigo,
                                                const std::string& AClienteNome, long double AClienteAcumulado,
                                                long double AFiado) {
  IniFile& c = ConfigLocais();
  std::string texto;
  auto linha = [&](const std::string& s) { texto += s + kCRLF; };
  const int w = IntegerOrDefault(c.ReadString("IMPRESSORA", "COLUNAS", "40"), 40);

  // 1. SIMPLES note.
  const std::string simples_valor = AsciiLower(Trim(c.ReadString("ECF", "SIMPLES", "false")));
  if (simples_valor == "1" || simples_valor == "true" || simples_valor == "s") {
    const std::string nota = "ICMS a ser recolhido conforme lei complementar No. 123/2006 - SIMPLES nacional";
    const int corte = std::max(0, w - 2);
    linha(CopyByPosition(nota, 1, static_cast<size_t>(corte)));
    if (corte < 78) linha(Trim(CopyByPosition(nota, static_cast<size_t>(std::max(1, w - 1)), nota.size())));
  }

  // 2. Approximate taxes.
  const int imp_tributos = IntegerOrDefault(c.ReadString("IMPRESSAO.FECHAMENTO_PEDIDO", "IMP_TRIBUTOS", "-1"), -1);
  const ItensImpostos t = AbreItensImpostos(*this, AAtendimentoId);
  if (imp_tributos > 0 && t.total_produtos > 0) {
    const std::string fonte = "Fonte: " + t.fonte;
    const std::string linha_fonte = fonte + AlinharDireita("Chave: " + t.chave, w - static_cast<int>(fonte.size()));
    if (t.item_federal > 0 || t.item_estadual > 0 || t.item_municipal > 0) {
      if (imp_tributos == 1) {
        linha("Voce pagou aproximadamente:");
        if (t.item_federal > 0) linha(Reais(t.federal) + " de tributos federais.");
        if (t.item_estadual > 0) linha(Reais(t.estadual) + " de tributos estaduais.");
        if (t.item_municipal > 0) linha(Reais(t.municipal) + " de tributos municipais.");
        linha(Reais(t.total_produtos - (t.federal + t.estadual + t.municipal)) + " pelos produtos / servicos.");
        linha(linha_fonte);
      } else if (imp_tributos == 2) {
        std::string s = "Trib. aprox.: ";
        if (t.item_federal > 0) s += Reais(t.federal) + " fed;";
        if (t.item_estadual > 0) s += Reais(t.estadual) + " est;";
        if (t.item_municipal > 0) s += Reais(t.municipal) + " mun;";
        const std::vector<std::string> pedacos = SplitStrict(s, ';');
        std::string atual;
        for (size_t i = 0; i + 1 < pedacos.size(); ++i) {
          const std::string& p = pedacos[i];
          if (Trim(atual).empty()) atual = p;
          else if (static_cast<int>((atual + "., " + p + ".,").size()) > w) {
            linha(atual + "., ");
            atual = p;
          } else {
            atual += "., " + p;
          }
        }
        linha(atual + ".");
        linha(linha_fonte);
      }
    } else if (t.item_ibpt > 0) {
      linha(Utf8Prefix("Val. aprox. tributos " + Reais(t.total_ibpt) + "(" +
                           FormatNumberPtBr(t.total_ibpt / t.total_produtos * 100, 2) + "%) ",
                       48));
    }
  }

  // 3. Related tabs.
  if (FTTipo_Atendimento == TTipoAtendimento::taComanda) {
    const std::string comandas = RetornarMsgComandasRelacionadas(AAtendimentoId);
    if (!comandas.empty()) linha(comandas);
  }
  // 4. Client balance.
  if (FiClienteId != 0 && c.ReadString("IMPRESSAO.FECHAMENTO_PEDIDO", "SALDO_VEND_CREDITO", "") == "S")
    linha(Utf8Prefix(std::to_string(AClienteCodigo) + " " + RemoverAcentos(AClienteNome) + kCRLF +
                         "Seu saldo: " + Reais(AClienteAcumulado - AFiado),
                     48));
  // 5. Table.
  if (FiMesa > 0) {
    std::string s = "Praca: " + Praca(PracaMesaDoPedido(*this, AAtendimentoId, FiMesa)) + " " + "Mesa: " + std::to_string(FiMesa) + "  ";
    const int colunas = c.ReadInteger("IMPRESSORA", "COLUNAS", 48);
    if (static_cast<int>(s.size()) < colunas) s += std::string(static_cast<size_t>(colunas) - s.size(), ' ');
    linha(Utf8Prefix(s, 48));
  }
  // 6. Attendance number.
  const std::string imp_numero =
      AsciiUpper(c.ReadString("IMPRESSAO.FECHAMENTO_PEDIDO", "IMP_NUMERO_ATENDIMENTO", "N"));
  if (imp_numero == "S") {
    linha("<expandido>" + Utf8Prefix("No do atendimento: " + FormatNumberPtBr(t.numero, 0, true), 48) +
          "</expandido>");
  } else if (auto digitos = ParseInteger(imp_numero); digitos && *digitos >= 0 && *digitos <= 18) {
    long long mod = 1;
    for (int i = 0; i < *digitos; ++i) mod *= 10;
    linha("<expandido>" + Utf8Prefix("No do atendimento: " + ZeroAEsquerda(t.numero % mod, *digitos), 48) +
          "</expandido>");
  }
  // 7. Delivery block, or the footer messages.
  if (FTTipo_Atendimento == TTipoAtendimento::taDelivery) {
    if (c.ReadString("DELIVERY", "IMP_ENDERECO_ENTREGA", "") == "S") {
      auto tx = ConfigurarTransaction();
      auto q = tx.Prepare(
          "SELECT C.NOME_USUAL AS CLIENTE, C.TELEFONE, C.CONTATO, VC.ENTREGA_LOGRADOURO, "
          "VC.ENTREGA_LOGRADOURO_NUMERO, VC.ENTREGA_LOGRADOURO_COMPLEMENTO, VC.ENTREGA_BAIRRO, CE.GUIA_RUA, "
          "F.NOME_USUAL AS ENTREGADOR FROM CABECALHO_VENDA VC LEFT JOIN TBL_CLIENTE_ENDERECO CE ON "
          "CE.TBL_CLIENTE_ENDERECO_ID = VC.TBL_CLIENTE_ENDERECO_ID_ENTREGA LEFT JOIN CLIENTE C ON C.CODIGO = "
          "VC.CLIENTE_COD LEFT JOIN FUNCIONARIO F ON F.CODIGO = VC.FUNCIONARIO_COD_ENTREGADOR WHERE VC.NUMERO_CUPOM = "
          ":CUPOM");
      q.SetInt("CUPOM", AAtendimentoId);
      q.Open();
      if (q.Next()) {
        const std::string cliente = q.Field("CLIENTE").AsString();
        if (!Vazio(cliente)) linha(Utf8Prefix("Cliente: " + cliente, 48));
        const std::string rua = q.Field("ENTREGA_LOGRADOURO").AsString(),
                          numero = q.Field("ENTREGA_LOGRADOURO_NUMERO").AsString(),
                          complemento = q.Field("ENTREGA_LOGRADOURO_COMPLEMENTO").AsString();
        if (!Vazio(rua + numero + complemento)) {
          std::string e = rua;
          if (!numero.empty()) e += std::string(e.empty() ? "" : ", ") + numero;
          if (!complemento.empty()) e += std::string(e.empty() ? "" : " - ") + complemento;
          linha(e);
        }
        const std::string bairro = q.Field("ENTREGA_BAIRRO").AsString();
        if (!Vazio(bairro)) linha(Utf8Prefix("Bairro: " + bairro, 48));
        const std::string tel = q.Field("TELEFONE").AsString(), contato = q.Field("CONTATO").AsString();
        if (!Vazio(tel))
          linha(Utf8Prefix("Tel: " + FormatarTelefone(tel) + (Vazio(contato) ? "" : " - Contato: " + contato), 48));
        const std::string guia = q.Field("GUIA_RUA").AsString();
        if (!guia.empty()) linha(Utf8Prefix("Guia: " + guia, 48));
        const std::string entregador = q.Field("ENTREGADOR").AsString();
        if (!Vazio(entregador)) linha(Utf8Prefix("Entregador: " + entregador, 48));
      }
      q.Close();
      tx.Commit();
    }
  } else {
    for (int i = 1; i <= 5; ++i) {
      const std::string m = c.ReadString("ECF", "MENSAGEM_" + std::to_string(i), "");
      if (!Vazio(m)) linha(Utf8Prefix(m, 48));
    }
  }
  // 8-10. Observation, warning and seller.
  {
    auto tx = ConfigurarTransaction();
    auto q = tx.Prepare(
        "SELECT CV.OBSERVACAO, C.AVISO_NA_VENDA, F.NOME_USUAL FROM CABECALHO_VENDA CV LEFT JOIN CLIENTE C ON C.CODIGO "
        "= CV.CLIENTE_COD LEFT JOIN FUNCIONARIO F ON F.CODIGO = CV.FUNCIONARIO_COD WHERE NUMERO_CUPOM = :CUPOM_ID");
    q.SetInt("CUPOM_ID", AAtendimentoId);
    q.Open();
    if (q.Next()) {
      const std::string obs = q.Field(0).AsString(), aviso = q.Field(1).AsString(), vendedor = q.Field(2).AsString();
      if (c.ReadInteger("SAT", "IMPRESSAO_OBSERVACAO", 0) > 0 && !obs.empty()) {
        linha("<negrito>Observação:</negrito>");
        linha(obs);
      }
      if (c.ReadInteger("SAT", "IMPRESSAO_AVISO_CLIENTE", 0) > 0 && !aviso.empty()) {
        linha("<negrito>Aviso venda:</negrito>");
        linha(aviso);
      }
      if (c.ReadInteger("SAT", "Imprimir vendedor", 0) == 1 && !vendedor.empty())
        linha("<negrito>Vendedor:</negrito> " + vendedor);
    }
    q.Close();
    tx.Commit();
  }
  return Trim(texto);
}

// --- The sale document and the closing --------------------------------------

bool TServiceTavolix::ConfirmarRecebimentoVendaSAT(int AAtendimentoId, const std::string& sDocumento,
                                                   bool RecebimentoParcial) {
  FiIdNumeroCupom = AAtendimentoId;
  IniFile& c = ConfigLocais();
  long double fiado = 0;
  try {
    // 1. Settings and client.
    const bool somar_complemento = c.ReadString("ATENDIMENTO", "SOMAR_COMPLEMENTO", "S") == "S";
    const int ean8 = c.ReadInteger("SAT", "EAN8 no cProd", 0);
    const bool cest_ncm = c.ReadInteger("Itens", "Impressao do CEST e do NCM", 0) == 1;
    std::string cliente_nome;
    long double cliente_acumulado = 0;
    int cliente_codigo = 0;
    if (FiClienteId > 0) {
      auto tx = ConfigurarTransaction();
      auto q = tx.Prepare(
          "SELECT CODIGO, NOME_USUAL, CGC, ACUMULADO, CREDITO, BLOQUEIO, AVISO_NA_VENDA FROM CLIENTE WHERE CODIGO = "
          ":CODIGO");
      q.SetInt("CODIGO", FiClienteId);
      q.Open();
      if (q.Next()) {
        cliente_codigo = q.Field("CODIGO").AsInt(0);
        cliente_nome = q.Field("NOME_USUAL").AsString();
        cliente_acumulado = q.Field("ACUMULADO").AsLongDouble(0);
      }
      q.Close();
      tx.Commit();
    }

    // 2-3. The receipt header, and the amount paid.
    SalvarCupom(AAtendimentoId);
    SalvarTotaisCupom(AAtendimentoId);
    if (ArredondarMeioAcima(2, FfTotalCompra) > ArredondarMeioAcima(2, FfFiado + FfRecebido)) {
      FErroSAT = "Erro ao executar a venda. Valor da venda incorreto.";
      return false;
    }

    if (!FSatDevice) FSatDevice = DispositivoSAT(c);
    TSAT& sat = FSatDevice->sat;
    TCFe& cfe = sat.CFe();

    // 4. Consumer.
    cfe.Limpar();
    {
      std::string nome, cpf, logradouro, numero, complemento, bairro, municipio, uf;
      auto tx = ConfigurarTransaction();
      auto q = tx.Prepare(
          "select tbl_atendimento_id, nome, cpf_cnpj, logradouro, logradouro_numero, logradouro_complemento, bairro, "
          "municipio_nome, uf_sigla, cep from tbl_atendimento_ident where tbl_atendimento_id = :tbl_atendimento_id");
      q.SetInt("tbl_atendimento_id", AAtendimentoId);
      q.Open();
      if (q.Next()) {
        nome = q.Field("NOME").AsString();
        cpf = q.Field("CPF_CNPJ").AsString();
        logradouro = q.Field("LOGRADOURO").AsString();
        numero = q.Field("LOGRADOURO_NUMERO").AsString();
        complemento = q.Field("LOGRADOURO_COMPLEMENTO").AsString();
        bairro = q.Field("BAIRRO").AsString();
        municipio = q.Field("MUNICIPIO_NOME").AsString();
        uf = q.Field("UF_SIGLA").AsString();
      }
      q.Close();
      tx.Commit();
      cfe.Destinatario().SetDocumento(!sDocumento.empty() ? sDocumento : cpf);
      // The stored name goes with the stored document; a consumer identified
      // by name alone (neither document) is named too.
      if (cfe.Destinatario().Documento() == cpf) cfe.Destinatario().SetNome(nome);
      if (!Trim(logradouro).empty()) {
        cfe.Entrega().SetLogradouro(logradouro);
        cfe.Entrega().SetNumero(numero);
        cfe.Entrega().SetComplemento(complemento);
        cfe.Entrega().SetBairro(bairro);
        cfe.Entrega().SetMunicipio(municipio);
        cfe.Entrega().SetUF(uf);
      }
    }

    // 5-6. Receipt lines.
    const std::vector<TLinhaCupomFiscal> linhas = LerLinhasCupomFiscal(*this, AAtendimentoId);
    CarregarTotaisAtendimento(AAtendimentoId);
    const bool icms_pis_cofins = CapturaParametroDoBancoDeDados("ICMS_PIS_COFINS", "VALOR_STRING") == "S";
    auto memo = [&](const char* nome) { return CapturaParametroDoBancoDeDados(nome, "VALOR_MEMO"); };
    const std::string p_ncm = memo("NCM"), p_cfop = memo("CFOP"), p_unidade = memo("PD_UNIDADE"),
                      p_icms_cst = memo("ICMS_CST"), p_icms = memo("ICMS_ALIQUOTA"), p_pis_cst = memo("PIS_CST"),
                      p_pis = memo("PIS_ALIQUOTA"), p_cofins_cst = memo("COFINS_CST"),
                      p_cofins = memo("COFINS_ALIQUOTA");
    for (const TLinhaCupomFiscal& l : linhas) {
      if (!RecebimentoParcial && l.CupomImprimir == 0) continue;
      if (!RecebimentoParcial) {
        const long double preco = Arredondar(3, l.CupomValorUnitario);
        const long double desconto = Arredondar(2, l.CupomDescontoValor);
        TCFeItensItem& it = cfe.Itens().Add();
        const bool gera_gtin = !l.GerarTagGTIN || *l.GerarTagGTIN == 1;
        if (l.GTINTributacao) {
          it.SetGTIN(*l.GTINTributacao);
          it.SetCodigo(CapturarCodigoAdicional(l.CodigoInterno, false, l.CodigoBarra));
        } else if (gera_gtin && CodigoEANValido(l.CodigoBarra)) {
          it.SetGTIN(l.CodigoBarra);
          it.SetCodigo(CapturarCodigoAdicional(l.CodigoInterno, false, l.CodigoBarra));
        } else {
          it.SetCodigo(l.CodigoBarra);
          if (gera_gtin) it.SetGTIN(CapturarCodigoAdicional(l.CodigoInterno, true, l.CodigoBarra));
        }
        if (ean8 == 1) {
          if (!(it.Codigo().size() == 8 && CodigoEANValido(it.Codigo()))) {
            const std::string e = CapturarCodigoEAN8(l.CodigoInterno);
            if (!e.empty()) it.SetCodigo(e);
          }
        } else if (ean8 == 2) {
          const std::string e = CapturarCodigoPrincipal(l.CodigoInterno);
          if (!e.empty()) it.SetCodigo(e);
        }
        std::string nome = !l.Descricao.empty() ? l.Descricao : l.Nome;
        if (cest_ncm) {
          if (l.ClassificacaoFiscal) nome = FormatarNCM(*l.ClassificacaoFiscal) + "#" + nome;
          if (!l.CestProd.empty()) nome = FormatarCEST(l.CestProd) + "#" + nome;
          else if (!l.CestNCM.empty()) nome = FormatarCEST(l.CestNCM) + "#" + nome;
        }
        it.SetNome(RemoverAcentos(nome));
        it.SetTipoProduto(TTipoProduto::tpMercadoria);
        it.SetPreco(Moeda(preco));
        it.SetQuantidade(l.TipoItem == 2 || l.TipoItem == 4 ? l.Quantidade * l.QtdeItemPrincipal : l.Quantidade);
        if (desconto > 0) it.SetDesconto(Moeda(desconto));
        else it.SetAcrescimo(Moeda(-desconto));
        if (!Vazio(l.ANPCodigo)) it.SetCodigoANP(l.ANPCodigo);
        if (!l.CestProd.empty()) it.SetCEST(SomenteNumeros(l.CestProd));
        else if (!l.CestNCM.empty()) it.SetCEST(SomenteNumeros(l.CestNCM));
        it.SetNCM(l.ClassificacaoFiscal && !Vazio(*l.ClassificacaoFiscal) ? *l.ClassificacaoFiscal : p_ncm);
        it.SetNCM(SomenteNumeros(it.NCM()).substr(0, 8));
        it.SetCFOP(!Vazio(l.CFOP) ? l.CFOP : p_cfop);
        it.SetCFOP(SomenteNumeros(it.CFOP()).substr(0, 4));
        const std::string unidade = !Vazio(l.Unidade) ? l.Unidade : !Vazio(l.Embalagem) ? l.Embalagem : p_unidade;
        it.SetUnidade(Utf8Prefix(unidade, 6));
        it.SetValorAproximadoImpostos(
            Moeda(l.ValorIBPT + (somar_complemento ? l.ValorIBPTComplementos : 0)));

        const long double base = l.ValorTotal - l.DescontoValor - l.DescontoValorRateado;
        const std::string icms_cst = !Vazio(l.SituacaoTributaria) ? Trim(l.SituacaoTributaria) : Trim(p_icms_cst);
        const float icms = static_cast<float>(l.IcmsSaida ? *l.IcmsSaida : ParseNumberPtBr(p_icms, 0));
        if (TCFeItensItemICMS::VerificarSeCSTICMSValida(icms_cst)) {
          it.ICMS().ColocarCSTPorCodigo(icms_cst);
          it.ICMS().SetAliquota(icms);
        }
        const long double valor_icms = icms_pis_cofins ? base * icms / 100 : 0;
        const std::string pis_cst = !Vazio(l.PisCst) ? Trim(l.PisCst) : Trim(p_pis_cst);
        const float pis = static_cast<float>(l.Pis ? *l.Pis : ParseNumberPtBr(p_pis, 0));
        if (TCFeItensItemPIS::VerificarSeCSTPISValida(pis_cst)) {
          it.PIS().ColocarCSTPorCodigo(pis_cst);
          it.PIS().SetBaseCalculo(std::max<long double>(0, base - valor_icms));
          it.PIS().SetAliquota(pis);
        }
        const std::string cofins_cst = !Vazio(l.CofinsCst) ? Trim(l.CofinsCst) : Trim(p_cofins_cst);
        const float cofins = static_cast<float>(l.Cofins ? *l.Cofins : ParseNumberPtBr(p_cofins, 0));
        if (TCFeItensItemCOFINS::VerificarSeCSTCOFINSValida(cofins_cst)) {
          it.COFINS().ColocarCSTPorCodigo(cofins_cst);
          it.COFINS().SetBaseCalculo(std::max<long double>(0, base - valor_icms));
          it.COFINS().SetAliquota(cofins);
        }

        // Tax columns of the item rows of this product.
        std::vector<int> linhas_produto;
        {
          auto tx = ConfigurarTransaction();
          auto q = tx.Prepare(
              "SELECT V.CODIGO FROM VENDA V WHERE V.NUMERO_CUPOM = :VENDA_COD AND V.STATUS = 'A' AND V.VALOR_TOTAL > "
              "0 AND V.TBL_PRODUTO_ID = :CODIGO_INTERNO");
          q.SetInt("VENDA_COD", AAtendimentoId).SetInt("CODIGO_INTERNO", l.CodigoInterno);
          q.Open();
          while (q.Next()) linhas_produto.push_back(q.Field(0).AsInt(0));
          q.Close();
          tx.Commit();
        }
        auto r4 = [](float v) { return ArredondarMeioAcima(4, static_cast<long double>(v)); };
        for (int codigo : linhas_produto)
          SalvarAliquotas(codigo, it.NCM(), it.CFOP(), icms_cst, pis_cst, cofins_cst,
                          Vazio(l.ANPCodigo) ? "" : l.ANPCodigo, r4(icms), r4(pis), r4(cofins));
      }
      // Receipt link of the line's rows.
      std::vector<int> rows;
      {
        auto tx = ConfigurarTransaction();
        auto q = tx.Prepare(
            "SELECT CODIGO FROM VENDA WHERE NUMERO_CUPOM = :VENDA_COD AND STATUS = 'A' AND VALOR_TOTAL > 0 AND "
            "UPPER(CODIGO_BARRA) = UPPER(:CODIGO)");
        q.SetInt("VENDA_COD", AAtendimentoId).SetText("CODIGO", l.CodigoBarra);
        q.Open();
        while (q.Next()) rows.push_back(q.Field(0).AsInt(0));
        q.Close();
        tx.Commit();
      }
      for (int codigo : rows)
        ExecutarEmTransacaoPropria("update VENDA set CUPOM_CABECALHO_COD = :CUPOM_CABECALHO_COD where CODIGO = :CODIGO",
                                   [&](db::Statement& q) { q.SetInt("CUPOM_CABECALHO_COD", FiCupomId).SetInt("CODIGO", codigo); });
    }

    if (!RecebimentoParcial) {
      // 7. Subtotal adjustment (a service booked as a product line is already
      // among the items).
      cfe.Totais().SetAcrescimo(Moeda(FfAcrescimo + FfEntrega + (FbServicoComoItem ? 0 : FfServico)));
      cfe.Totais().SetDesconto(Moeda(FfValorDescontoCupom));

      // 8. Payments.
      {
        auto tx = ConfigurarTransaction();
        auto q = tx.Prepare(
            "select VN.VENDA_NUMERARIO_COD, VN.TIPO_RECEBIMENTO_COD, VN.CLIENTE_COD, VN.VALOR_RECEBIDO, "
            "vn.tipo_desconto, VN.TIPO_LANCAMENTO, VN.PARCELAS, TP.DESCRICAO, TP.SINAL, TP.CODIGO_ECF, TP.CODIGO_SAT, "
            "TP.CODIGO_ADM_CARTAO, C.NOME from VENDA_NUMERARIO VN LEFT JOIN TIPOPAGAMENTO TP ON TP.CODIGO = "
            "VN.TIPO_RECEBIMENTO_COD LEFT JOIN CLIENTE C ON C.CODIGO = VN.CLIENTE_COD where VN.VENDA_CABECALHO_COD = "
            ":VENDA_COD ORDER BY VN.VENDA_NUMERARIO_COD");
        q.SetInt("VENDA_COD", AAtendimentoId);
        q.Open();
        while (q.Next()) {
          const std::string sinal = Trim(q.Field("SINAL").AsString());
          const long double valor = q.Field("VALOR_RECEBIDO").AsLongDouble(0);
          if (sinal != "A" && sinal != "B") {
            TCFeMPsMP& mp = cfe.Recebimentos().Add();
            const int codigo = q.Field("CODIGO_SAT").AsInt(10);
            mp.SetCodigoMeioPagamento(codigo >= 0 && codigo <= 10 ? static_cast<TCodigoMP>(codigo)
                                                                  : TCodigoMP::mpOutros);
            mp.SetValor(Moeda(valor));
            const std::string adm = Trim(q.Field("CODIGO_ADM_CARTAO").AsString());
            if (!adm.empty()) mp.SetAdministradora(IntegerOrDefault(adm, 0));
          }
          if (sinal == "D") fiado = ArredondarMeioAcima(2, fiado + valor);
        }
        q.Close();
        tx.Commit();
      }

      // 9. Observation text.
      cfe.InformacaoAdicionais().SetObsContribuinte(
          TextoObservacaoSAT(AAtendimentoId, cliente_codigo, cliente_nome, cliente_acumulado, fiado));

      // 10. The sale XML kept on the order before it leaves.
      const std::string xml = cfe.XML();
      Gravar(*this, "UPDATE CABECALHO_VENDA SET ARQUIVO_DECODE_BASE_64 = :DECODE WHERE NUMERO_CUPOM = :CUPOM",
             [&](db::Statement& q) { q.SetText("DECODE", xml).SetInt("CUPOM", AAtendimentoId); });

      // 11. Sending.
      if (!EmitirCFeSAT(AAtendimentoId)) return false;
    }
  } catch (const ECFe& e) {
    FErroSAT = TextoFalhaEmissao(" do CFe", e.what());
    ReportErrorTo(FReporter, "Erro: TServiceTavolix.ConfirmarRecebimentoVendaSAT: venda " +
                                 std::to_string(AAtendimentoId) + ": " + e.what() + " " + e.Descricao());
    return false;
  } catch (const ESAT& e) {
    FErroSAT = TextoFalhaEmissao(" do SAT", e.what());
    ReportErrorTo(FReporter, "Erro: TServiceTavolix.ConfirmarRecebimentoVendaSAT: venda " +
                                 std::to_string(AAtendimentoId) + ": " + e.what() + " " + e.Descricao());
    return false;
  } catch (const std::exception& e) {
    FErroSAT = TextoFalhaEmissao("", e.what());
    ReportErrorTo(FReporter, "Erro: TServiceTavolix.ConfirmarRecebimentoVendaSAT: venda " +
                                 std::to_string(AAtendimentoId) + ": " + e.what());
    return false;
  }

  // 12. The closing of an emitted sale, with the settlement's own steps.
  try {
    auto pago = [&] { return ArredondarMeioAcima(2, FfTotalCompra) <= ArredondarMeioAcima(2, FfFiado + FfRecebido); };
    // The stock, the change and the closing land together: a closing that
    // fails half way leaves none of them, so the next attempt (which finds
    // the sale already authorised) moves the stock once.
    std::optional<db::AmbientTransaction> juntos;
    if (FADConnection) juntos.emplace(*FADConnection);
    bool movido = false;
    if (!FbEstoqueMovido) {
      TEstoqueDAO estoque(FADConnection, FReporter);
      estoque.ProcessarEstoqueCupom(AAtendimentoId, 0);
      movido = true;
    }
    // The payments are on the receipt before the change is booked, so that
    // the change goes in the type the first payment names.
    if (pago()) AtualizaCabecalhoCupom(AAtendimentoId);
    // Received minus due, whatever its sign: 0 for an exact payment, below 0
    // for what went on credit.
    if (pago()) InserirTroco(AAtendimentoId, FfRecebido);
    if (FfFiado > 0) AtualizarFiado(fiado);
    if (pago()) FecharVenda(AAtendimentoId);
    if (juntos) juntos->Commit();
    if (movido) FbEstoqueMovido = true;
    return true;
  } catch (const std::exception& e) {
    const std::string m = e.what();
    FErroSAT = m.empty() ? "Erro ao finalizar a venda" : "Erro ao finalizar a venda. Mensagem original:" + m;
    ReportErrorTo(FReporter, "Erro: TServiceTavolix.ConfirmarRecebimentoVendaSAT: venda " +
                                 std::to_string(AAtendimentoId) + " autorizada e não fechada: " + m);
    return false;
  }
}

}  // namespace ordalo
