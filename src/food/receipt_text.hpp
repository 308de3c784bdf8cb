#pragma once
// The receipt texts a handheld prints on its own printer: the pre-closing
// bill and the fiscal receipt extract, composed line by line from data the
// service has read (ReceiptInput), lines joined by "{<br>}". Composition is
// pure: the same input always gives the same text, so the texts can be
// checked without a database. Any thread may call these functions.

#include <string>
#include <string_view>
#include <vector>

#include "common/pt_br.hpp"
#include "food/text_layout.hpp"

namespace ordalo {

// Line mark of texts exchanged with terminals.
inline constexpr std::string_view kQuebraLinha = "{<br>}";

namespace receipt {

// Text helpers of the receipt texts. Widths and lengths count characters
// (UTF-8 code points); every cut stays inside the text. The alignment and the
// NCM/CEST layouts are the ones the fiscal closing prints too.
using ordalo::AlinharDireita;
using ordalo::FormatarCEST;
using ordalo::FormatarNCM;
std::string CentralizarTexto(std::string_view s, int width);
std::string PreencherCom(std::string_view s, char fill, int width);
std::string FormatarCPFCNPJ(std::string_view s);
std::string FormatarChaveAcesso(std::string_view s);
// The payment-method name of a SAT code 1-10; any other code gives `descricao`.
std::string DescricaoSAT(int codigo_sat, std::string_view descricao);
// "DD/MM/YYYY HH:MM:SS" of a SAT time stamp "yyyymmddhhnnss"; a stamp that
// makes no valid moment prints the zero date, "30/12/1899 00:00:00".
std::string DataSATTexto(std::string_view stamp);

}  // namespace receipt

struct ReceiptItemLine {
  std::string codigo, nome, unidade;  // nome already with its NCM/CEST prefix
  long double preco = 0, quantidade = 0, desconto = 0;
};

struct ReceiptPaymentLine {
  std::string sinal, descricao, codigo_ecf;
  int codigo_sat = 0;  // 0 when not a number
  long double valor = 0;
};

struct ReceiptInput {
  int colunas = 48;
  bool fiscal = false;  // the SAT extract instead of the bill
  int impressora = 0;   // the terminal's printer kind
  // Company header.
  bool dados_empresa = false, cnpj_empresa = false;
  std::string nome_fantasia, endereco, bairro, cidade, estado, cep, cnpj, telefone;
  // Bill title.
  int numero_cupom = 0;
  LocalDateTime agora;
  std::string cgc, consumidor, endereco_consumidor, vendedor;
  std::vector<ReceiptItemLine> itens;
  std::vector<ReceiptPaymentLine> pagamentos;
  std::string versao;  // the program's version
  // Fiscal extract (stored with the authorised CF-e).
  std::string numero_cupom_sat, data_emissao, cpf_cnpj, chave_consulta, valor_total_cfe, assinatura_qrcode;
  bool homologacao = false;
};

struct ReceiptOutput {
  std::string texto, rodape, qrcode;
};

// The bill or the fiscal extract of the input. The QR-code text carries the
// access key's 44 digits (without "CFe"), as the fiscal receipt's QR code does.
ReceiptOutput ComporTextoImpressao(const ReceiptInput& in);

}  // namespace ordalo
