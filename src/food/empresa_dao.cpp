#include "food/empresa_dao.hpp"

#include <nlohmann/json.hpp>

#include "common/ini_file.hpp"
#include "common/program_paths.hpp"
#include "common/text.hpp"
#include "food/row_json.hpp"

namespace ordalo {

std::unique_ptr<TCustomHttpStatus> TEmpresaDAO::GetFirstId() {
  nlohmann::ordered_json empresa;
  {
    auto tx = ConfigurarTransaction();
    auto q = tx.Prepare(
        "SELECT FIRST 1 E.NOME_FANTASIA AS NOMEFANTASIA, E.RAZAO_SOCIAL AS NOME, E.LOGRADOURO, E.NUMERO, "
        "E.BAIRRO, E.CEP, E.CNPJ, E.IE, E.TELEFONE, E.EMAIL, E.MUNICIPIO_IBGE AS MUNICIPIO_CONTROLE, "
        "E.MUNICIPIO AS MUNICIPIO_NOME, E.UF_IBGE AS UF_CONTROLE, E.UF AS UF_SIGLA FROM EMPRESA E");
    q.Open();
    if (!q.Next()) return std::make_unique<THttpStatus404>();
    empresa = RowToJson(q);
    q.Close();
    tx.Commit();
  }

  const IniFile& config = ConfigLocais();
  // The logo path is the shop's own setting; a relative one lives in the
  // program folder, and a missing or unreadable file only leaves the image out.
  const std::string logo = config.ReadString("CONEXAO", "CAMINHO_LOGO", "");
  empresa["IMAGE"] = logo.empty() ? std::string() : ArquivoParaBase64(ResolveProgramPath(logo));
  empresa["LOCAL_ESTOQUE_PADRAO"] = config.ReadString("VENDAS", "LOCAL_ESTOQUE_PADRAO", "0");
  empresa["NFP"] = config.ReadString("VENDAS", "NFP", "0");
  empresa["TABELA_PRECO_PADRAO"] = config.ReadString("PDV_TOUCH", "TABELA_PRECO_PADRAO", "A");
  empresa["COBRAR_SERVICO"] = config.ReadString("ATENDIMENTO", "COBRAR_SERVICO", "N");
  empresa["PERCENTUAL_MESA"] = config.ReadString("ATENDIMENTO", "PERCENTUAL_SERVICO_MESA", "0");
  empresa["PERCENTUAL_COMANDA"] = config.ReadString("COMANDA", "PERCENTUAL_SERVICO", "0");
  empresa["COMANDA_ALFA_NUMERICA"] =
      RemoverAspasEBarras(CapturaParametroDoBancoDeDados("COMANDA_TIPO_NUMERO", "VALOR_INTEIRO"));
  empresa["DESCRITIVO_TAXA_SERVICO"] =
      RemoverAspasEBarras(CapturaParametroDoBancoDeDados("DESCRITIVO_TAXA_SERVICO", "VALOR_MEMO"));
  // The handheld wants a flag, not the setting: only an exact "S" adds.
  empresa["SOMAR_COMPLEMENTOS"] = config.ReadString("ATENDIMENTO", "SOMAR_COMPLEMENTO", "S") == "S" ? "1" : "0";

  return std::make_unique<THttpStatus200>(empresa.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace));
}

}  // namespace ordalo
