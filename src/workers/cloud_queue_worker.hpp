#pragma once
// The cloud request queue: in cloud mode the handhelds write their requests
// into the table POCKET_JSON of the company's cloud database, and this
// worker drains it. Every interval (500 ms after the previous pass ended) it
// reads the rows with STATUS 1 and no JSON_RETORNO, oldest DATAHORA first
// (ties by key), runs each through the server module's remote method and
// writes the answer into the row's JSON_RETORNO. It never inserts, deletes
// or changes STATUS.
//
// A row runs at most once: its id and then its answer go to the durable
// QueueAnswerRecord before the write-back, and a later pass writes the
// recorded answer instead of running the row again. An operation that
// raises is answered with the error object an HTTP client would get
// ({"error": message}); an answer the column cannot take is replaced, once,
// by such an error object. Failures go to the error log as "Erro: " + text.
//
// Threading: Run and Pass run on the worker's own thread (or a test's); the
// method, connector and error sink are called from it. The cloud connection
// and the server module are kept between passes; a lost connection is
// opened again at the next pass.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "common/worker.hpp"
#include "db/mariadb.hpp"

namespace ordalo {

class QueueAnswerRecord;

class CloudQueueWorker : public BackgroundWorker {
 public:
  // The remote method of the worker's own server module: the answer
  // object's JSON text; raises as it would towards HTTP.
  using Method = std::function<std::string(int tipo, const std::string& sql)>;
  using Connector = std::function<std::unique_ptr<db::MariaConnection>()>;
  using ErrorSink = std::function<void(const std::string&)>;

  // `connection` may be an already open connection (the host opens it at
  // "Iniciar"); the connector opens a new one after a loss.
  CloudQueueWorker(std::unique_ptr<db::MariaConnection> connection, Connector connect, Method method,
                   std::filesystem::path record_file, ErrorSink on_error);
  ~CloudQueueWorker() override;

  std::string Name() const override { return "CloudQueue"; }
  void Run(const StopFlag& stop) override;
  // One pass over the queue; returns the number of rows answered.
  int Pass(const StopFlag& stop);

  std::chrono::milliseconds interval{500};
  // Called before a row is run: makes the server module ready, and raises
  // when it cannot (its Food database cannot be reached). The row has not
  // run: it stays waiting, and the pass ends (the worker logs the failure
  // once until it works; the module's own creation may log more).
  std::function<void()> prepare;
  // Called after a row's answer is recorded and before it is written back
  // (tests drop the connection here).
  std::function<void(int64_t id)> before_write;
  db::MariaConnection* connection() { return connection_.get(); }

  static std::string ErrorObject(const std::string& message);

 private:
  // False when the pass must end (the connection is gone, the record
  // cannot be written).
  bool Serve(int64_t id, int tipo, const std::string& texto, bool& answered);
  bool WriteBack(int64_t id, const std::string& answer, bool& answered);
  void Report(const std::string& text);

  std::unique_ptr<db::MariaConnection> connection_;
  Connector connect_;
  Method method_;
  std::filesystem::path record_file_;
  std::unique_ptr<QueueAnswerRecord> record_;
  ErrorSink on_error_;
  bool sem_conexao_ = false;  // the last connect failed (logged once per outage)
  bool sem_modulo_ = false;   // the last prepare failed (logged once per outage)
};

}  // namespace ordalo
