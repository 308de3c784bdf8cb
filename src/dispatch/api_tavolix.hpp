#pragma once
// The Food dispatcher: turns one request (operation code and payload) into
// one call of the Food service and the service's envelope into the answer
// object, in the fixed order of the request pipeline (copies on disk, "!@$"
// decoding, journal, register, guard, operation, "dados", copy on disk).
// One object per request, on the request's thread; the process-wide parts it
// uses (item buffer, hooks) are shared and safe for that.

#include <cstddef>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "dispatch/item_buffer.hpp"
#include "food/keyed_lock.hpp"

namespace ordalo {

namespace db {
class AmbientTransaction;
class Connection;
}
class ListedCodes;
class RequestHooks;
class TServiceTavolix;
class WeightCapture;
struct Operation;

// What every dispatcher of the process shares; the host creates the parts
// and keeps them alive while requests run.
struct DispatchContext {
  ItemBuffer* items = nullptr;
  RequestHooks* hooks = nullptr;
  // Where product objects record their codes for the listing worker (may be null).
  ListedCodes* listed_codes = nullptr;
  // Where operation 4 gets its weight (may be null: no scale).
  WeightCapture* weight_capture = nullptr;
  // Folder of the request and answer copies; nothing is copied when it does not exist.
  std::filesystem::path json_copy_dir;
  // Most copies kept in that folder; older ones are deleted now and then.
  std::size_t json_copy_limit = 20000;
  // Makes the per-request service; the default makes a TServiceTavolix.
  std::function<std::unique_ptr<TServiceTavolix>()> make_service;
  // The operation table; null: the standard one (tests may mark more built).
  const std::vector<Operation>* operations = nullptr;
};

// Where a dispatcher takes the session's two database handles the first time
// the request needs them: the guard, for a payload that names an order, and
// every operation of the service. Each function returns an open handle or
// raises.
struct ConnectionSource {
  std::function<db::Connection*()> food;         // becomes FADConnection
  std::function<db::Connection*()> food_latin1;  // becomes FIBDatabase
};

class TAPITavolix {
 public:
  TAPITavolix(db::Connection* AADConnection, db::Connection* AIBDatabase, const DispatchContext& context);
  // Takes the handles only when needed, so the journal, the register and the
  // POS log of a request are written even while the database is out of reach.
  TAPITavolix(ConnectionSource source, const DispatchContext& context);
  ~TAPITavolix();

  // Returns the answer object: {} or {"dados": [...]}. Exceptions of the
  // operation escape.
  nlohmann::ordered_json updateManipularDBFood(int ATipo, const std::string& ASQL);

 private:
  nlohmann::ordered_json RunRequest(int ATipo, const std::string& ASQL);
  // A copy of the request or its answer into the copies folder, the oldest
  // beyond the limit deleted.
  void SaveCopy(std::string_view content, std::string_view ext) const;
  // Writes the order's buffered lines (the flush of operations 6 and 21) in
  // the request's transaction; they are marked done once it commits.
  void Flush(TServiceTavolix& s, int order, bool closing);
  // Both handles, taken from the source when not taken yet, given to the service.
  void BindConnections(TServiceTavolix& s, bool reads_only = false);

  // One transaction per request on the Food connection (see the .cpp).
  void BeginRequestTransaction(bool reads_only = false);
  void CommitRequestTransaction();
  // Commits what the request did so far (the flushed lines then marked
  // done); later units join a new request transaction.
  void CommitSoFar();
  // The flush's lines after the commit: the written ones marked done (or,
  // when `committed` is false, every one left buffered), the flush ended.
  void EndFlush(bool committed);

  db::Connection* FADConnection = nullptr;
  db::Connection* FIBDatabase = nullptr;
  ConnectionSource source_;
  std::unique_ptr<db::AmbientTransaction> request_tx_;
  std::unique_ptr<db::AmbientTransaction> latin1_tx_;  // declared after: ends first
  bool request_tx_wanted_ = true;
  // The running flush, kept until the request's commit.
  std::unique_ptr<ItemBuffer::Flush> flush_;
  int flush_order_ = 0;
  std::size_t flush_written_ = 0;
  std::function<void()> flush_after_write_;
  // A closing keeps other closings of its order, and requests that book its
  // payments, out until it has committed (and they keep it out likewise).
  std::unique_ptr<KeyedMutex::Guard> closing_lock_;
  // Takes the order's closing key into closing_lock_ (waits while another
  // request of the order holds it).
  void HoldClosingKey(int order);
  // An opened table's or tab's turn, likewise kept until the commit.
  std::unique_ptr<KeyedMutex::Guard> open_lock_;
  const DispatchContext& context_;
};

// The details text of an envelope as the "dados" array: reduced to 7-bit
// ASCII, parsed, an array kept, any other value wrapped, no value empty.
nlohmann::ordered_json ConverterJsonStringToJsonArray(const std::string& details);

// Step 4 of the pipeline: every "!@$" becomes "/", and a payload that is not
// valid UTF-8 is read as Latin-1 (what older handhelds send).
std::string DecodePayload(const std::string& received);

// The on-disk copy of a request: a login's password (field 1 of code 5) is
// masked.
std::string MaskedRequestCopy(int tipo, const std::string& payload);

}  // namespace ordalo
