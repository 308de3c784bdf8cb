#pragma once
// What the device tests share: the built SAT stand-in and helper program, a
// control file for the stand-in's fault modes, and a driver wired to them.

#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>

#include "fiscal/sat.hpp"
#include "support/test_db.hpp"

namespace ordalo::device_test {

inline std::filesystem::path StandIn() {
  return std::filesystem::path(ORDALO_SIM_DIR) / "sat" / "libordalo_sat_sim.so";
}

inline std::filesystem::path Helper() {
  return std::filesystem::path(ORDALO_SERVER_BIN).parent_path() / "ordalo-libhost";
}

// A stand-in device of its own: control and state files in a temporary
// folder, named to the stand-in through the environment (read by each new
// helper process).
class StandInDevice {
 public:
  StandInDevice() {
    setenv("ORDALO_SAT_SIM_CONTROL", control().c_str(), 1);
    Set({});
  }
  std::filesystem::path control() const { return dir_ / "controle.ini"; }
  // Rewrites the control file: the activation code and test emitter, plus `extra`.
  void Set(const std::map<std::string, std::string>& extra) {
    std::map<std::string, std::string> all = {{"ATIVACAO", "ativa-123"},
                                              {"CNPJ_EMITENTE", "11111111111111"},
                                              {"IE_EMITENTE", "111111111111"}};
    for (const auto& [k, v] : extra) all[k] = v;
    std::string text;
    for (const auto& [k, v] : all) text += k + "=" + v + "\n";
    ordalo::testing::WriteFile(control(), text);
  }

 private:
  ordalo::testing::TempDir dir_;
};

// A driver of a library model bound to the stand-in.
inline void Wire(TSAT& sat, std::chrono::milliseconds limit = std::chrono::seconds(3)) {
  TSATBibliotecas b;
  b.Caminhos[TSATDriver::satDIMEP] = StandIn();
  b.Auxiliar = Helper();
  b.TempoLimite = limit;
  sat.SetBibliotecas(b);
  TSATConfiguracoes& c = sat.Configuracoes();
  TSATDadosImplantacao d;
  d.CNPJSoftwareHouse = "12345678000195";
  c.SetDadosImplantacao(d);
  c.SetDriverSAT(TSATDriver::satDIMEP);
  c.SetCodigoAtivacao("ativa-123");
  c.SetCNPJEmitente("11111111111111");
  c.SetIEEmitente("111111111111");
  c.SetAssinatura("SGR-SAT");
  c.SetPDV(2);
  c.SetVersaoXML(TVersaoXML::vx008);
}

// Two items and a card payment; `pay` in ten-thousandths.
inline void FillSale(TCFe& cfe, Currency pay = 300000) {
  cfe.Limpar();
  cfe.Destinatario().SetDocumento("52998224725");
  for (int i = 0; i < 2; ++i) {
    TCFeItensItem& it = cfe.Itens().Add();
    it.SetCodigo("P" + std::to_string(i));
    it.SetNome(i == 0 ? "Açaí & granola" : "Café");
    it.SetCFOP("5102");
    it.SetUnidade("UN");
    it.SetQuantidade(2);
    it.SetPreco(i == 0 ? 105000 : 45000);
    it.ICMS().ColocarCSTPorCodigo("0102");
    it.PIS().ColocarCSTPorCodigo("49");
    it.COFINS().ColocarCSTPorCodigo("49");
  }
  TCFeMPsMP& mp = cfe.Recebimentos().Add();
  mp.SetCodigoMeioPagamento(TCodigoMP::mpCartaoCredito);
  mp.SetValor(pay);
}

}  // namespace ordalo::device_test
