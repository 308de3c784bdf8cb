#include "host/server_host.hpp"

#include <algorithm>
#include <cctype>
#include <thread>
#include <mutex>
#include <stdexcept>

#include "common/ini_file.hpp"
#include "common/program_paths.hpp"
#include "common/text.hpp"
#include "data/food_database.hpp"
#include "db/connection_pool.hpp"
#include "food/cabecalho_venda_dao.hpp"
#include "food/group_tree.hpp"
#include "food/service_tavolix.hpp"
#include "host/headless_weight_capture.hpp"
#include "food/listed_codes.hpp"
#include "ordalo_version.hpp"
#include "dispatch/api_tavolix.hpp"
#include "dispatch/item_buffer.hpp"
#include "dispatch/open_order_register.hpp"
#include "dispatch/request_journal.hpp"
#include "http/rest_server.hpp"
#include "dispatch/server_hooks.hpp"
#include "dispatch/sm.hpp"
#include "cloud/cloud_registration.hpp"
#include "db/mariadb.hpp"
#include "workers/cloud_queue_worker.hpp"

#include <nlohmann/json.hpp>

namespace ordalo {

namespace {

// Attachments per database handle: as many requests as the machine can run
// at once against the embedded engine (one per core and one more, for a
// request waiting on the disk's flush), plus the host's own two (the window's
// connection, a worker's), never more requests than request threads. Each
// attachment costs the embedded engine 3 to 4 MB; more of them than the
// processors can serve only queue inside the engine (measured: two per core
// gave no more flows per second than one, for 12 MB more).
std::size_t DefaultDatabaseAttachments() {
  constexpr std::size_t kHostOwn = 2;
  const std::size_t cores = std::max(1u, std::thread::hardware_concurrency());
  return std::min<std::size_t>(http::RestSettings{}.handler_threads, cores + 1) + kHostOwn;
}
constexpr const char* kSuporte = "Contate o suporte para solucionar o problema.";
constexpr std::size_t kDefaultRequestLimit = std::size_t{4} << 20;
// The item buffer's file in the program folder (durable_item_log.hpp).
constexpr const char* kItemBufferFile = "ItensPendentes.dat";
constexpr int kDefaultPendingHours = 12;

std::string ClassName(const std::exception& e) {
  if (dynamic_cast<const db::DbError*>(&e)) return "EIBNativeException";
  return "Exception";
}
}  // namespace

struct ServerHost::Impl {
  EventSink sink;
  std::mutex event_mu;  // one event at a time, in order
  ItemBuffer items;
  OpenOrderRegister open_orders;
  ListedCodes listed_codes;
  GroupTree groups;
  std::shared_ptr<WeightCapture> weight_capture = std::make_shared<HeadlessWeightCapture>();
  std::unique_ptr<RequestJournal> journal;
  std::unique_ptr<ServerHooks> hooks;
  DispatchContext context;
  std::unique_ptr<http::RestServer> server;
  db::ConnectionPool::Lease window_connection;  // the window's own Food connection
  WorkerFactory listing, release, address;
  std::vector<std::unique_ptr<WorkerThread>> workers;
  std::unique_ptr<CloudQueueWorker> queue;  // cloud mode: made at "Iniciar", run at its end
  std::unique_ptr<WorkerThread> queue_thread;
  bool running = false;

  void Emit(const HostEvent& e) {
    std::lock_guard<std::mutex> lock(event_mu);
    if (sink) sink(e);
  }
};

ServerHost::ServerHost(std::filesystem::path program_dir, EventSink sink, bool headless)
    : impl_(std::make_unique<Impl>()), headless_(headless) {
  SetProgramDir(program_dir);
  impl_->sink = std::move(sink);
  logs_.SetSink([this](Memo memo, const std::string& line) {
    HostEvent e;
    e.kind = HostEvent::Kind::LogLine;
    e.memo = memo;
    e.text = line;
    impl_->Emit(e);
  });
  impl_->journal = std::make_unique<RequestJournal>(ProgramDir(), logs_);
  impl_->hooks = std::make_unique<ServerHooks>(*impl_->journal, impl_->open_orders);
  impl_->context.items = &impl_->items;
  impl_->context.hooks = impl_->hooks.get();
  impl_->context.listed_codes = &impl_->listed_codes;
  impl_->context.weight_capture = impl_->weight_capture.get();

  // Window creation: the controls from Rest.ini (port 1 only when set).
  IniFile rest_ini(RestIniPath());
  settings_.cnpj = rest_ini.ReadString("CONEXAO", "CNPJ", "");
  settings_.empresa = rest_ini.ReadString("CONEXAO", "EMPRESA", "");
  settings_.matriz = rest_ini.ReadString("CONEXAO", "MATRIZ", "");
  std::string port1 = rest_ini.ReadString("CONEXAO", "PORTA_1", "");
  if (!port1.empty()) settings_.ports[0] = port1;
  settings_.ports[1] = rest_ini.ReadString("CONEXAO", "PORTA_2", "");
  settings_.ports[2] = rest_ini.ReadString("CONEXAO", "PORTA_3", "");
  settings_.ports[3] = rest_ini.ReadString("CONEXAO", "PORTA_4", "");
  settings_.dns = rest_ini.ReadString("CONEXAO", "DNS", "");
  settings_.ordalo = rest_ini.ReadInteger("CONEXAO", "ORDALO", 0);
  settings_.ambiente = rest_ini.ReadInteger("CONEXAO", "AMBIENTE", 0);
  Status(0, "   Versão");
  Status(1, ORDALO_VERSION);
}

ServerHost::~ServerHost() {
  Sair();
  // The window logs go before the journal, which reports its failures there:
  // its writer ends (and writes what is queued) while they are alive.
  impl_->journal->Stop();
  logs_.SetSink(nullptr);
}

RequestJournal& ServerHost::journal() { return *impl_->journal; }
ItemBuffer& ServerHost::items() { return impl_->items; }

void ServerHost::DropExpiredItems(db::Connection* connection) {
  IniFile config(ConfigIniPath());
  int hours = config.ReadInteger("DESBLOQUEIO", "TEMPO_ITENS_PENDENTES", kDefaultPendingHours);
  if (hours <= 0) hours = kDefaultPendingHours;
  // A pooled connection only when some order has lines waiting.
  db::ConnectionPool::Lease lease;
  auto order_open = [&](int order) {
    try {
      if (!connection) {
        if (!lease) lease = db::ConnectionPool::Shared().Acquire(FoodConnectParams(config));
        connection = lease.get();
      }
      return TCabecalhoVendaDAO(connection).VendaAberta(order);
    } catch (const std::exception&) {
      return true;  // cannot tell now: the next pass looks again
    }
  };
  for (const ItemBuffer::Dropped& d : impl_->items.DropExpired(std::chrono::hours(hours), order_open)) {
    try {
      impl_->journal->ErrorLog("Item pendente descartado na venda " + std::to_string(d.order) + ": " + d.payload);
    } catch (const std::exception&) {
      // The line is gone either way; a log that cannot be written adds nothing.
    }
  }
}

OpenOrderRegister& ServerHost::open_orders() { return impl_->open_orders; }
ListedCodes& ServerHost::listed_codes() { return impl_->listed_codes; }
GroupTree& ServerHost::groups() { return impl_->groups; }

void ServerHost::SetWeightCapture(std::shared_ptr<WeightCapture> capture) {
  if (!capture) capture = std::make_shared<HeadlessWeightCapture>();
  impl_->weight_capture = std::move(capture);
  impl_->context.weight_capture = impl_->weight_capture.get();
}

WeightCapture& ServerHost::weight_capture() { return *impl_->weight_capture; }

void ServerHost::SetWorkers(WorkerFactory listing, WorkerFactory release, WorkerFactory address) {
  impl_->listing = std::move(listing);
  impl_->release = std::move(release);
  impl_->address = std::move(address);
}

bool ServerHost::Running() const { return impl_->running; }

std::vector<int> ServerHost::ActivePorts() const {
  return impl_->server ? impl_->server->ActivePorts() : std::vector<int>{};
}

void ServerHost::Message(const std::string& title, const std::string& text) {
  HostEvent e;
  e.kind = HostEvent::Kind::Message;
  e.title = title;
  e.text = text;
  impl_->Emit(e);
  if (headless_) {
    try {
      impl_->journal->ErrorLog(text);
    } catch (const std::exception&) {
      // The message already went out; a log that cannot be written adds nothing.
    }
  }
}

void ServerHost::Status(int panel, const std::string& text) {
  HostEvent e;
  e.kind = HostEvent::Kind::Status;
  e.panel = panel;
  e.text = text;
  impl_->Emit(e);
}

void ServerHost::ClearJsonFolder() {
  std::filesystem::path dir = ProgramDir() / "Json";
  std::error_code ec;
  for (auto it = std::filesystem::directory_iterator(dir, ec); !ec && it != std::filesystem::directory_iterator();
       it.increment(ec)) {
    std::error_code rm;
    if (it->is_directory(rm)) continue;
    if (!std::filesystem::remove(it->path(), rm) || rm)
      Message("Mensagem", "Arquivo \"" + it->path().string() + "\" não pode ser deletado");
  }
}

bool ServerHost::NormalisePriceTable() {
  IniFile config(ConfigIniPath());
  try {
    std::string tabela = config.ReadString("PDV_TOUCH", "TABELA_PRECO_PADRAO", "A");
    if (!tabela.empty() && tabela[0] >= 'A' && tabela[0] <= 'F') {
      tabela[0] = static_cast<char>('1' + (tabela[0] - 'A'));
      config.WriteString("PDV_TOUCH", "TABELA_PRECO_PADRAO", tabela);
    }
  } catch (const std::exception& e) {
    Message("Erro", "Erro de escrever no arquivo \"" + ConfigIniPath().string() + "\".\n" + kSuporte + "\n\n" +
                        ClassName(e) + " " + e.what());
    return false;
  }
  return true;
}

bool ServerHost::Iniciar() {
  if (impl_->running) return true;
  fatal_ = false;
  logs_.Clear(Memo::Requests);
  IniFile config(ConfigIniPath());
  {
    // Attachments the pool keeps per database handle: by default one per
    // request thread plus the host's own few, so that no request attaches once
    // the pool is warm. "CONEXOES_BANCO" in Rest.ini changes it.
    const int kept = IniFile(RestIniPath()).ReadInteger("CONEXAO", "CONEXOES_BANCO", 0);
    const std::size_t attachments = kept > 0 ? static_cast<std::size_t>(kept) : DefaultDatabaseAttachments();
    db::ConnectionPool::Shared().SetMaxIdle(attachments);
    db::ConnectionPool::Shared().SetMaxOpen(attachments);
  }
  // The window's own connection; the program cannot run without it.
  FoodDatabaseLocation loc = LocateFoodDatabase(config);
  try {
    impl_->window_connection = db::ConnectionPool::Shared().Acquire(FoodConnectParams(config));
  } catch (const std::exception& e) {
    Message("Erro", std::string("Erro de conexão no banco de dados de controle (1).\n") + kSuporte + "\n\n" +
                        ClassName(e) + " " + e.what() + "\n" + loc.path + "\n" + loc.server);
    fatal_ = true;
    return false;
  }

  // The lines buffered before a stop, a crash or a kill are taken back
  // before any request can come in; a buffer that cannot keep its lines on
  // disk must not answer for them, so the service does not start.
  if (!impl_->items.Durable()) {
    ItemBuffer::Recovered r;
    try {
      r = impl_->items.OpenDurable(ProgramDir() / kItemBufferFile);
    } catch (const std::exception& e) {
      Message("Erro", "Erro ao abrir o arquivo de itens pendentes.\n" + std::string(kSuporte) + "\n\n" +
                          ClassName(e) + " " + e.what());
      impl_->window_connection = {};
      return false;
    }
    if (!r.set_aside.empty())
      Message("Erro", "O arquivo de itens pendentes não pôde ser lido e foi guardado como \"" +
                          r.set_aside.string() + "\". " + kSuporte);
    try {
      if (r.cut_bytes > 0)
        impl_->journal->ErrorLog("Arquivo de itens pendentes: fim incompleto descartado (" +
                                 std::to_string(r.cut_bytes) + " bytes).");
      if (r.lines > 0)
        impl_->journal->ErrorLog("Itens pendentes recuperados: " + std::to_string(r.lines) + " item(ns) de " +
                                 std::to_string(r.orders) + " venda(s).");
    } catch (const std::exception&) {
      // A note for support only; the lines are back either way.
    }
  }
  DropExpiredItems(impl_->window_connection.get());
  // Authorised sales whose fiscal documents were not filed (a failure after
  // the device authorised them) are filed again before requests come in.
  try {
    TServiceTavolix fiscal;
    fiscal.FADConnection = impl_->window_connection.get();
    // The service's statements check both handles, as in a request.
    auto latin1 = db::ConnectionPool::Shared().Acquire(FoodLatin1ConnectParams(config));
    fiscal.FIBDatabase = latin1.get();
    fiscal.FReporter = impl_->hooks.get();
    if (const int n = fiscal.ArquivarDocumentosFiscaisPendentes(); n > 0)
      impl_->journal->ErrorLog("Documentos fiscais arquivados novamente: " + std::to_string(n) + " venda(s).");
  } catch (const std::exception& e) {
    try {
      impl_->journal->ErrorLog(std::string("Erro ao arquivar documentos fiscais pendentes: ") + e.what());
    } catch (const std::exception&) {
      // Found again at the next start.
    }
  }

  // Captures refused by the last "Parar" are allowed again (both modes answer operation 4).
  impl_->weight_capture->Resume();
  DispatchContext& context = impl_->context;
  context.json_copy_dir = ResolveProgramPath(config.ReadString("CAMINHOS", "LOG_JSON", "Log/JSON"));
  const int copies = config.ReadInteger("CAMINHOS", "LOG_JSON_LIMITE", 20000);
  context.json_copy_limit = copies > 0 ? static_cast<std::size_t>(copies) : 0;
  IniFile rest_ini(RestIniPath());
  if (settings_.ordalo == 1) {
    // Cloud mode: no listener; the queue of the cloud database brings the requests.
    if (!StartCloudQueue()) {
      impl_->window_connection = {};
      return false;
    }
  } else {
    // Local mode: the listeners.
    http::RestSettings rs;
    rs.root = ProgramDir();
    int limit = rest_ini.ReadInteger("CONEXAO", "TAMANHO_MAXIMO_REQUISICAO", 0);
    rs.header_limit = limit > 0 ? static_cast<std::size_t>(limit) : kDefaultRequestLimit;
    int seconds = rest_ini.ReadInteger("CONEXAO", "TEMPO_LIMITE_REQUISICAO", 0);
    if (seconds > 0) rs.request_timeout = std::chrono::seconds(seconds);
    impl_->server = std::make_unique<http::RestServer>(
        [&context] { return std::make_unique<TSM>(db::ConnectionPool::Shared(), context); }, rs);
    try {
      impl_->server->Start(std::vector<std::string>(settings_.ports.begin(), settings_.ports.end()));
    } catch (const std::exception& e) {
      Message("Erro", e.what());
      impl_->server.reset();
      impl_->window_connection = {};
      return false;
    }
    Status(2, "Ativo");
  }

  // Rest.ini keeps what the window holds.
  try {
    rest_ini.WriteString("CONEXAO", "CNPJ", settings_.cnpj);
    rest_ini.WriteString("CONEXAO", "EMPRESA", settings_.empresa);
    rest_ini.WriteString("CONEXAO", "MATRIZ", settings_.matriz);
    for (int i = 0; i < 4; ++i) rest_ini.WriteString("CONEXAO", "PORTA_" + std::to_string(i + 1), settings_.ports[i]);
    rest_ini.WriteString("CONEXAO", "DNS", settings_.dns);
    rest_ini.WriteInteger("CONEXAO", "ORDALO", settings_.ordalo);
    rest_ini.WriteInteger("CONEXAO", "AMBIENTE", settings_.ambiente);
  } catch (const std::exception& e) {
    Message("Erro", e.what());
  }

  ClearJsonFolder();
  NormalisePriceTable();
  impl_->groups.Rebuild(*impl_->window_connection, impl_->hooks.get());

  if (impl_->listing) impl_->workers.push_back(std::make_unique<WorkerThread>(impl_->listing()));
  try {
    if (config.ReadInteger("DESBLOQUEIO", "TEMPO", 0) <= 1) config.WriteInteger("DESBLOQUEIO", "TEMPO", 1);
  } catch (const std::exception& e) {
    Message("Erro", e.what());
  }
  if (config.ReadInteger("DESBLOQUEIO", "TEMPO", 1) > 0 && impl_->release)
    impl_->workers.push_back(std::make_unique<WorkerThread>(impl_->release()));
  if (!Trim(settings_.dns).empty() && impl_->address)
    impl_->workers.push_back(std::make_unique<WorkerThread>(impl_->address()));
  if (impl_->queue) impl_->queue_thread = std::make_unique<WorkerThread>(std::move(impl_->queue));

  impl_->running = true;
  HostEvent e;
  e.kind = HostEvent::Kind::State;
  e.running = true;
  impl_->Emit(e);
  return true;
}

namespace {

// The record file of one cloud database: its name in safe characters.
std::string QueueRecordName(const std::string& banco) {
  std::string name = "FilaNuvem_";
  for (unsigned char c : banco) name += std::isalnum(c) || c == '_' || c == '-' ? static_cast<char>(c) : '_';
  return name + ".dat";
}

// The queue's own server module, kept between passes and made again when
// Config.ini changes, so that passes see fresh settings.
struct QueueModule {
  std::unique_ptr<TSM> tsm;
  std::filesystem::file_time_type stamp{};
  bool failed = false;  // the last one made could not reach the database
  std::chrono::steady_clock::time_point failed_at{};
};

}  // namespace

bool ServerHost::StartCloudQueue() {
  const cloud::CloudSettings cloud_settings = cloud::CloudSettings::Read(IniFile(ConfigIniPath()));
  const std::string missing = cloud_settings.Missing(settings_.ambiente);
  if (!missing.empty()) {
    Message("Erro", missing);
    return false;
  }
  const cloud::CloudClient client(cloud_settings);
  cloud::LookupResult found = cloud::CapturarConexao(client, settings_.empresa, settings_.matriz, settings_.cnpj,
                                                     settings_.ambiente, ProgramDir().string());
  if (!found.error.empty()) Message("Erro", found.error);
  const cloud::TAcessoDB& dados = found.DadosDB;
  if (dados.UsuarioEmpresa.empty()) {
    Message("Erro", "Empresa não encontrada.");
    return false;
  }
  Status(2, dados.BancoEmpresa);

  db::MariaParams params;
  db::MariaParams::SplitServer(dados.ServidorEmpresa, params.host, params.port);
  params.user = dados.UsuarioEmpresa;
  params.password = dados.SenhaEmpresa;
  params.database = dados.BancoEmpresa;
  auto connect = [params] {
    auto c = std::make_unique<db::MariaConnection>(params);
    c->Open();
    return c;
  };
  std::unique_ptr<db::MariaConnection> connection;
  try {
    connection = connect();
  } catch (const std::exception& e) {
    Message("Erro", e.what());
    Status(2, "");
    return false;
  }

  auto module = std::make_shared<QueueModule>();
  DispatchContext* context = &impl_->context;
  // The module is made again when Config.ini changes. One whose creation
  // could not reach the Food database serves no row: the rows wait for a
  // later pass (a new attempt at most every 5 s, each reporting its error).
  auto prepare = [module, context] {
    std::error_code ec;
    const auto stamp = std::filesystem::last_write_time(ConfigIniPath(), ec);
    if (module->tsm && stamp == module->stamp) return;
    const auto now = std::chrono::steady_clock::now();
    if (!module->tsm && module->failed && stamp == module->stamp && now - module->failed_at < std::chrono::seconds(5))
      throw std::runtime_error(TSM::kDatabaseErrorText);
    module->tsm.reset();
    module->stamp = stamp;
    auto tsm = std::make_unique<TSM>(db::ConnectionPool::Shared(), *context);
    if (!tsm->ReachedDatabase()) {
      module->failed = true;
      module->failed_at = now;
      throw std::runtime_error(TSM::kDatabaseErrorText);
    }
    module->failed = false;
    module->tsm = std::move(tsm);
  };
  auto method = [module](int tipo, const std::string& sql) {
    if (!module->tsm) throw std::runtime_error(TSM::kDatabaseErrorText);
    return module->tsm->updateManipularDB(tipo, sql).dump(-1, ' ', false,
                                                          nlohmann::ordered_json::error_handler_t::replace);
  };
  RequestJournal* journal = impl_->journal.get();
  impl_->queue = std::make_unique<CloudQueueWorker>(
      std::move(connection), connect, method, ProgramDir() / QueueRecordName(dados.BancoEmpresa),
      [journal](const std::string& text) { journal->ErrorLog(text); });
  impl_->queue->prepare = prepare;
  return true;
}

void ServerHost::Parar() {
  if (!impl_->running) return;
  // A request waiting for the scale must not hold up the stop.
  impl_->weight_capture->Abort();
  // The queue ends its current row and leaves the rest for the next start.
  impl_->queue_thread.reset();
  impl_->queue.reset();
  if (impl_->server) impl_->server->EndAllSessions();
  for (auto& w : impl_->workers) w->Stop();
  impl_->workers.clear();
  impl_->groups.Clear();
  if (impl_->server) impl_->server->Stop();
  impl_->server.reset();
  impl_->window_connection = {};
  db::ConnectionPool::Shared().Clear();
  impl_->journal->Flush();  // every request answered so far is on disk
  impl_->running = false;
  Status(2, "");
  Status(3, "");
  HostEvent e;
  e.kind = HostEvent::Kind::State;
  e.running = false;
  impl_->Emit(e);
}

void ServerHost::Sair() { Parar(); }

}  // namespace ordalo
