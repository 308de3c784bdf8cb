// The receipt texts of operation 22: the order, its receipt lines and its
// payments are read here and composed by ComporTextoImpressao; printer kind
// 6 prints the text on the server's receipt printer instead.

#include <string>

#include "common/ini_file.hpp"
#include "common/pt_br.hpp"
#include "common/rounding.hpp"
#include "common/text.hpp"
#include "fiscal/cfe_text.hpp"
#include "fiscal/cfe_xml.hpp"
#include "fiscal/sat.hpp"
#include "food/cupom_fiscal_query.hpp"
#include "food/printer_factory.hpp"
#include "food/receipt_text.hpp"
#include "food/service_tavolix.hpp"
#include "ordalo_version.hpp"

namespace ordalo {

namespace {

// The order's receipt lines: products that may be merged on the receipt
// come summed, the others one by one; products with neither flag are off the
// receipt. Lines come in the order they were entered.
std::string LinhasCupomTexto() {
  // Each of the two select lists below appends this shared middle, so the grouped and ungrouped
  // forms give the same column names. It ends in ", " because each form adds its own quantity and
  // value columns after it.
  constexpr const char* kColunas =
      "COALESCE(V.CODIGO_BARRAS_DIGITADO, V.CODIGO_BARRA) AS CODIGO_BARRA, P.NOME, P.EMBALAGEM, V.TIPO_ITEM, "
      "V.CUPOM_IMPRIMIR, V.CUPOM_VALOR_UNITARIO, V.VALOR_UNITARIO, V.PRECO_MANUAL, P.CLASSIFICACAO_FISCAL, "
      "P.CEST AS CEST_PROD, NCM.CEST, ";
  // The first text sums quantity and values and takes the smallest V.CODIGO as ORDEM, so a merged
  // line sits where its first entry was. The second text lists the grouping columns. The third
  // reads each sale line with its own V.CODIGO as ORDEM.
  return LinhasCupomSql(
      std::string("MIN(V.CODIGO) AS ORDEM, ") + kColunas +
          "SUM(V.QUANTIDADE) AS QUANTIDADE, SUM(V.QTDE_ITEM_PRINCIPAL) AS QTDE_ITEM_PRINCIPAL, "
          "SUM(V.CUPOM_VALOR_TOTAL) AS CUPOM_VALOR_TOTAL, SUM(V.CUPOM_DESCONTO_VALOR) AS CUPOM_DESCONTO_VALOR",
      "COALESCE(V.DESCRICAO, V.COMPLEMENTO_DESCRICAO), V.CODIGO_BARRAS_DIGITADO, V.CODIGO_BARRA, V.CUPOM_IMPRIMIR, "
      "V.CUPOM_VALOR_UNITARIO, V.UNIDADE, V.DESCONTO_VALOR, V.COMPLEMENTO_COD, V.VALOR_UNITARIO, V.TIPO_ITEM, "
      "V.PRECO_MANUAL, P.CODIGO_INTERNO, P.NOME, P.EMBALAGEM, P.CLASSIFICACAO_FISCAL, P.CEST, NCM.CEST",
      std::string("V.CODIGO AS ORDEM, ") + kColunas +
          "V.QUANTIDADE, V.QTDE_ITEM_PRINCIPAL, V.CUPOM_VALOR_TOTAL, V.CUPOM_DESCONTO_VALOR",
      "1");
}

// The LEFT JOINs keep a payment whose payment type or client row is missing; its description, sign
// and codes then come back null. Rows whose TIPO is 'T' are left out, and the rest follow
// VENDA_NUMERARIO_COD.
constexpr const char* kPagamentos =
    "select VN.VENDA_NUMERARIO_COD, VN.TIPO_RECEBIMENTO_COD, VN.CLIENTE_COD, VN.VALOR_RECEBIDO, vn.tipo_desconto, "
    "VN.TIPO_LANCAMENTO, VN.PARCELAS, TP.DESCRICAO, TP.SINAL, TP.CODIGO_ECF, TP.CODIGO_SAT, TP.CODIGO_ADM_CARTAO, "
    "C.NOME from VENDA_NUMERARIO VN LEFT JOIN TIPOPAGAMENTO TP ON TP.CODIGO = VN.TIPO_RECEBIMENTO_COD LEFT JOIN "
    "CLIENTE C ON C.CODIGO = VN.CLIENTE_COD where VN.VENDA_CABECALHO_COD = :VENDA_COD and VN.TIPO <> 'T' ORDER BY "
    "VN.VENDA_NUMERARIO_COD";

}  // namespace

// Reads the order, its lines, payments and optional names into one ReceiptInput, then composes it.
// sRodape and sQrcode are set from the composed output. Printer kind 6 yields an empty return.
std::string TServiceTavolix::CapturarImpressaoTexto(int AAtendimentoId, int NColunas, int NSat, int NImpressora,
                                                    std::string& sRodape, std::string& sQrcode) {
  PrepararImpressao(false);
  const IniFile& config = ConfigLocais();

  ReceiptInput in;
  in.colunas = NColunas;
  in.fiscal = NSat == 1;
  in.impressora = NImpressora;
  // Each header flag is on only when the key reads exactly "S"; a missing key reads "" and leaves
  // it off.
  in.dados_empresa = config.ReadString("IMPRESSAO.PRE_FECHAMENTO_MESA", "DADOS_EMPRESA_CABECALHO", "") == "S";
  in.cnpj_empresa = config.ReadString("IMPRESSAO.PRE_FECHAMENTO_MESA", "CNPJ_EMPRESA_CABECALHO", "") == "S";
  in.nome_fantasia = FsNomeFantasiaEmp;
  in.endereco = FsEnderecoEmp;
  in.bairro = FsBairroEmp;
  in.cidade = FsCidadeEmp;
  in.estado = FsEstadoEmp;
  in.cep = FsCepEmp;
  in.cnpj = FsCNPJEmp;
  in.telefone = FsTelefone1Emp;
  // When FRelogio is set it supplies the printed moment in place of the system clock.
  in.agora = ToLocalDateTime(FRelogio ? FRelogio() : std::chrono::system_clock::now());
  in.versao = ORDALO_VERSION;

  int cliente = 0, funcionario = 0;
  std::string xml;
  {
    auto tx = ConfigurarTransaction();
    // With no matching order every field keeps its default. cliente and funcionario stay 0, which
    // skips both name lookups, and in fiscal mode xml stays empty.
    auto q = tx.Prepare("SELECT * FROM CABECALHO_VENDA WHERE NUMERO_CUPOM = :ID");
    q.SetInt("ID", AAtendimentoId);
    q.Open();
    if (q.Next()) {
      in.numero_cupom = q.Field("NUMERO_CUPOM").AsInt(0);
      in.cgc = q.Field("CGC").AsString();
      cliente = q.Field("CLIENTE_COD").AsInt(0);
      in.endereco_consumidor = q.Field("ENDERECO").AsString();
      funcionario = q.Field("FUNCIONARIO_COD").AsInt(0);
      if (in.fiscal) {
        xml = q.Field("ARQUIVO_DECODE_BASE_64").AsString();
        in.numero_cupom_sat = q.Field("NUMERO_CUPOM_SAT").AsString();
        in.data_emissao = q.Field("DATA_DE_EMISSAO").AsString();
        in.cpf_cnpj = q.Field("CPF_CNPJ_VALUE").AsString();
        in.chave_consulta = q.Field("CHAVE_CONSULTA").AsString();
        in.valor_total_cfe = q.Field("VALOR_TOTAL_CFE").AsString();
        in.assinatura_qrcode = q.Field("ASSINATURA_QRCODE").AsString();
      }
    }
    q.Close();

    // The consumer name is looked up only for a non-fiscal receipt and only when the order names a
    // client.
    if (!in.fiscal && cliente != 0) {
      auto c = tx.Prepare("SELECT NOME FROM CLIENTE WHERE CODIGO = :CODIGO");
      c.SetInt("CODIGO", cliente);
      c.Open();
      if (c.Next()) in.consumidor = c.Field("NOME").AsString();
      c.Close();
    }
    // The reads are committed before the CF-e is loaded below, so a failure while loading it
    // throws outside this transaction.
    tx.Commit();
  }
  if (in.fiscal) {
    // The stored CF-e must load as an authorised sale; a broken one is an
    // error of the request, never a receipt printed from half a document.
    TSAT sat;
    sat.CFe().SetXML(xml);
    // homologacao is set only when the trimmed tpAmb element reads exactly "2".
    in.homologacao = Trim(ConteudoElemento(xml, "tpAmb")) == "2";
  }

  const bool ncm_cest = config.ReadInteger("Itens", "Impressao do CEST e do NCM", 0) == 1;
  {
    auto tx = ConfigurarTransaction();
    auto q = tx.Prepare(LinhasCupomTexto());
    q.SetInt("ATENDIMENTO_ID", AAtendimentoId);
    q.Open();
    while (q.Next()) {
      // The manual-price flag is read first because it also lets a line with a zero or negative
      // receipt total through the check two lines down.
      const bool manual = q.Field("PRECO_MANUAL").AsInt(0) == 1;
      if (q.Field("CUPOM_IMPRIMIR").AsInt(0) == 0) continue;
      // Example: CUPOM_VALOR_TOTAL 0 with PRECO_MANUAL 0 is skipped. With PRECO_MANUAL 1 the line
      // prints at VALOR_UNITARIO.
      if (!(q.Field("CUPOM_VALOR_TOTAL").AsLongDouble(0) > 0 || manual)) continue;
      ReceiptItemLine it;
      // Under "TIPO_DESCONTO_ITENS" A the receipt price already has the
      // line's discount taken off, so it is printed as stored: the line then
      // shows what is charged and the lines add up to the order's total.
      it.preco = manual ? q.Field("VALOR_UNITARIO").AsLongDouble(0) : q.Field("CUPOM_VALOR_UNITARIO").AsLongDouble(0);
      it.desconto = ArredondarMeioAcima(2, q.Field("CUPOM_DESCONTO_VALOR").AsLongDouble(0));
      const int tipo_item = q.Field("TIPO_ITEM").AsInt(0);
      it.quantidade = q.Field("QUANTIDADE").AsLongDouble(0);
      // For item types 2 and 4 the quantity is scaled by the main item's count. Example:
      // QUANTIDADE 2 with QTDE_ITEM_PRINCIPAL 3 prints 6.
      if (tipo_item == 2 || tipo_item == 4) it.quantidade *= q.Field("QTDE_ITEM_PRINCIPAL").AsLongDouble(0);
      std::string nome = q.Field("NOME").AsString();
      // Prefixes stack in front of the name: the NCM goes on first, then the CEST, giving
      // "CEST#NCM#name". The product's own CEST wins over the one from the NCM table.
      if (ncm_cest) {
        if (!q.Field("CLASSIFICACAO_FISCAL").IsNull())
          nome = receipt::FormatarNCM(q.Field("CLASSIFICACAO_FISCAL").AsString()) + "#" + nome;
        const std::string cest_prod = q.Field("CEST_PROD").AsString();
        const std::string cest_ncm = q.Field("CEST").AsString();
        if (!cest_prod.empty()) nome = receipt::FormatarCEST(cest_prod) + "#" + nome;
        else if (!cest_ncm.empty()) nome = receipt::FormatarCEST(cest_ncm) + "#" + nome;
      }
      // Accents are removed from the whole composed text, prefixes included.
      it.nome = RemoverAcentos(nome);
      it.codigo = q.Field("CODIGO_BARRA").AsString();
      it.unidade = q.Field("EMBALAGEM").AsString();
      in.itens.push_back(std::move(it));
    }
    q.Close();

    auto p = tx.Prepare(kPagamentos);
    p.SetInt("VENDA_COD", AAtendimentoId);
    p.Open();
    while (p.Next()) {
      ReceiptPaymentLine pg;
      // The sign is trimmed so that padding from the column does not reach the composed text.
      pg.sinal = Trim(p.Field("SINAL").AsString());
      pg.descricao = p.Field("DESCRICAO").AsString();
      pg.codigo_ecf = p.Field("CODIGO_ECF").AsString();
      pg.codigo_sat = p.Field("CODIGO_SAT").AsInt(0);
      pg.valor = p.Field("VALOR_RECEBIDO").AsLongDouble(0);
      in.pagamentos.push_back(std::move(pg));
    }
    p.Close();
    tx.Commit();
  }

  // The seller is looked up only for a non-fiscal receipt whose order names an employee.
  if (!in.fiscal && funcionario != 0) {
    // The seller's name is optional on the bill: a read error leaves it out.
    try {
      auto tx = ConfigurarTransaction();
      auto f = tx.Prepare("SELECT NOME_USUAL FROM FUNCIONARIO WHERE CODIGO = :CODIGO");
      f.SetInt("CODIGO", funcionario);
      f.Open();
      if (f.Next()) in.vendedor = Trim(f.Field("NOME_USUAL").AsString());
      f.Close();
      tx.Commit();
    } catch (const db::DbError& e) {
      ReportDatabaseError("TServiceTavolix.CapturarImpressaoTexto", e);
    }
  }

  ReceiptOutput out = ComporTextoImpressao(in);
  sRodape = out.rodape;
  sQrcode = out.qrcode;
  // For kind 6 the text is not returned. It goes to the server printer with its line breaks turned
  // into CRLF, and the footer is passed only for a fiscal receipt. With no printer object nothing
  // is printed, and the return is still empty.
  if (NImpressora == 6) {
    if (FFImpressoraSAT)
      ImprimirNaImpressora(*FFImpressoraSAT, ReplaceAll(out.texto, kQuebraLinha, "\r\n"), sQrcode,
                           in.fiscal ? ReplaceAll(sRodape, kQuebraLinha, "\r\n") : std::string());
    return "";
  }
  // Other printer kinds get the text with kQuebraLinha left in place.
  return out.texto;
}

}  // namespace ordalo
