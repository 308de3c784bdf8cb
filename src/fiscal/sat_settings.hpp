#pragma once
// Reads the SAT settings of Config.ini (section "SAT") that the driver needs
// beyond the emitter data: the model ("TIPO"), the library of each model, the
// time limit of a device call, the code page, the simulator's refusal, and the
// deployment values (software-house CNPJs, makers' test taxpayers, the
// layout-version lookup), all of these with empty defaults.
// Pure functions over an IniFile; any thread may call them.

#include <optional>
#include <string>

#include "fiscal/sat.hpp"

namespace ordalo {

class IniFile;

// "TIPO" 0..9 give the ordinals 0..9, 10 satDaruma, 11 satKryptus,
// 12 satControliD; anything else: none (the caller keeps its default).
std::optional<TSATDriver> DriverSATDoTipo(int tipo);

TSATBibliotecas LerBibliotecasSAT(const IniFile& config);
TSATDadosImplantacao LerDadosImplantacaoSAT(const IniFile& config);

struct TSATVersaoOnline {
  std::string Endereco;   // "ENDERECO_VERSAO_XML": base address; empty: no lookup
  std::string UserAgent;  // "USER_AGENT_VERSAO_XML"
};
TSATVersaoOnline LerVersaoOnlineSAT(const IniFile& config);

// The layout version the software house publishes: base + "/parametros" (or
// "/parametros/Dev" in homologation), element "sat" under the root, attribute
// "versao". Run once at start and only when an address is set; any failure
// (no network, time-out, bad document) gives vxAutomatico, so a start offline
// never waits long and falls back to the date rule.
TVersaoXML ConsultarVersaoXMLOnline(const TSATVersaoOnline& online, TAmbienteSAT ambiente,
                                    long timeout_seconds = 10);

// Parses the parameters document; vxAutomatico for anything unexpected.
TVersaoXML VersaoXMLDoDocumento(const std::string& xml);

}  // namespace ordalo
