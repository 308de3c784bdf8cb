#include <nlohmann/json.hpp>

#include "common/text.hpp"
#include "food/cliente_dao.hpp"
#include "food/empresa_dao.hpp"
#include "food/service_tavolix.hpp"
#include "food/usuario_dao.hpp"
#include "ordalo_version.hpp"

// The requests that do not touch the items of an order: the company profile,
// the handheld log-in with its version gate, and the client search and quick
// registration.

namespace ordalo {

namespace {
// The handheld reads a refused log-in from these two keys alone.
std::string LoginRefusal(const std::string& mensagem) {
  nlohmann::ordered_json recusa = {{"USUARIO_CONTROLE", "0"}, {"MSG", RemoverAspasEBarras(mensagem)}};
  return recusa.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}
}  // namespace

StatusPtr TServiceTavolix::ObterDadosEmpresa() {
  TEmpresaDAO dao(FADConnection, FReporter);
  return dao.GetFirstId();
}

StatusPtr TServiceTavolix::BuscarUsuario(const std::string& AParametrosUsuario) {
  const TUsuario usuario = TUsuarioDAO::TratarParametros(AParametrosUsuario);
  // The apps must run the very version of this server: the gate is an exact
  // comparison, and the database is not read for an outdated app.
  const std::string versao = ORDALO_VERSION;
  if (usuario.Versao != versao) {
    const std::string mensagem =
        "A versão do aplicativo está desatualizada. Por favor atualize o aplicativo para a versão '" + versao +
        "' e tente novamente.";
    auto status = std::make_unique<THttpStatus404>();
    status->SetMensagemErro(mensagem);
    status->SetJsonDetails(LoginRefusal(mensagem));
    return status;
  }
  TUsuarioDAO dao(FADConnection, FReporter);
  StatusPtr status = dao.BuscarUsuario(usuario.Usuario, usuario.Senha);
  if (status->GetStatusCode() != 200) status->SetJsonDetails(LoginRefusal(status->GetMensagemErro()));
  return status;
}

StatusPtr TServiceTavolix::ObterClientes(const std::string& ASQL) {
  TClienteDAO dao(FADConnection, FReporter);
  return dao.GetAll(ASQL);
}

StatusPtr TServiceTavolix::SalvarCliente(const std::string& ASQL) {
  TClienteDAO dao(FADConnection, FReporter);
  return dao.Save(ASQL);
}

}  // namespace ordalo
