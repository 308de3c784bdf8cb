#pragma once
// The host of the order server: the window's settings and what its start and
// stop buttons do, free of any window toolkit. ordalo-server drives it
// directly; the console drives the very same object.
//
// Threading: creation, Iniciar, Parar and Sair run on one thread (the main
// thread). Events (log lines, status texts, state changes, messages) reach
// the sink from any thread, one at a time and in the order they happened;
// a sink must be quick (print, or post to the window's thread).

#include <array>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "common/worker.hpp"
#include "common/window_logs.hpp"

namespace ordalo {

namespace db {
class Connection;
}
class GroupTree;
class ItemBuffer;
class ListedCodes;
class OpenOrderRegister;
class RequestJournal;
class WeightCapture;

struct HostEvent {
  enum class Kind { LogLine, Status, State, Message };
  Kind kind = Kind::LogLine;
  Memo memo = Memo::Requests;  // LogLine
  int panel = 0;               // Status: 0 to 3
  std::string title;           // Message
  std::string text;            // LogLine, Status, Message
  bool running = false;        // State
};

// The window's controls that live in Rest.ini, section "CONEXAO".
struct WindowSettings {
  std::string cnpj, empresa, matriz, dns;
  std::array<std::string, 4> ports{"211", "", "", ""};
  int ordalo = 0;    // 1 = cloud mode
  int ambiente = 0;  // 0 homologation, 1 production
};

class ServerHost {
 public:
  using EventSink = std::function<void(const HostEvent&)>;

  // Reads Rest.ini. With headless, every message also goes to the error log
  // (there is no window to show it).
  ServerHost(std::filesystem::path program_dir, EventSink sink, bool headless = true);
  ~ServerHost();

  WindowSettings& settings() { return settings_; }
  // The workers started at "Iniciar": listing files, order release and, when
  // a name is set, the address reporter. An empty factory starts nothing.
  void SetWorkers(WorkerFactory listing, WorkerFactory release, WorkerFactory address);

  // "Iniciar". False when the service did not start; the reason was sent as
  // a message. After a database failure Fatal() is true: the program ends.
  bool Iniciar();
  bool Fatal() const { return fatal_; }
  // "Parar": ends every REST session, stops and awaits the workers, frees
  // the listeners.
  void Parar();
  // "Sair": stops everything before the program ends.
  void Sair();
  bool Running() const;

  std::vector<int> ActivePorts() const;
  WindowLogs& logs() { return logs_; }
  RequestJournal& journal();
  // The process-wide structures the host owns and hands down to requests and
  // workers; each is safe to use from any thread (see its header). The item
  // buffer becomes durable at the first "Iniciar", which takes back the lines
  // its file holds before any request can come in.
  ItemBuffer& items();
  // Drops the buffered lines that waited longer than Config.ini
  // "DESBLOQUEIO"/"TEMPO_ITENS_PENDENTES" hours (default 12) or whose order
  // is no longer open, each to the error log with its payload. Runs at
  // "Iniciar" and at every pass of the release worker; any thread. With
  // `connection`, the orders are looked up on it (else on a pooled one).
  void DropExpiredItems(db::Connection* connection = nullptr);
  OpenOrderRegister& open_orders();
  ListedCodes& listed_codes();
  GroupTree& groups();
  // Shows a text in a panel of the status bar (0 to 3); any thread.
  void ShowStatus(int panel, const std::string& text) { Status(panel, text); }
  // Where operation 4 takes its weight: a headless reading with a time limit
  // unless the console sets its capture window (before "Iniciar"). "Parar"
  // aborts captures in progress before it waits for the requests.
  void SetWeightCapture(std::shared_ptr<WeightCapture> capture);
  WeightCapture& weight_capture();

 private:
  // The cloud branch of "Iniciar": look-up, cloud connection, queue worker.
  bool StartCloudQueue();
  void Message(const std::string& title, const std::string& text);
  void Status(int panel, const std::string& text);
  void ClearJsonFolder();
  bool NormalisePriceTable();

  struct Impl;
  std::unique_ptr<Impl> impl_;
  WindowSettings settings_;
  WindowLogs logs_;
  bool headless_;
  bool fatal_ = false;
};

}  // namespace ordalo
