#pragma once
// Test support for the fiscal closing: the settlement fixture plus the
// company, the fiscal parameters, and the SAT stand-in loaded through the
// helper program as a model-2 library in homologation. The stand-in's control
// file is one for the whole program (its helper process reads the variable
// once and is shared by the device); each test points it at a state file of
// its own, so sessions and CF-e numbers start afresh.

#include <map>

#include "fiscal/cfe_text.hpp"
#include "settlement/settlement_fixture.hpp"

namespace ordalo::testing {

inline const std::filesystem::path& StandInControl() {
  static TempDir dir;
  static const std::filesystem::path p = [] {
    const std::filesystem::path c = dir / "controle.ini";
    setenv("ORDALO_SAT_SIM_CONTROL", c.c_str(), 1);
    return c;
  }();
  return p;
}

class EmissionTest : public SettlementTest {
 protected:
  void SetUp() override {
    SettlementTest::SetUp();
    StandInControl();
    SetDevice({});
    Reconfigure(extra_config_);
    const char* sql[] = {
        "INSERT INTO EMPRESA (EMPRESA_COD, RAZAO_SOCIAL, NOME_FANTASIA, CNPJ, IE, IM, TELEFONE) VALUES (1, "
        "'ORDALO LTDA', 'ORDALO', '22222222000191', '222222222222', '123', '1133334444')",
        "INSERT INTO PARAMETRO (DESCRICAO, TIPO_VALOR, VALOR_MEMO) VALUES ('NCM', 'M', '21069090')",
        "INSERT INTO PARAMETRO (DESCRICAO, TIPO_VALOR, VALOR_MEMO) VALUES ('CFOP', 'M', '5102')",
        "INSERT INTO PARAMETRO (DESCRICAO, TIPO_VALOR, VALOR_MEMO) VALUES ('PD_UNIDADE', 'M', 'UN')",
        "INSERT INTO PARAMETRO (DESCRICAO, TIPO_VALOR, VALOR_MEMO) VALUES ('ICMS_CST', 'M', '0102')",
        "INSERT INTO PARAMETRO (DESCRICAO, TIPO_VALOR, VALOR_MEMO) VALUES ('ICMS_ALIQUOTA', 'M', '0')",
        "INSERT INTO PARAMETRO (DESCRICAO, TIPO_VALOR, VALOR_MEMO) VALUES ('PIS_CST', 'M', '49')",
        "INSERT INTO PARAMETRO (DESCRICAO, TIPO_VALOR, VALOR_MEMO) VALUES ('PIS_ALIQUOTA', 'M', '0')",
        "INSERT INTO PARAMETRO (DESCRICAO, TIPO_VALOR, VALOR_MEMO) VALUES ('COFINS_CST', 'M', '49')",
        "INSERT INTO PARAMETRO (DESCRICAO, TIPO_VALOR, VALOR_MEMO) VALUES ('COFINS_ALIQUOTA', 'M', '0')",
    };
    for (const char* s : sql) Exec(*conn_, s);
  }

  // Config.ini: the settlement's settings, the SAT stand-in, then `extra`
  // (read again by every new service).
  void Reconfigure(const std::string& extra) {
    const std::filesystem::path sim = std::filesystem::path(ORDALO_SIM_DIR) / "sat" / "libordalo_sat_sim.so";
    const std::filesystem::path helper = std::filesystem::path(ORDALO_SERVER_BIN).parent_path() / "ordalo-libhost";
    WriteConfig(std::string(kConfig) + "[SAT]\nTIPO=2\nBIBLIOTECA_DIMEP=" + sim.string() +
                "\nAUXILIAR_BIBLIOTECAS=" + helper.string() +
                "\nTEMPO_LIMITE=2\nATIVACAO=ativa-123\nAMBIENTE=H\nCNPJ_TESTE_DIMEP=11111111111111\n"
                "CNPJ_SOFTWARE_HOUSE=12345678000195\nASSINATURA=SGR-SAT\nVERSAO_XML_SAT=3\nLOG=SATLOG\n" +
                extra);
  }

  // Rewrites the stand-in's control file: the activation code, the test
  // taxpayer and this test's state file, plus `extra` (fault modes).
  void SetDevice(const std::map<std::string, std::string>& extra) {
    std::map<std::string, std::string> all = {{"ATIVACAO", "ativa-123"},
                                              {"CNPJ_EMITENTE", "11111111111111"},
                                              {"IE_EMITENTE", "111111111111"},
                                              {"ESTADO", (dir_ / "sat.estado").string()}};
    for (const auto& [k, v] : extra) all[k] = v;
    std::string text;
    for (const auto& [k, v] : all) text += k + "=" + v + "\n";
    WriteFile(StandInControl(), text);
  }

  std::string SatBody(int order, const json& pagamento) {
    json j = {{"numeroCupom", Str(order)}, {"pessoas", "2"}, {"mesa", "12"}, {"sat", "1"}};
    if (!pagamento.is_null()) j["pagamento"] = pagamento;
    return j.dump();
  }
  static json Cash(const std::string& price) { return json::array({{{"idPay", "1"}, {"price", price}}}); }
  // Closes with "sat" 1 on a service of its own; the answer's "MSG".
  std::string CloseSat(int order, const json& pagamento, db::Connection* conn = nullptr) {
    auto s = Service(conn);
    s->FiPausaTentativaMs = 10;
    auto r = s->FinalizarVenda(SatBody(order, pagamento));
    if (!r) return "<no answer>";
    json d = Details(r);
    return d.contains("MSG") ? d["MSG"].get<std::string>() : d.dump();
  }
  std::string Col(int order, const std::string& col) {
    return Scalar("SELECT " + col + " FROM CABECALHO_VENDA WHERE NUMERO_CUPOM = " + Str(order));
  }
  std::string ReceiptCol(int order, const std::string& col) {
    return Scalar("SELECT C." + col + " FROM CABECALHO_DO_CUPOM C JOIN CABECALHO_VENDA V ON V.CUPOM_CABECALHO_COD = "
                  "C.CUPOM_CABECALHO_COD WHERE V.NUMERO_CUPOM = " + Str(order));
  }
  int Documents(int order) { return Count("SELECT COUNT(*) FROM TBL_DF WHERE TBL_ATENDIMENTO_ID = " + Str(order)); }

  std::string extra_config_;
};

// The 44 digits of a CF-e key have a right mod-11 check digit.
inline bool KeyCheckDigitValid(const std::string& chave) { return ChaveCFeValida(chave); }

}  // namespace ordalo::testing
