#pragma once
// The order as a front end names it in an order request: table or tab, waiter,
// client and device. Filled from the request's JSON by the order operations.
// A plain value, used by one thread at a time.

#include <string>

#include <nlohmann/json_fwd.hpp>

namespace ordalo {

struct TComandaDTO {
  int FMesaId = 0;           // table number
  std::string FComandaId;    // tab number as typed on the tab; letters allowed
  long double FSubtotal = 0;
  std::string FDocumento;    // the client's tax id ("cgc")
  int FFuncionarioId = 0;
  int FVendaId = 0;          // order number ("numeroCupom")
  int FClienteId = 0;
  std::string FDispositivo;  // the device's serial

  // Fills the request from a JSON object with the rules of TVendaItem::SetJson
  // (present and non-empty keys only; integers that do not read give 0).
  // "subTotal" is read with the comma decimal mark as sent, without turning
  // '.' into ',': "12,5" gives 12.5 and "12.5" gives 0. Anything but an object
  // changes nothing.
  void SetJson(const nlohmann::ordered_json& AValue);

  int GetMesaId() const { return FMesaId; }
  void SetMesaId(int v) { FMesaId = v; }
  const std::string& GetComandaId() const { return FComandaId; }
  void SetComandaId(std::string v) { FComandaId = std::move(v); }
  long double GetSubtotal() const { return FSubtotal; }
  void SetSubtotal(long double v) { FSubtotal = v; }
  const std::string& GetDocumento() const { return FDocumento; }
  void SetDocumento(std::string v) { FDocumento = std::move(v); }
  int GetFuncionarioId() const { return FFuncionarioId; }
  void SetFuncionarioId(int v) { FFuncionarioId = v; }
  int GetVendaId() const { return FVendaId; }
  void SetVendaId(int v) { FVendaId = v; }
  int GetClienteId() const { return FClienteId; }
  void SetClienteId(int v) { FClienteId = v; }
  const std::string& GetDispositivo() const { return FDispositivo; }
  void SetDispositivo(std::string v) { FDispositivo = std::move(v); }
};

}  // namespace ordalo
