#include "food/service_tavolix.hpp"

#include <stdexcept>

namespace ordalo {

TServiceTavolix::TServiceTavolix() = default;
TServiceTavolix::~TServiceTavolix() = default;

void TServiceTavolix::VerificarConexao() {
  TADDAO::VerificarConexao();
  if (!FIBDatabase)
    throw std::runtime_error(
        "TIBDatabase: Não foi especificado uma conexão ao banco de dados do Tavolix (TIBDatabase).");
  if (!FIBDatabase->Connected()) FIBDatabase->Open();
}

void TServiceTavolix::_IniciarVariaveis() {
  FfRecebido = FfValorSubTotalCupom = FfTotalCompra = FfValorTotalCupom = FfAcrescimo = FfDesconto =
      FfValorEntradaConsumivel = FfServico = FfFiado = FfPrecoCusto = FfEntrega = FfValorServico = FfValorItens =
          FfValorEntrega = FfValorDescontoItens = FfValorDescontoCupom = FfNumerariosEntrada = 0;
}

void TServiceTavolix::_LimparVariaveis() {}

// Operations not built yet answer nothing, which reaches the front end as an
// empty object. Each area's source file replaces its own.
StatusPtr TServiceTavolix::ObterDadosEmpresa() { return nullptr; }
StatusPtr TServiceTavolix::ObterGrupos() { return nullptr; }
StatusPtr TServiceTavolix::NovoPedido(const std::string&) { return nullptr; }
StatusPtr TServiceTavolix::ObterPesoBalanca() { return nullptr; }
StatusPtr TServiceTavolix::BuscarUsuario(const std::string&) { return nullptr; }
StatusPtr TServiceTavolix::Imprimir(const std::string&) { return nullptr; }
StatusPtr TServiceTavolix::TrocarClienteDoPedido(const std::string&) { return nullptr; }
StatusPtr TServiceTavolix::CancelarVendaItem(const std::string&) { return nullptr; }
StatusPtr TServiceTavolix::ObterSubGrupos(const std::string&) { return nullptr; }
StatusPtr TServiceTavolix::ObterProdutoComplementos(const std::string&) { return nullptr; }
StatusPtr TServiceTavolix::ObterProduto(const std::string&, bool) { return nullptr; }
StatusPtr TServiceTavolix::ObterProdutoComplementosSomenteIds(const std::string&) { return nullptr; }
StatusPtr TServiceTavolix::ObterProdutoGrupoEhSubGrupo(const std::string&) { return nullptr; }
StatusPtr TServiceTavolix::ObterClientes(const std::string&) { return nullptr; }
StatusPtr TServiceTavolix::ObterProdutosFracao(const std::string&) { return nullptr; }
StatusPtr TServiceTavolix::DesbloquearVenda(const std::string&) { return nullptr; }
StatusPtr TServiceTavolix::SalvarCliente(const std::string&) { return nullptr; }
StatusPtr TServiceTavolix::BuscarPedido(const std::string&) { return nullptr; }
StatusPtr TServiceTavolix::BuscarNumerarios(const std::string&) { return nullptr; }
StatusPtr TServiceTavolix::FinalizarVenda(const std::string&) { return nullptr; }
StatusPtr TServiceTavolix::BuscarImpressao(const std::string&) { return nullptr; }
StatusPtr TServiceTavolix::ImprimirTexto(const std::string&) { return nullptr; }
StatusPtr TServiceTavolix::InserirPagamentoAvulso(const std::string&) { return nullptr; }
StatusPtr TServiceTavolix::ExcluirPagamento(const std::string&) { return nullptr; }
StatusPtr TServiceTavolix::VerificarComandaAberta(const std::string&) { return nullptr; }
StatusPtr TServiceTavolix::Devolver_comandas_por_mesa(const std::string&) { return nullptr; }
StatusPtr TServiceTavolix::ObterProdutoPesquisa(const std::string&, bool) { return nullptr; }
StatusPtr TServiceTavolix::InserirOuAtualizarItem(const std::string&, bool) { return nullptr; }

}  // namespace ordalo
