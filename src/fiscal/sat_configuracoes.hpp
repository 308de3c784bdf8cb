#pragma once
// TSATConfiguracoes holds what the SAT driver and the CF-e XML need to know
// about the shop and the device: emitter data, activation code, PDV, session
// counter, model, environment, layout version, and the deployment values (the
// software house's CNPJs and the device makers' homologation taxpayers), which
// come from Config.ini with empty defaults.
//
// Threading: owned by one TSAT and used by the thread that uses that driver.

#include <cstdint>
#include <map>
#include <string>
#include <string_view>

#include "fiscal/sat_constantes.hpp"

namespace ordalo {

// A device maker's test taxpayer for homologation.
struct TSATContribuinteTeste {
  std::string CNPJ;
  std::string IE;
};

// Values each installation sets; none is built in.
struct TSATDadosImplantacao {
  std::string CNPJSoftwareHouse;             // production
  std::string CNPJSoftwareHouseHomologacao1;  // first makers' test value
  std::string CNPJSoftwareHouseHomologacao2;  // second makers' test value
  // The makers' test taxpayers by model (the shared one of Gertec, Kryptus and
  // Nitere is stored under each of the three).
  std::map<TSATDriver, TSATContribuinteTeste> ContribuintesTeste;
};

class TSATConfiguracoes {
 public:
  const std::string& Assinatura() const { return assinatura_; }
  void SetAssinatura(std::string_view v) { assinatura_ = std::string(v); }
  const std::string& CNPJEmitente() const { return cnpj_emitente_; }
  void SetCNPJEmitente(std::string_view value);
  const std::string& IEEmitente() const { return ie_emitente_; }
  void SetIEEmitente(std::string_view value);
  const std::string& IMEmitente() const { return im_emitente_; }
  void SetIMEmitente(std::string_view value);
  const std::string& TelefoneEmitente() const { return telefone_; }
  void SetTelefoneEmitente(std::string_view v) { telefone_ = std::string(v); }
  TSATRegimeTributarioISSQN RegimeTributarioISSQN() const { return regime_; }
  void SetRegimeTributarioISSQN(TSATRegimeTributarioISSQN v) { regime_ = v; }
  bool RateioDescontoServicos() const { return rateio_; }
  void SetRateioDescontoServicos(bool v) { rateio_ = v; }
  // The activation code is a secret: it is only ever handed to the device.
  const std::string& CodigoAtivacao() const { return codigo_ativacao_; }
  void SetCodigoAtivacao(std::string_view v) { codigo_ativacao_ = std::string(v); }
  std::uint16_t PDV() const { return pdv_; }
  void SetPDV(int value);
  TSATDriver DriverSAT() const { return driver_; }
  void SetDriverSAT(TSATDriver value);
  std::uint16_t SessaoNumero() const { return sessao_; }
  // 1000 or more is stored as 0.
  void SetSessaoNumero(int value);
  bool LevantarExcecao() const { return levantar_excecao_; }
  void SetLevantarExcecao(bool v) { levantar_excecao_ = v; }
  TSATModeloCupom ModeloCupom() const { return modelo_cupom_; }
  void SetModeloCupom(TSATModeloCupom v) { modelo_cupom_ = v; }
  TAmbienteSAT AmbienteSAT() const { return ambiente_; }
  void SetAmbienteSAT(TAmbienteSAT value);
  // The effective layout version: the configured one, else the one found on
  // line at start, else the date rule.
  TVersaoXML VersaoXML() const;
  TVersaoXML VersaoXMLConfigurada() const { return versao_configurada_; }
  // Stores the value (above vx008 means automatic). Never goes on line.
  void SetVersaoXML(int value);
  void SetVersaoXML(TVersaoXML value) { SetVersaoXML(Ordinal(value)); }
  // The version the start-up lookup found (vxAutomatico: none).
  void SetVersaoXMLOnline(TVersaoXML value) { versao_online_ = value; }
  bool CancelamentoIdentitidicacao() const { return canc_identificacao_; }
  void SetCancelamentoIdentitidicacao(bool v) { canc_identificacao_ = v; }
  bool EnviarImpostosAprox() const { return impostos_aprox_; }
  void SetEnviarImpostosAprox(bool v) { impostos_aprox_ = v; }
  TCodigoImpressao CodigoPreferencialImp() const { return codigo_imp_; }
  void SetCodigoPreferencialImp(TCodigoImpressao v) { codigo_imp_ = v; }
  bool ImprimirRodapeTessaro() const { return rodape_; }
  void SetImprimirRodapeTessaro(bool v) { rodape_ = v; }
  bool ImprimirTelefoneEmitente() const { return imprimir_telefone_; }
  void SetImprimirTelefoneEmitente(bool v) { imprimir_telefone_ = v; }
  const std::string& ImagemLogo() const { return imagem_logo_; }
  void SetImagemLogo(std::string_view v) { imagem_logo_ = std::string(v); }

  const TSATDadosImplantacao& DadosImplantacao() const { return implantacao_; }
  // Re-applies the homologation emitter rule with the new values.
  void SetDadosImplantacao(TSATDadosImplantacao dados);

  // ide/CNPJ of the XMLs: the production value, or the makers' test value in homologation.
  std::string CNPJSoftwareHouseXML() const;
  // The software house's CNPJ sent to AssociarAssinatura (a wider list of models).
  std::string CNPJSoftwareHouseAssinatura() const;

 private:
  void AplicarEmitenteHomologacao();

  std::string assinatura_, cnpj_emitente_, ie_emitente_, im_emitente_, telefone_;
  TSATRegimeTributarioISSQN regime_ = TSATRegimeTributarioISSQN::rtsMEMunicipal;
  bool rateio_ = false;
  std::string codigo_ativacao_;
  std::uint16_t pdv_ = 0;
  TSATDriver driver_ = TSATDriver::satNenhum;
  std::uint16_t sessao_ = 0;
  bool levantar_excecao_ = false;
  TSATModeloCupom modelo_cupom_ = TSATModeloCupom::mcCompleto;
  TAmbienteSAT ambiente_ = TAmbienteSAT::taProducao;
  TVersaoXML versao_configurada_ = TVersaoXML::vxAutomatico;
  TVersaoXML versao_online_ = TVersaoXML::vxAutomatico;
  bool canc_identificacao_ = true, impostos_aprox_ = true;
  TCodigoImpressao codigo_imp_ = TCodigoImpressao::ciProd;
  bool rodape_ = true, imprimir_telefone_ = false;
  std::string imagem_logo_;
  TSATDadosImplantacao implantacao_;
};

}  // namespace ordalo
