/*
 * Keeps a process-wide registry of SatDevice objects, keyed by SAT type and library path and
 * guarded by one mutex, so every request naming the same device shares one object. SatDevice
 * methods open their connections and the remote broker on first use and reuse them. Each reopens
 * when the parameters change and pings or reopens a lost connection. Library settings are applied
 * only when they differ from the last ones.
 */
#include "food/sat_component.hpp"

#include <map>
#include <string>

#include "common/ini_file.hpp"
#include "fiscal/sat_settings.hpp"

namespace ordalo {

namespace {

// Function-local statics, built on first call with thread-safe initialisation, so no global
// construction order matters.
std::mutex& RegistroMutex() {
  static std::mutex m;
  return m;
}

// Entries are never removed, so a device lives as long as the process once it is created.
std::map<std::string, std::shared_ptr<SatDevice>>& Dispositivos() {
  static std::map<std::string, std::shared_ptr<SatDevice>> d;
  return d;
}

// Equal only when all five settings match; any difference makes AplicarBibliotecas apply them
// again.
bool Iguais(const TSATBibliotecas& a, const TSATBibliotecas& b) {
  return a.Caminhos == b.Caminhos && a.Auxiliar == b.Auxiliar && a.TempoLimite == b.TempoLimite &&
         a.PaginaCodigo == b.PaginaCodigo && a.SimuladorRecusaVendas == b.SimuladorRecusaVendas;
}

}  // namespace

db::Connection& SatDevice::Registros(const db::ConnectParams& params) {
  // A new connection replaces the old one when there is none or the parameters differ; the old
  // connection is destroyed.
  if (!registros || !(registros->params() == params)) {
    registros = std::make_unique<db::Connection>(params);
  }
  // A connection lost since the last closing (database restarted) is opened
  // again instead of failing every closing that follows.
  if (registros->Connected()) registros->Ping();
  if (!registros->Connected()) registros->Open();
  return *registros;
}

TSATRemoto& SatDevice::Remoto(const db::ConnectParams& params, int terminal_id, TSATRemotoEspera espera) {
  if (!remoto_conexao || !(remoto_conexao->params() == params)) {
    // The broker was built on the old connection, so it is dropped before that connection is
    // replaced.
    remoto.reset();
    remoto_conexao = std::make_unique<db::Connection>(params);
  }
  if (remoto_conexao->Connected()) remoto_conexao->Ping();
  if (!remoto_conexao->Connected()) remoto_conexao->Open();
  if (!remoto) remoto = std::make_unique<TSATRemoto>(*remoto_conexao, terminal_id, espera);
  // A reused broker gets this call's terminal and wait, not the ones it was created with.
  remoto->SetTerminalID(terminal_id);
  remoto->SetEspera(espera);
  return *remoto;
}

void SatDevice::AplicarBibliotecas(const TSATBibliotecas& b) {
  // The first call always applies, even if the settings equal the default-constructed ones.
  if (bibliotecas_aplicadas && Iguais(bibliotecas, b)) return;
  sat.SetBibliotecas(b);
  bibliotecas = b;
  bibliotecas_aplicadas = true;
}

bool SATConfigurado(const IniFile& config) {
  // A type the driver lookup does not know counts as not configured, the same as the simulator.
  auto driver = DriverSATDoTipo(config.ReadInteger("SAT", "TIPO", 0));
  return driver && *driver != TSATDriver::satNenhum;
}

std::shared_ptr<SatDevice> DispositivoSAT(const IniFile& config) {
  const int tipo = config.ReadInteger("SAT", "TIPO", 0);
  // The key is the type alone, or the type plus "|" and the library path when that driver has a
  // configured path, so type 2 with no path gives "2".
  std::string chave = std::to_string(tipo);
  if (auto driver = DriverSATDoTipo(tipo)) {
    const TSATBibliotecas b = LerBibliotecasSAT(config);
    if (auto it = b.Caminhos.find(*driver); it != b.Caminhos.end()) chave += "|" + it->second.string();
  }
  // Only the map lookup is locked; reading the configuration happens before, outside the lock.
  std::lock_guard<std::mutex> lock(RegistroMutex());
  auto& d = Dispositivos()[chave];
  // Created on the first request for its key and shared by every later caller.
  if (!d) d = std::make_shared<SatDevice>();
  return d;
}

}  // namespace ordalo
