/*
 * Builds and destroys the service with default members, adds the second database handle to the
 * base class's connection check, and zeros every money field of the order being worked on.
 */
#include "food/service_tavolix.hpp"

#include <stdexcept>

namespace ordalo {

TServiceTavolix::TServiceTavolix() = default;
TServiceTavolix::~TServiceTavolix() = default;

void TServiceTavolix::VerificarConexao() {
  TADDAO::VerificarConexao();
  // A missing handle raises before any use; a handle that is set but closed is opened here.
  if (!FIBDatabase)
    throw std::runtime_error(
        "TIBDatabase: Não foi especificado uma conexão ao banco de dados do Tavolix (TIBDatabase).");
  if (!FIBDatabase->Connected()) FIBDatabase->Open();
}

void TServiceTavolix::IniciarVariaveis() {
  FfRecebido = FfValorSubTotalCupom = FfTotalCompra = FfValorTotalCupom = FfAcrescimo = FfDesconto =
      FfValorEntradaConsumivel = FfServico = FfFiado = FfPrecoCusto = FfEntrega = FfValorServico = FfValorItens =
          FfValorEntrega = FfValorDescontoItens = FfValorDescontoCupom = FfNumerariosEntrada = 0;
}

void TServiceTavolix::LimparVariaveis() {}

}  // namespace ordalo
