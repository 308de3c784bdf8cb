/*
 * Declares the CF-e document model as a tree of blocks under TCFe, which holds one identification,
 * emitter, consumer, delivery, totals and additional-information block by value, plus owning
 * collections of items and payments. Callers fill the blocks through TCFe's mutable accessors and
 * each block's setters, then call XML(); SetXML and SetXMLCancelamento load a document the other
 * way. CFeXmlReader is a friend of TCFe and of every block class except the collections, and
 * writes their private fields directly. That is how getter-only fields such as totals, the ICMS
 * value and the identification get their values. CFeXmlWriter is a friend of items, totals and
 * additional information only.
 */
#pragma once
// TCFe is the in-memory CF-e SAT document: identification, emitter, consumer,
// delivery, items with their taxes, totals, payments and additional information.
// Every writable field has a setter that normalises the value and refuses a bad
// one with ECFe naming the layout field; the XML writer and reader live in
// cfe_xml.cpp. Texts are UTF-8; money is Currency (ten-thousandths).
//
// Threading: a document and its blocks are used by one thread at a time (the
// request that fills and sends it); nothing here is shared between requests.

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "fiscal/sat_constantes.hpp"

namespace ordalo {

class TSATConfiguracoes;
// Friendship with this reader lets it bypass the setters, so values loaded from XML skip the
// normalisation and refusals the setters apply.
class CFeXmlReader;

// Getters only: outside code cannot change these fields, so they come from a loaded document or
// keep their defaults (empty strings and 0).
class TCFeIdentificacao {
 public:
  const std::string& SerialSAT() const { return serial_sat_; }
  const std::string& NumeroCFe() const { return numero_cfe_; }
  // Date-time as days since 1899-12-30 plus the fraction of the day.
  double Emissao() const { return emissao_; }
  // The Cancelamento fields describe the cancellation document and stay separate from the sale's
  // serial, number and issue time.
  const std::string& CancelamentoSerialSAT() const { return canc_serial_sat_; }
  double CancelamentoEmissao() const { return canc_emissao_; }
  const std::string& CancelamentoNumero() const { return canc_numero_; }
  void Limpar();

 private:
  friend class CFeXmlReader;
  std::string serial_sat_, numero_cfe_;
  double emissao_ = 0;
  std::string canc_serial_sat_;
  double canc_emissao_ = 0;
  std::string canc_numero_;
};

// SetCNPJ is the only setter, so trade name, legal name, address, IE and IM can only be filled by
// the reader.
class TCFeEmitente {
 public:
  const std::string& NomeFantasia() const { return nome_fantasia_; }
  const std::string& RazaoSocial() const { return razao_social_; }
  const std::string& Endereco() const { return endereco_; }
  const std::string& CNPJ() const { return cnpj_; }
  const std::string& IE() const { return ie_; }
  const std::string& IM() const { return im_; }
  void SetCNPJ(std::string_view value);
  // NN.NNN.NNN/NNNN-NN over whatever characters the CNPJ has.
  std::string CNPJFormatado() const;
  void Limpar();

 private:
  friend class CFeXmlReader;
  // Six fields in one declaration; keep the getters above in step when adding one.
  std::string nome_fantasia_, razao_social_, endereco_, cnpj_, ie_, im_;
};

// Consumer block; both fields have setters, so a sale can name the consumer before XML() is built.
class TCFeDest {
 public:
  const std::string& Documento() const { return documento_; }
  const std::string& Nome() const { return nome_; }
  void SetDocumento(std::string_view value);
  void SetNome(std::string_view value);
  std::string DocumentoFormatado() const;
  void Limpar();

 private:
  friend class CFeXmlReader;
  std::string documento_, nome_;
};

// Delivery address; every field has its own setter, and each can refuse a value independently.
class TCFeEntrega {
 public:
  const std::string& Logradouro() const { return logradouro_; }
  const std::string& Numero() const { return numero_; }
  const std::string& Complemento() const { return complemento_; }
  const std::string& Bairro() const { return bairro_; }
  const std::string& Municipio() const { return municipio_; }
  const std::string& UF() const { return uf_; }
  void SetLogradouro(std::string_view value);
  void SetNumero(std::string_view value);
  void SetComplemento(std::string_view value);
  void SetBairro(std::string_view value);
  void SetMunicipio(std::string_view value);
  void SetUF(std::string_view value);
  void Limpar();

 private:
  friend class CFeXmlReader;
  std::string logradouro_, numero_, complemento_, bairro_, municipio_, uf_;
};

// ICMS block of one item. CST has no direct setter: outside the reader it changes only through
// ColocarCSTPorCodigo, and ValorICMS only through the reader.
class TCFeItensItemICMS {
 public:
  TOrigemMercadoria OrigemMercadoria() const { return origem_; }
  TTributacaoICMS CST() const { return cst_; }
  float Aliquota() const { return aliquota_; }
  Currency ValorICMS() const { return valor_icms_; }
  void SetOrigemMercadoria(TOrigemMercadoria value);
  void SetAliquota(float value);
  // Origin digit followed by the CST or CSOSN ("000", "0102").
  static bool VerificarSeCSTICMSValida(std::string_view code);
  // Takes a code of the shape accepted by VerificarSeCSTICMSValida; checking with that function
  // first lets a caller tell a bad code apart from other failures.
  void ColocarCSTPorCodigo(std::string_view code);
  void Limpar();

 private:
  friend class CFeXmlReader;
  TOrigemMercadoria origem_ = TOrigemMercadoria::omNaoInformado;
  TTributacaoICMS cst_ = TTributacaoICMS::trbNaoInformado;
  float aliquota_ = 0;
  Currency valor_icms_ = 0;
};

// ISSQN block of one item. ValorServico and BaseCalculo have no setters, and NaturezaOperacaoISSQN
// changes only through its by-code method.
class TCFeItensItemISSQN {
 public:
  Currency ValorDeducoesISSQN() const { return deducoes_; }
  float Aliquota() const { return aliquota_; }
  int CodigoMunicipioGerador() const { return municipio_; }
  const std::string& CodigoListaServico() const { return lista_servico_; }
  const std::string& CodigoTribServMun() const { return trib_serv_mun_; }
  TNaturezaOperacaoISSQN NaturezaOperacaoISSQN() const { return natureza_; }
  bool IncentivoFiscalISSQN() const { return incentivo_; }
  Currency ValorServico() const { return valor_servico_; }
  // Base of calculation is a float here while the service value is Currency, so the two do not
  // share precision.
  float BaseCalculo() const { return base_calculo_; }

  void SetValorDeducoesISSQN(Currency value);
  void SetAliquota(float value);
  void SetCodigoMunicipioGerador(int value);
  void SetCodigoListaServico(std::string_view value);
  void SetCodigoTribServMun(std::string_view value);
  void SetIncentivoFiscalISSQN(bool value) { incentivo_ = value; }
  static bool VerificarSeCodigoDoServicoValido(std::string_view code);
  static bool VerificarSeNaturezaOperacaoISSQNValida(std::string_view code);
  void ColocarNaturezaOperacaoISSQNPorCodigo(std::string_view code);
  void Limpar();

 private:
  friend class CFeXmlReader;
  Currency deducoes_ = 0;
  float aliquota_ = 0;
  int municipio_ = 0;
  std::string lista_servico_, trib_serv_mun_;
  TNaturezaOperacaoISSQN natureza_ = TNaturezaOperacaoISSQN::nosNaoInformado;
  bool incentivo_ = false;
  Currency valor_servico_ = 0;
  float base_calculo_ = 0;
};

// PIS and COFINS share one shape; the enumerations and the refusal codes differ.
template <typename CST, typename Base, int kFirstCode>
class TCFeContribuicao {
 public:
  // The CST has no setter of its own; outside the reader it changes only through
  // ColocarCSTPorCodigo.
  CST Cst() const { return cst_; }
  Base TipoBaseCalculo() const { return tipo_; }
  long double BaseCalculo() const { return base_; }
  // Stored as the percentage given (1.65), read as a fraction (0.0165).
  long double Aliquota() const { return aliquota_ / 100; }
  bool ST() const { return st_; }
  Base STTipoCalculo() const { return st_tipo_; }
  long double STBaseCalculo() const { return st_base_; }
  // Returned as stored, unlike Aliquota(), which divides by 100; the two rates read back on
  // different scales.
  long double STAliquota() const { return st_aliquota_; }
  // Both values have no setters and come only from the reader.
  Currency Valor() const { return valor_; }
  Currency STValor() const { return st_valor_; }

  void SetTipoBaseCalculo(Base value) { tipo_ = value; }
  void SetBaseCalculo(long double value);
  void SetAliquota(long double value);
  void SetST(bool value) { st_ = value; }
  void SetSTTipoCalculo(Base value) { st_tipo_ = value; }
  void SetSTBaseCalculo(long double value);
  void SetSTAliquota(long double value);
  static bool VerificarSeCSTValida(std::string_view code);
  void ColocarCSTPorCodigo(std::string_view code);
  void Limpar();

 private:
  friend class CFeXmlReader;
  CST cst_{};
  Base tipo_{};
  long double base_ = 0, aliquota_ = 0;
  bool st_ = false;
  Base st_tipo_{};
  long double st_base_ = 0, st_aliquota_ = 0;
  Currency valor_ = 0, st_valor_ = 0;
};

// Adds PIS-named aliases over the shared template; behaviour is the template's.
class TCFeItensItemPIS : public TCFeContribuicao<TPISCST, TPISTipoBaseCalculo, 100432> {
 public:
  static bool VerificarSeCSTPISValida(std::string_view code) { return VerificarSeCSTValida(code); }
  TPISCST CST() const { return Cst(); }
  Currency ValorPIS() const { return Valor(); }
  Currency STValorPIS() const { return STValor(); }
};

// Besides the usual aliases, adds STTipoBaseCalculo names for the ST calculation type, which PIS
// reaches only through the template's STTipoCalculo.
class TCFeItensItemCOFINS
    : public TCFeContribuicao<TCOFINSCST, TCOFINSTipoBaseCalculo, 100452> {
 public:
  static bool VerificarSeCSTCOFINSValida(std::string_view code) { return VerificarSeCSTValida(code); }
  TCOFINSCST CST() const { return Cst(); }
  TCOFINSTipoBaseCalculo STTipoBaseCalculo() const { return STTipoCalculo(); }
  void SetSTTipoBaseCalculo(TCOFINSTipoBaseCalculo v) { SetSTTipoCalculo(v); }
  Currency ValorCOFINS() const { return Valor(); }
  Currency STValorCOFINS() const { return STValor(); }
};

// One sale line. It owns its four tax blocks by value, and the non-const tax accessors return
// references that are filled in place.
class TCFeItensItem {
 public:
  const std::string& Codigo() const { return codigo_; }
  const std::string& GTIN() const { return gtin_; }
  const std::string& Nome() const { return nome_; }
  TTipoProduto TipoProduto() const { return tipo_; }
  const std::string& NCM() const { return ncm_; }
  const std::string& CEST() const { return cest_; }
  const std::string& CFOP() const { return cfop_; }
  const std::string& Unidade() const { return unidade_; }
  long double Quantidade() const { return quantidade_; }
  Currency Preco() const { return preco_; }
  // No setter: XML() writes it on each item, so it is only meaningful after XML() has run.
  TPrecisaoDecimal PrecisaoDecimal() const { return precisao_; }
  Currency ValorTotal() const { return valor_total_; }
  Currency Acrescimo() const { return acrescimo_; }
  Currency Desconto() const { return desconto_; }
  // The two Rateio values have no setters; only the friend reader and writer assign them.
  Currency AcrescimoRateio() const { return acrescimo_rateio_; }
  Currency DescontoRateio() const { return desconto_rateio_; }
  const std::string& CodigoANP() const { return codigo_anp_; }
  const std::string& InformacoesAdicionais() const { return info_adicionais_; }
  Currency ValorAproximadoImpostos() const { return valor_aprox_; }

  // These references stay valid while the item exists, because the collection keeps each item at a
  // fixed heap address.
  TCFeItensItemICMS& ICMS() { return icms_; }
  TCFeItensItemISSQN& ISSQN() { return issqn_; }
  TCFeItensItemPIS& PIS() { return pis_; }
  TCFeItensItemCOFINS& COFINS() { return cofins_; }
  const TCFeItensItemICMS& ICMS() const { return icms_; }
  const TCFeItensItemISSQN& ISSQN() const { return issqn_; }
  const TCFeItensItemPIS& PIS() const { return pis_; }
  const TCFeItensItemCOFINS& COFINS() const { return cofins_; }

  void SetCodigo(std::string_view value);
  void SetGTIN(std::string_view value);
  void SetNome(std::string_view value);
  void SetTipoProduto(TTipoProduto value) { tipo_ = value; }
  void SetNCM(std::string_view value);
  void SetCEST(std::string_view value);
  void SetCFOP(std::string_view value);
  void SetUnidade(std::string_view value);
  void SetQuantidade(long double value);
  void SetPreco(Currency value);
  void SetValorTotal(Currency value);
  void SetAcrescimo(Currency value);
  void SetDesconto(Currency value);
  void SetCodigoANP(std::string_view value);
  void SetInformacoesAdicionais(std::string_view value);
  void SetValorAproximadoImpostos(Currency value);
  void Limpar();

 private:
  friend class CFeXmlReader;
  friend class CFeXmlWriter;
  std::string codigo_, gtin_, nome_;
  TTipoProduto tipo_ = TTipoProduto::tpMercadoria;
  std::string ncm_, cest_, cfop_, unidade_;
  long double quantidade_ = 0;
  Currency preco_ = 0;
  TPrecisaoDecimal precisao_ = TPrecisaoDecimal::pdArredondar;
  Currency valor_total_ = 0, acrescimo_ = 0, desconto_ = 0;
  Currency acrescimo_rateio_ = 0, desconto_rateio_ = 0;
  std::string codigo_anp_, info_adicionais_;
  Currency valor_aprox_ = 0;
  // Tax blocks live inside the item, so copying an item through SetItem copies its taxes too.
  TCFeItensItemICMS icms_;
  TCFeItensItemISSQN issqn_;
  TCFeItensItemPIS pis_;
  TCFeItensItemCOFINS cofins_;
};

// An ordered, owning collection addressed by zero-based index.
template <typename T>
class TCFeColecao {
 public:
  // Each element gets its own heap allocation, so a reference returned here or by Get stays valid
  // when later Add calls grow the vector; Clear invalidates it.
  T& Add() {
    items_.push_back(std::make_unique<T>());
    return *items_.back();
  }
  int Count() const { return static_cast<int>(items_.size()); }
  // std::vector::at throws std::out_of_range on a bad index. A negative index converts to a huge
  // size_t and throws too, e.g. Get(-1) becomes SIZE_MAX.
  T& Get(int index) { return *items_.at(static_cast<std::size_t>(index)); }
  const T& Get(int index) const { return *items_.at(static_cast<std::size_t>(index)); }
  // Copy-assigns over an existing element; it never appends, so the index must already exist, e.g.
  // Set(Count(), x) throws.
  void Set(int index, const T& item) { Get(index) = item; }
  void Clear() { items_.clear(); }

 private:
  std::vector<std::unique_ptr<T>> items_;
};

// Renames the generic accessors to the item vocabulary; no extra checks.
class TCFeItens : public TCFeColecao<TCFeItensItem> {
 public:
  TCFeItensItem& GetItem(int i) { return Get(i); }
  const TCFeItensItem& GetItem(int i) const { return Get(i); }
  void SetItem(int i, const TCFeItensItem& item) { Set(i, item); }
};

// Totals of the document. Bruto, liquido, troco and the approximate taxes have no setters and are
// written by the friend reader and writer.
class TCFeTotais {
 public:
  Currency ValorTotalBruto() const { return bruto_; }
  Currency ValorTotalLiquido() const { return liquido_; }
  Currency Troco() const { return troco_; }
  Currency ValorAproximadoImpostos() const { return valor_aprox_; }
  // Views of the signed net subtotal adjustment: at most one is non-zero.
  Currency Acrescimo() const { return ajuste_ > 0 ? ajuste_ : 0; }
  Currency Desconto() const { return ajuste_ < 0 ? -ajuste_ : 0; }
  // ajuste_itens_ has no setter; only the friends fill it, and it splits into two views like
  // ajuste_.
  Currency AcrescimoItens() const { return ajuste_itens_ > 0 ? ajuste_itens_ : 0; }
  Currency DescontoItens() const { return ajuste_itens_ < 0 ? -ajuste_itens_ : 0; }
  // Add to / subtract from the net adjustment (nothing is cleared first).
  void SetAcrescimo(Currency value);
  // With the net adjustment at 0, SetAcrescimo(5) then SetDesconto(3) leave it at 2, so
  // Acrescimo() gives 2 and Desconto() gives 0.
  void SetDesconto(Currency value);
  void Limpar();

 private:
  friend class CFeXmlReader;
  friend class CFeXmlWriter;
  // ajuste_ and ajuste_itens_ are signed: positive means surcharge, negative means discount.
  Currency bruto_ = 0, liquido_ = 0, ajuste_ = 0, ajuste_itens_ = 0, troco_ = 0, valor_aprox_ = 0;
};

// One payment. The method code is stored as given, while value and card administrator go through
// setters that can refuse.
class TCFeMPsMP {
 public:
  TCodigoMP CodigoMeioPagamento() const { return codigo_; }
  Currency Valor() const { return valor_; }
  int Administradora() const { return administradora_; }
  void SetCodigoMeioPagamento(TCodigoMP value) { codigo_ = value; }
  void SetValor(Currency value);
  void SetAdministradora(int value);

 private:
  friend class CFeXmlReader;
  TCodigoMP codigo_ = TCodigoMP::mpNaoInformado;
  Currency valor_ = 0;
  int administradora_ = 0;
};

// Payments in the order they were added; index 0 is the first Add.
class TCFeMPs : public TCFeColecao<TCFeMPsMP> {
 public:
  TCFeMPsMP& GetMP(int i) { return Get(i); }
  const TCFeMPsMP& GetMP(int i) const { return Get(i); }
  void SetMP(int i, const TCFeMPsMP& mp) { Set(i, mp); }
};

// Plain record with public fields; it is filled through the collection's Set or through references
// from Add/Get.
struct TCFeObsFiscoItens {
  std::string Codigo;
  std::string Descricao;
};

class TCFeObsFisco : public TCFeColecao<TCFeObsFiscoItens> {
 public:
  TCFeObsFiscoItens& GetObsFiscoItens(int i) { return Get(i); }
  const TCFeObsFiscoItens& GetObsFiscoItens(int i) const { return Get(i); }
  void SetObsFiscoItens(int i, const TCFeObsFiscoItens& o) { Set(i, o); }
};

class TCFeInfAdic {
 public:
  // The text with line feeds back and accents folded.
  std::string ObsContribuinte() const;
  // Stored with line feeds as "_BR_", blanks collapsed, at most 5000 characters.
  void SetObsContribuinte(std::string_view value);
  // Only a const view is exposed, so outside code cannot add entries; only the friend reader and
  // writer change them.
  const TCFeObsFisco& ObsFisco() const { return obs_fisco_; }
  void Limpar();

 private:
  friend class CFeXmlReader;
  friend class CFeXmlWriter;
  // Holds the stored form described above, with line feeds as "_BR_"; ObsContribuinte converts it
  // back on read.
  std::string obs_;
  TCFeObsFisco obs_fisco_;
};

// Root of the document. It owns every block by value and keeps the configuration pointer, which is
// nullptr when built with the default argument.
class TCFe {
 public:
  // `configuracoes`: the owning driver's configuration, the only source of the
  // settings the XML needs; the XML properties refuse to work without it.
  explicit TCFe(TSATConfiguracoes* configuracoes = nullptr);
  ~TCFe();
  // Copying is disabled, so a document must be passed by reference or pointer.
  TCFe(const TCFe&) = delete;
  TCFe& operator=(const TCFe&) = delete;

  const std::string& Chave() const { return chave_; }
  // Unlike the three plain setters below, which store their value as given, this one is defined
  // out of line.
  void SetChave(std::string_view value);
  const std::string& ChaveCancelamento() const { return chave_cancelamento_; }
  void SetChaveCancelamento(std::string_view v) { chave_cancelamento_ = std::string(v); }
  const std::string& QRCodeVenda() const { return qr_venda_; }
  void SetQRCodeVenda(std::string_view v) { qr_venda_ = std::string(v); }
  const std::string& QRCodeCancelamento() const { return qr_cancelamento_; }
  void SetQRCodeCancelamento(std::string_view v) { qr_cancelamento_ = std::string(v); }
  // Plain stored number with no checks; the value is whatever the caller last set, 0 by default.
  int NumeroSessaoConsulta() const { return numero_sessao_consulta_; }
  void SetNumeroSessaoConsulta(int v) { numero_sessao_consulta_ = v; }

  TCFeIdentificacao& Identificacao() { return identificacao_; }
  TCFeEmitente& Emitente() { return emitente_; }
  TCFeDest& Destinatario() { return destinatario_; }
  TCFeEntrega& Entrega() { return entrega_; }
  TCFeItens& Itens() { return itens_; }
  TCFeTotais& Totais() { return totais_; }
  TCFeMPs& Recebimentos() { return recebimentos_; }
  TCFeInfAdic& InformacaoAdicionais() { return inf_adic_; }
  const TCFeIdentificacao& Identificacao() const { return identificacao_; }
  const TCFeEmitente& Emitente() const { return emitente_; }
  const TCFeDest& Destinatario() const { return destinatario_; }
  const TCFeEntrega& Entrega() const { return entrega_; }
  const TCFeItens& Itens() const { return itens_; }
  const TCFeTotais& Totais() const { return totais_; }
  const TCFeMPs& Recebimentos() const { return recebimentos_; }
  const TCFeInfAdic& InformacaoAdicionais() const { return inf_adic_; }

  // Returns the pointer as held, so it can be nullptr.
  TSATConfiguracoes* Configuracoes() const { return configuracoes_; }

  void Limpar();
  int QuantidadeItensServico() const;

  // The sale-data XML for the device (sets each item's PrecisaoDecimal and the
  // total of approximate taxes on the way).
  std::string XML();
  // Loads an authorised sale CF-e; raises ECFe, leaving what was read before.
  void SetXML(std::string_view xml);
  std::string XMLCancelamento() const;
  void SetXMLCancelamento(std::string_view xml);

 private:
  friend class CFeXmlReader;
  // Raw pointer, nullptr unless one was passed to the constructor.
  TSATConfiguracoes* configuracoes_;
  std::string chave_, chave_cancelamento_, qr_venda_, qr_cancelamento_;
  TCFeIdentificacao identificacao_;
  TCFeEmitente emitente_;
  TCFeDest destinatario_;
  TCFeEntrega entrega_;
  TCFeItens itens_;
  TCFeTotais totais_;
  TCFeMPs recebimentos_;
  TCFeInfAdic inf_adic_;
  int numero_sessao_consulta_ = 0;
};

}  // namespace ordalo
