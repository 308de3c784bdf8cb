#include "dispatch/api_tavolix.hpp"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <optional>
#include <thread>

#include <nlohmann/json.hpp>

#include "common/bounded_json.hpp"
#include "common/files.hpp"
#include "common/text.hpp"
#include "data/addao.hpp"
#include "db/firebird.hpp"
#include "food/item_line_check.hpp"
#include "food/record_json.hpp"
#include "food/venda_item_dao.hpp"
#include "food/service_tavolix.hpp"
#include "dispatch/buffered_line_writer.hpp"
#include "dispatch/item_buffer.hpp"
#include "dispatch/operations.hpp"
#include "dispatch/terminal_guard.hpp"
#include "dispatch/payload_fields.hpp"
#include "dispatch/request_hooks.hpp"

namespace ordalo {

using json = nlohmann::ordered_json;

GuardVerdict PassThroughHooks::Guard(const std::string& payload, int, db::Connection&) {
  GuardVerdict v;
  v.order = ReadPayloadFields(payload).numeroCupom;
  return v;
}

void PassThroughHooks::ErrorLog(const std::string& text) { std::fprintf(stderr, "%s\n", text.c_str()); }

TAPITavolix::TAPITavolix(db::Connection* AADConnection, db::Connection* AIBDatabase, const DispatchContext& context)
    : FADConnection(AADConnection), FIBDatabase(AIBDatabase), context_(context) {}

TAPITavolix::TAPITavolix(ConnectionSource source, const DispatchContext& context)
    : source_(std::move(source)), context_(context) {}

TAPITavolix::~TAPITavolix() = default;

void TAPITavolix::BindConnections(TServiceTavolix& s, bool reads_only) {
  if (!FADConnection && source_.food) FADConnection = source_.food();
  if (!FIBDatabase && source_.food_latin1) FIBDatabase = source_.food_latin1();
  s.FADConnection = FADConnection;
  s.FIBDatabase = FIBDatabase;
  BeginRequestTransaction(reads_only);
  // The second handle only reads the catalog: its reads share one transaction
  // for the whole request (the flush and the closing included), instead of a
  // transaction per read. No savepoints: nothing is written through it.
  if (FIBDatabase && FIBDatabase != FADConnection && !latin1_tx_)
    latin1_tx_ = std::make_unique<db::AmbientTransaction>(*FIBDatabase);
}

// The statements of a request share one transaction on the Food connection,
// committed once at its end: starting and committing a transaction per
// statement cost more than most statements. Each DAO unit keeps a savepoint
// in it, so a unit that rolls back (the errors operations roll back and do
// not report) undoes its own statements alone and the request goes on. The
// second handle only reads the catalog and keeps its own transactions.
void TAPITavolix::BeginRequestTransaction(bool reads_only) {
  if (request_tx_ || !request_tx_wanted_ || !FADConnection) return;
  request_tx_ = std::make_unique<db::AmbientTransaction>(
      *FADConnection, db::AmbientTransaction::Options{{}, /*unit_savepoints=*/!reads_only, /*read_only=*/reads_only});
}

// Commits what the request did so far; the rest of the request runs with a
// transaction per unit, as the steps that need it expect.
void TAPITavolix::CommitRequestTransaction() {
  request_tx_wanted_ = false;
  CommitSoFar();
}

void TAPITavolix::CommitSoFar() {
  if (request_tx_) {
    std::unique_ptr<db::AmbientTransaction> tx = std::move(request_tx_);
    const bool started = tx->Started();
    try {
      // The keys the flushed lines drew reach the disk before their rows can
      // reach the database (one sync for all of the send's line groups). A
      // send that wrote no group has nothing to make durable.
      if (flush_ && flush_written_ > 0) flush_->MakeDurable();
      tx->Commit();
    } catch (...) {
      EndFlush(false);
      throw;
    }
    if (started && flush_ && flush_after_write_) flush_after_write_();
  }
  EndFlush(true);
  BeginRequestTransaction();
}

void TAPITavolix::EndFlush(bool committed) {
  if (!flush_) return;
  std::unique_ptr<ItemBuffer::Flush> flush = std::move(flush_);
  if (!committed) {
    // The groups' rows are gone with the transaction: the lines stay
    // buffered with their keys, and the order's last main line is read
    // from the database again.
    ForgetOrder(flush_order_);
    return;
  }
  for (std::size_t i = 0; i < flush_written_; ++i) flush->MarkDone(i);
}

namespace {
// Operations that wait on a device or a person (the scale, the server's
// printer, receipt texts that may ask the fiscal device): the claim and what
// came before are committed first, so no lock is held while they wait.
bool WaitsOnDevice(int tipo) { return tipo == 4 || tipo == 22 || tipo == 23; }

// The scale's reading (4) reads only the settings: it takes no database
// connection, so that requests waiting at the scale never hold attachments
// that other handhelds' requests need.
bool UsesDatabase(int tipo) { return tipo != 4; }

// Operation 21 asking for a fiscal receipt ("sat" 1).
bool ClosesFiscally(const std::string& payload) {
  const json j = ReadPayloadJson(payload);
  return j.is_object() && TextToInteger(JsonMemberText(j, "sat")) == 1;
}

KeyedMutex& ClosingCommits() {
  static KeyedMutex m;
  return m;
}

// Operations that book or remove payment lines of an order (the kitchen send
// takes the payments it is given). They keep the order's closing key until
// their commit, so a closing running at the same time either sees their
// payments or has finished before them (and they find the order closed).
bool TouchesPayments(int tipo) { return tipo == 6 || tipo == 24 || tipo == 25; }
}  // namespace

void TAPITavolix::HoldClosingKey(int order) {
  closing_lock_ = std::make_unique<KeyedMutex::Guard>(ClosingCommits().Lock(std::to_string(order)));
}

json ConverterJsonStringToJsonArray(const std::string& details) {
  json value = ParseBoundedJson(ReduceToAscii(details));
  if (value.is_discarded()) return json::array();
  if (value.is_array()) return value;
  return json::array({value});
}

std::string MaskedRequestCopy(int tipo, const std::string& payload) {
  if (tipo != 5) return payload;
  constexpr const char* kMask = "********";
  // A log-in sent as JSON: every member that names a password is masked.
  json j = ParseBoundedJson(payload);
  if (j.is_object()) {
    for (auto& [key, value] : j.items()) {
      const std::string k = AsciiLower(key);
      if (k.find("senha") != std::string::npos || k.find("pass") != std::string::npos) value = kMask;
    }
    return j.dump(-1, ' ', false, json::error_handler_t::replace);
  }
  // user;password;version;a;b;device;order;port. A password holding ";"
  // spreads over more fields: everything between the user and the last six
  // fields is the password. A shorter (older) log-in keeps only the user.
  constexpr size_t kFields = 8;
  auto fields = SplitStrict(payload, ';');
  if (fields.size() < 2) return payload;
  const size_t last_secret = fields.size() >= kFields ? fields.size() - (kFields - 2) : fields.size();
  std::string out = fields[0] + ";" + kMask;
  for (size_t i = last_secret; i < fields.size(); ++i) out += ";" + fields[i];
  return out;
}

std::string DecodePayload(const std::string& received) {
  std::string text = ReplaceAll(received, "!@$", "/");
  // Older handhelds send Latin-1: read such bytes as the letters they mean.
  if (!IsValidUtf8(text)) text = Latin1ToUtf8(text);
  return text;
}

namespace {

// The refusal of a line, in the form front ends already read from operation 3.
StatusPtr LineRefusal(const std::string& message) {
  json j;
  j["MSG_ERRO_SISTEMA"] = message;
  j["MSG_ERRO_TIPO"] = "2";
  auto s = std::make_unique<THttpStatus404>();
  s->SetMensagemErro(message);
  s->SetJsonDetails(j.dump(-1, ' ', false, json::error_handler_t::replace));
  return s;
}

// Runs a closing's turn in the register and ends it however the closing ends,
// so a finished closing never makes later ones wait.
class ClosingTurn {
 public:
  ClosingTurn(RequestHooks& hooks, int order) : hooks_(hooks), order_(order) {}
  ~ClosingTurn() { hooks_.ClosingEnded(order_); }
  ClosingTurn(const ClosingTurn&) = delete;
  ClosingTurn& operator=(const ClosingTurn&) = delete;

 private:
  RequestHooks& hooks_;
  int order_;
};

}  // namespace

void TAPITavolix::Flush(TServiceTavolix& s, int order, bool closing) {
  // The lines stay the flush's (a second flush of the order waits) until the
  // request's commit marks them done; what follows the flush takes no lock
  // of the buffer and waits on no device.
  flush_ = std::make_unique<ItemBuffer::Flush>(context_.items->BeginFlush(order));
  flush_order_ = order;
  flush_written_ = 0;
  flush_after_write_ = KitchenSendWriteHook();
  WriteBufferedLines(s, *flush_, order, closing, flush_written_, flush_after_write_);
  // Without a request transaction each group has committed on its own.
  if (!request_tx_) EndFlush(true);
}

void TAPITavolix::SaveCopy(std::string_view content, std::string_view ext) const {
  BackupCopyFolder::For(context_.json_copy_dir).Save(content, ext, context_.json_copy_limit);
}

json TAPITavolix::updateManipularDBFood(int ATipo, const std::string& ASQL) {
  try {
    json result = RunRequest(ATipo, ASQL);
    CommitRequestTransaction();
    closing_lock_.reset();
    open_lock_.reset();
    latin1_tx_.reset();  // read only: ending it without a commit changes nothing
    return result;
  } catch (...) {
    // What the request's units kept stays, as when each committed on its own;
    // the unit that failed undid itself on the way out (a line group that
    // failed stays buffered, the groups before it are written).
    try {
      CommitRequestTransaction();
    } catch (...) {
    }
    EndFlush(false);
    closing_lock_.reset();
    open_lock_.reset();
    latin1_tx_.reset();
    throw;
  }
}

json TAPITavolix::RunRequest(int ATipo, const std::string& ASQL) {
  // 1. The request as received.
  SaveCopy(MaskedRequestCopy(ATipo, ASQL), ".txt");
  // 2, 3.
  json result = json::object();
  std::unique_ptr<TServiceTavolix> service =
      context_.make_service ? context_.make_service() : std::make_unique<TServiceTavolix>();
  service->FADConnection = FADConnection;
  service->FIBDatabase = FIBDatabase;
  service->FReporter = context_.hooks;
  service->FListedCodes = context_.listed_codes;
  service->FWeightCapture = context_.weight_capture;
  service->IniciarVariaveis();
  // 4.
  const std::string sql = DecodePayload(ASQL);
  RequestHooks& hooks = *context_.hooks;
  // 5, 6, 7.
  hooks.Journal(ATipo, sql);
  hooks.UpdateRegister(0, ATipo, sql);
  if (ATipo == 99) hooks.PosLog(sql);
  // 8. The guard reads the database only for a payload that names an order
  // or a line: only then does it need the session's connection. Otherwise it gets one
  // that is never opened.
  const Operation* op = FindOperation(ATipo, context_.operations);
  std::optional<db::Connection> unopened;
  db::Connection* guard_connection = FADConnection;
  // A buffered line only reads the database (the guard's look at its order;
  // a claim it needs is written apart): it reads in the connection's
  // read-only transaction and starts none of its own.
  const bool reads_only = op && op->kind == OperationKind::BufferLine;
  // The register counts a closing since step 6; one that will not run (its
  // connection failed, the guard refused it or could not judge it) must not
  // make other closings wait.
  const bool closing = op && op->kind == OperationKind::FlushThenClose;
  auto closing_will_not_run = [&] {
    if (closing) hooks.ClosingEnded(ReadPayloadFields(sql).numeroCupom);
  };
  if (!guard_connection && GuardReadsDatabase(sql, ATipo)) {
    try {
      BindConnections(*service, reads_only);
    } catch (...) {
      closing_will_not_run();
      throw;
    }
    guard_connection = FADConnection;
  }
  if (!guard_connection) guard_connection = &unopened.emplace(db::ConnectParams{});
  if (guard_connection == FADConnection) BeginRequestTransaction(reads_only);
  GuardVerdict verdict = [&] {
    try {
      return hooks.Guard(sql, ATipo, *guard_connection);
    } catch (...) {
      closing_will_not_run();
      throw;
    }
  }();
  const int order = verdict.order;
  StatusPtr status;
  // 9.
  if (!verdict.pass) {
    closing_will_not_run();
    status = std::move(verdict.refusal);
  } else if (op && !op->built) {
    // Nothing of an operation this version lacks may run, not even a flush.
    if (op->kind == OperationKind::FlushThenClose) hooks.ClosingEnded(order);
    status = NotAvailableAnswer();
  } else if (op) {
    TServiceTavolix& s = *service;
    switch (op->kind) {
      case OperationKind::Call:
        if (WaitsOnDevice(ATipo)) CommitRequestTransaction();
        if (TouchesPayments(ATipo) && order > 0) HoldClosingKey(order);
        if (UsesDatabase(ATipo)) BindConnections(s);
        status = op->run(s, sql);
        break;
      case OperationKind::NewOrder:
        BindConnections(s);
        s.FManterVez = true;
        status = op->run(s, sql);
        open_lock_ = std::move(s.FVezAteConfirmar);
        hooks.UpdateRegister(s.FiIdNumeroCupom, 1, sql);
        break;
      case OperationKind::BufferLine:
        // A line is checked before it is accepted: the front end is never told
        // {} for a line the kitchen send would refuse.
        if (auto refusal = CheckIncomingLine(sql)) {
          hooks.ErrorLog("Item recusado na venda " + std::to_string(order) + ": " + *refusal);
          status = LineRefusal(*refusal);
        } else {
          context_.items->Append(order, sql);
          status = std::make_unique<THttpStatus200>("");
        }
        break;
      case OperationKind::FlushThenPrint:
        // The kitchen send only writes lines and flags for the printing
        // station: all of it is the request's one transaction, each line
        // group a savepoint in it.
        if (TouchesPayments(ATipo) && order > 0) HoldClosingKey(order);
        BindConnections(s);
        Flush(s, order, false);
        status = op->run(s, sql);
        break;
      case OperationKind::FlushThenClose: {
        ClosingTurn turn(hooks, order);
        // Held until the commit: a second closing of the order must find it
        // finished, not the state before this one's uncommitted work.
        HoldClosingKey(order);
        BindConnections(s);
        Flush(s, order, true);
        const int wait_ms = hooks.WaitingTurnMs();
        const bool fiscal = ClosesFiscally(sql);
        // Committed on purpose before the waiting turn (no row stays locked
        // while it sleeps) and before a fiscal closing, which talks to the
        // fiscal device and commits each of its steps itself.
        if (wait_ms > 0 || fiscal) CommitSoFar();
        if (fiscal) CommitRequestTransaction();
        if (wait_ms > 0) std::this_thread::sleep_for(std::chrono::milliseconds(wait_ms));
        status = op->run(s, sql);
        break;
      }
      case OperationKind::PosLog:
        break;
    }
  }
  // 10.
  if (status && !status->GetJsonDetails().empty())
    result["dados"] = ConverterJsonStringToJsonArray(status->GetJsonDetails());
  // 11, 12.
  service->LimparVariaveis();
  SaveCopy(result.dump(), ".json");
  return result;
}

}  // namespace ordalo
