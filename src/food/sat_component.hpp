#pragma once
// The SAT component of the Food service: one TSAT per configured device
// (model and library), created on first use and shared by every request of
// the process, with the lock that serialises the fiscal closings on that
// device and the records module's own database connection.
//
// Threading: DispositivoSAT may be called from any thread. Everything inside a
// SatDevice (the driver, the records connection) is used only by the thread
// that holds its `vez` lock.

#include <memory>
#include <mutex>

#include "db/firebird.hpp"
#include "fiscal/sat.hpp"
#include "fiscal/sat_remoto.hpp"

namespace ordalo {

class IniFile;

struct SatDevice {
  // One fiscal closing at a time on this device: the session counter and the
  // driver's document are shared.
  std::mutex vez;
  TSAT sat;
  // The records module's connection (opened on first use, on the Food database).
  std::unique_ptr<db::Connection> registros;
  // The remote broker of the remote model, on a connection of its own: the
  // request's handles hold one transaction for the whole request, and a
  // request row must be committed before the other terminal can see it.
  std::unique_ptr<db::Connection> remoto_conexao;
  std::unique_ptr<TSATRemoto> remoto;
  // The library settings applied last, so that the helper process is only
  // restarted when they change.
  bool bibliotecas_aplicadas = false;
  TSATBibliotecas bibliotecas;

  // The records connection on `params` (reopened when the database changed).
  db::Connection& Registros(const db::ConnectParams& params);
  // The broker on `params` (the connection reopened when the database
  // changed or was lost), with the terminal and wait given.
  TSATRemoto& Remoto(const db::ConnectParams& params, int terminal_id, TSATRemotoEspera espera);
  // Applies the library settings when they differ from the last ones.
  void AplicarBibliotecas(const TSATBibliotecas& b);
};

// True when "SAT"/"TIPO" names a device model (not 0, the driver's simulator).
bool SATConfigurado(const IniFile& config);

// The device that Config.ini names ("SAT"/"TIPO" and its library path).
std::shared_ptr<SatDevice> DispositivoSAT(const IniFile& config);

}  // namespace ordalo
