/*
 * Setters of TSATConfiguracoes normalise and check the emitter, PDV, session and version values.
 * The setters of model, environment and deployment data each re-run the homologation emitter rule,
 * so whichever of the three is set last decides the emitter. That rule overwrites CNPJ, IE and IM
 * through the same setters, with their digit filtering and cuts. The two software-house getters
 * pick, by environment and model, which of the three deployment CNPJs goes into the XML and which
 * goes to AssociarAssinatura.
 */
#include "fiscal/sat_configuracoes.hpp"

#include <chrono>
#include <cstdio>

#include "common/text.hpp"
#include "fiscal/cfe_exceptions.hpp"
#include "fiscal/cfe_text.hpp"

namespace ordalo {

void TSATConfiguracoes::SetCNPJEmitente(std::string_view value) {
  // Only digits are kept, so dots, slash and dash are dropped before the length test.
  std::string d = SomenteNumeros(value);
  if (d.size() != 14 && !ValidarCPFCNPJ(d)) throw ESAT("CNPJ inválido.", "CNPJ do emite inválido.");
  cnpj_emitente_ = d;
}

void TSATConfiguracoes::SetIEEmitente(std::string_view value) {
  ie_emitente_ = SomenteNumeros(value).substr(0, 12);
}

void TSATConfiguracoes::SetIMEmitente(std::string_view value) {
  // Digits only, cut to at most 15.
  im_emitente_ = SomenteNumeros(value).substr(0, 15);
}

void TSATConfiguracoes::SetPDV(int value) {
  if (value >= 1000 || value < 0) {
    char buf[32];
    // %.3d pads to at least three digits, so 1000 prints as "1000" and -5 as "-005".
    std::snprintf(buf, sizeof buf, "%.3d", value);
    throw ESAT("Número de PDV inválido.",
               std::string("Foi informado um número de PDV ") + buf +
                   ". Só é permitido uma numeração de 1 até 999 para números de PDV.");
  }
  // The range check above keeps the value within 0..999, so the narrowing cast cannot wrap.
  pdv_ = static_cast<std::uint16_t>(value);
}

void TSATConfiguracoes::SetDriverSAT(TSATDriver value) {
  // Changing the model re-runs the homologation rule, which may overwrite the emitter's CNPJ, IE
  // and IM.
  driver_ = value;
  AplicarEmitenteHomologacao();
}

void TSATConfiguracoes::SetSessaoNumero(int value) {
  // Out-of-range values reset the counter instead of throwing: 1000 and -1 both store 0, while 999
  // stays 999.
  sessao_ = static_cast<std::uint16_t>(value >= 1000 || value < 0 ? 0 : value);
}

void TSATConfiguracoes::SetAmbienteSAT(TAmbienteSAT value) {
  ambiente_ = value;
  AplicarEmitenteHomologacao();
}

void TSATConfiguracoes::SetVersaoXML(int value) {
  // Ordinals 0 to 3 map straight onto the enum; any other, e.g. 4 or -1, stores vxAutomatico.
  versao_configurada_ = value < 0 || value > 3 ? TVersaoXML::vxAutomatico : static_cast<TVersaoXML>(value);
}

TVersaoXML TSATConfiguracoes::VersaoXML() const {
  // Precedence: the explicit configuration, then the version found on line, then the date rule
  // below.
  if (versao_configurada_ != TVersaoXML::vxAutomatico) return versao_configurada_;
  if (versao_online_ != TVersaoXML::vxAutomatico) return versao_online_;
  using namespace std::chrono;
  // The day comes from the system clock floored to whole days, so the version switches at UTC
  // midnight rather than local midnight.
  year_month_day today{floor<days>(system_clock::now())};
  if (today >= year{2017} / 1 / 1) return TVersaoXML::vx008;
  if (today >= year{2016} / 6 / 1) return TVersaoXML::vx007;
  return TVersaoXML::vx006;
}

void TSATConfiguracoes::SetDadosImplantacao(TSATDadosImplantacao dados) {
  implantacao_ = std::move(dados);
  AplicarEmitenteHomologacao();
}

// In homologation the device only accepts its maker's test taxpayer. When the
// installation has not configured that taxpayer the emitter stays as it is
// (the device then names the mismatch) instead of inventing numbers.
void TSATConfiguracoes::AplicarEmitenteHomologacao() {
  // Production leaves the emitter untouched.
  if (ambiente_ != TAmbienteSAT::taHomologacao) return;
  using D = TSATDriver;
  if (driver_ == D::satEmulador) {
    // The emulator gets digit-filled values of the full widths 14, 12 and 15; the 14-digit CNPJ
    // passes SetCNPJEmitente's length test.
    SetCNPJEmitente(std::string(14, '1'));
    SetIEEmitente(std::string(12, '1'));
    SetIMEmitente(std::string(15, '1'));
    return;
  }
  auto it = implantacao_.ContribuintesTeste.find(driver_);
  const TSATContribuinteTeste* teste = it == implantacao_.ContribuintesTeste.end() ? nullptr : &it->second;
  switch (driver_) {
    case D::satDIMEP: case D::satUrano: case D::satELGIN: case D::satBematech:
      // These models take the configured test CNPJ with fixed IE and IM; a missing entry or empty
      // CNPJ leaves the emitter as it was.
      if (!teste || teste->CNPJ.empty()) return;
      SetCNPJEmitente(teste->CNPJ);
      SetIEEmitente(std::string(12, '1'));
      SetIMEmitente("123123");
      return;
    case D::satSweda: case D::satTANCA: case D::satControliD:
    case D::satGERTEC: case D::satKryptus: case D::satNitere:
      // These models also take the configured test IE, which SetIEEmitente cuts to 12 digits.
      if (!teste || teste->CNPJ.empty()) return;
      SetCNPJEmitente(teste->CNPJ);
      SetIEEmitente(teste->IE);
      SetIMEmitente("123123");
      return;
    // The remaining models, satNenhum, satSATRemoto and satDaruma, keep the emitter.
    default:
      return;
  }
}

std::string TSATConfiguracoes::CNPJSoftwareHouseXML() const {
  if (ambiente_ == TAmbienteSAT::taHomologacao) {
    // In homologation Sweda uses the first test CNPJ and TANCA, ELGIN and ControliD the second;
    // every other model, and production, uses the production CNPJ.
    if (driver_ == TSATDriver::satSweda) return implantacao_.CNPJSoftwareHouseHomologacao1;
    if (driver_ == TSATDriver::satTANCA || driver_ == TSATDriver::satELGIN ||
        driver_ == TSATDriver::satControliD)
      return implantacao_.CNPJSoftwareHouseHomologacao2;
  }
  return implantacao_.CNPJSoftwareHouse;
}

std::string TSATConfiguracoes::CNPJSoftwareHouseAssinatura() const {
  if (ambiente_ == TAmbienteSAT::taHomologacao) {
    using D = TSATDriver;
    // Unlike the XML value, DIMEP, Urano, Bematech, GERTEC, Kryptus and Nitere also get the second
    // test CNPJ here.
    switch (driver_) {
      case D::satSweda:
        return implantacao_.CNPJSoftwareHouseHomologacao1;
      case D::satDIMEP: case D::satUrano: case D::satELGIN: case D::satTANCA:
      case D::satBematech: case D::satGERTEC: case D::satKryptus: case D::satNitere:
      case D::satControliD:
        return implantacao_.CNPJSoftwareHouseHomologacao2;
      default:
        break;
    }
  }
  return implantacao_.CNPJSoftwareHouse;
}

}  // namespace ordalo
