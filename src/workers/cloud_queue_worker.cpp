/*
 * Drains the cloud request queue one pass at a time. Run repeats Pass with a pause after each
 * pass. Pass opens the answer record and the connection when needed, reads every waiting row,
 * prunes the record to those rows and hands each row to Serve. Serve either rewrites a recorded
 * answer, refuses a row that started without one, or runs a new row through the method, recording
 * it before and after. WriteBack stores the answer in one transaction and only then marks the row
 * done in the record.
 */
#include "workers/cloud_queue_worker.hpp"

#include <exception>
#include <set>
#include <vector>

#include <nlohmann/json.hpp>

#include "workers/queue_answer_record.hpp"

namespace ordalo {

namespace {

// Rows with STATUS 1 and no answer yet; ordering by DATAHORA and then by key gives a fixed order
// even for rows with the same time.
constexpr const char* kFila =
    "SELECT POCKET_JSON_CONTROLE, TIPO, TEXTO_ENVIO FROM POCKET_JSON WHERE STATUS = 1 AND JSON_RETORNO IS NULL "
    "ORDER BY DATAHORA, POCKET_JSON_CONTROLE";
constexpr const char* kAtualizar = "UPDATE POCKET_JSON SET JSON_RETORNO = :RETORNO WHERE POCKET_JSON_CONTROLE = :ID";

struct Row {
  int64_t id = 0;
  int tipo = 0;
  std::string texto;
};

}  // namespace

CloudQueueWorker::CloudQueueWorker(std::unique_ptr<db::MariaConnection> connection, Connector connect,
                                   Method method, std::filesystem::path record_file, ErrorSink on_error)
    : connection_(std::move(connection)),
      connect_(std::move(connect)),
      method_(std::move(method)),
      record_file_(std::move(record_file)),
      on_error_(std::move(on_error)) {}

CloudQueueWorker::~CloudQueueWorker() = default;

std::string CloudQueueWorker::ErrorObject(const std::string& message) {
  nlohmann::ordered_json body = nlohmann::ordered_json::object();
  body["error"] = message;
  // The dump is compact, so the object is one line and the record's Answered accepts it; invalid
  // UTF-8 in the message is replaced instead of raising. For example "boom" gives
  // {"error":"boom"}.
  return body.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

void CloudQueueWorker::Report(const std::string& text) {
  try {
    if (on_error_) on_error_(text);
  } catch (const std::exception&) {
    // A log that cannot be written must not end the queue.
  }
}

void CloudQueueWorker::Run(const StopFlag& stop) {
  while (!stop.IsSet()) {
    Pass(stop);
    // WaitFor answers true once stop is set, so the pause runs from the end of a pass, not from
    // its start, and a stop during it ends Run at once.
    if (stop.WaitFor(interval)) return;
  }
}

int CloudQueueWorker::Pass(const StopFlag& stop) {
  int answered = 0;
  try {
    // The record is opened at the first pass that can open it, not in the constructor; a failure
    // here is tried again at the next pass.
    if (!record_) record_ = std::make_unique<QueueAnswerRecord>(record_file_);
  } catch (const std::exception& e) {
    // Without the record a row could run twice: nothing runs.
    Report("Erro: " + std::string(e.what()));
    return 0;
  }
  if (!connection_ || !connection_->Connected()) {
    try {
      // A connector that returns null ends the pass silently and leaves the outage flag as it was;
      // only a raise is logged, and then only at the first failure in a run of failures.
      connection_ = connect_ ? connect_() : nullptr;
      if (!connection_) return 0;
      sem_conexao_ = false;
    } catch (const std::exception& e) {
      if (!sem_conexao_) Report("Erro: " + std::string(e.what()));
      sem_conexao_ = true;
      connection_.reset();
      return 0;
    }
  }

  // Every waiting row is read before any row runs, so the list a pass works on does not change
  // while it serves.
  std::vector<Row> rows;
  try {
    db::MariaStatement fila = connection_->Prepare(kFila);
    fila.Open();
    while (fila.Next()) {
      Row r;
      r.id = fila.FieldInt("POCKET_JSON_CONTROLE");
      r.tipo = static_cast<int>(fila.FieldInt("TIPO"));
      r.texto = fila.Field("TEXTO_ENVIO").value_or("");
      rows.push_back(std::move(r));
    }
  } catch (const std::exception& e) {
    Report("Erro: " + std::string(e.what()));
    return 0;
  }
  try {
    std::set<int64_t> waiting;
    for (const Row& r : rows) waiting.insert(r.id);
    // Entries of rows no longer waiting are dropped; a failure here only leaves stale entries
    // behind, and the rows are still served.
    record_->KeepOnly(waiting);
  } catch (const std::exception& e) {
    Report("Erro: " + std::string(e.what()));
  }

  for (const Row& r : rows) {
    // Stop is checked only between rows, so a row already being served finishes.
    if (stop.IsSet()) break;
    bool done = false;
    const bool go_on = Serve(r.id, r.tipo, r.texto, done);
    if (done) ++answered;
    if (!go_on) break;
  }
  return answered;
}

bool CloudQueueWorker::Serve(int64_t id, int tipo, const std::string& texto, bool& answered) {
  // An entry with an answer is written back as it is; an entry without one is refused below; no
  // entry means the row is new and runs.
  std::optional<QueueAnswerRecord::Entry> entry = record_->Find(id);
  std::string answer;
  if (entry && entry->answered) {
    answer = entry->answer;
  } else {
    if (entry) {
      // It started and its answer never reached the record (the process
      // ended meanwhile): it may have done its work, so it does not run again.
      answer = ErrorObject("A requisição " + std::to_string(id) +
                           " foi interrompida antes da resposta e não será executada novamente.");
      Report("Erro: requisição " + std::to_string(id) + " da fila interrompida antes da resposta.");
    } else {
      if (prepare) {
        try {
          prepare();
          sem_modulo_ = false;
        } catch (const std::exception& e) {
          if (!sem_modulo_) Report("Erro: " + std::string(e.what()));
          sem_modulo_ = true;
          // False ends the pass, leaving this row and every later one waiting, since they would
          // need the same module.
          return false;
        }
      }
      try {
        // The start is on disk before the method runs; when it cannot be written the row does not
        // run and the pass ends.
        record_->Started(id);
      } catch (const std::exception& e) {
        Report("Erro: " + std::string(e.what()));
        return false;
      }
      try {
        answer = method_(tipo, texto);
      } catch (const std::exception& e) {
        // A raise becomes the row's answer, as an HTTP client would get it, so the row is still
        // answered and leaves the queue.
        answer = ErrorObject(e.what());
        Report("Erro: " + std::string(e.what()));
      } catch (...) {
        answer = ErrorObject("Unknown error");
        Report("Erro: Unknown error");
      }
    }
    try {
      record_->Answered(id, answer);
    } catch (const std::exception& e) {
      // The row is still recorded as started: it will not run again.
      Report("Erro: " + std::string(e.what()));
    }
  }
  if (before_write) before_write(id);
  // answered is set only inside WriteBack, after a commit.
  return WriteBack(id, answer, answered);
}

bool CloudQueueWorker::WriteBack(int64_t id, const std::string& answer_in, bool& answered) {
  std::string answer = answer_in;
  // A second attempt happens only when the database rejected the value on the first one, and it
  // writes the shorter error object.
  for (int attempt = 0; attempt < 2; ++attempt) {
    try {
      connection_->Begin();
      db::MariaStatement upd = connection_->Prepare(kAtualizar);
      upd.SetText("RETORNO", answer).SetInt("ID", id);
      upd.Execute();
      connection_->Commit();
    } catch (const db::MariaError& e) {
      connection_->Rollback();
      Report("Erro: " + std::string(e.what()));
      if (e.ValueRejected() && attempt == 0) {
        // The same answer can never fit: the row gets the error object that
        // says so, recorded first so that it is the one written from now on.
        // The database's own text stays in the error log, as for any request.
        answer = ErrorObject("A resposta da requisição " + std::to_string(id) + " (" +
                             std::to_string(answer_in.size()) + " bytes) não pôde ser gravada na fila.");
        try {
          record_->Answered(id, answer);
        } catch (const std::exception& re) {
          Report("Erro: " + std::string(re.what()));
        }
        if (!connection_->Connected()) return false;
        continue;
      }
      // Any other database error ends the pass only when the connection is gone; otherwise the
      // next row is tried, and this one stays waiting with its recorded answer.
      return connection_->Connected();
    } catch (const std::exception& e) {
      connection_->Rollback();
      Report("Erro: " + std::string(e.what()));
      return connection_->Connected();
    }
    // Reached only after Commit, so a row counts as answered only once its answer is in the table.
    answered = true;
    try {
      record_->Done(id);
    } catch (const std::exception& e) {
      // The row has its answer; a stale entry is dropped at the next pass.
      Report("Erro: " + std::string(e.what()));
    }
    return true;
  }
  return true;
}

}  // namespace ordalo
