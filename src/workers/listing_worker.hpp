#pragma once
// The listing-file worker: keeps the catalog answers the handhelds ask for
// most ready as files in the "Json" folder. A pass writes the product list
// of every group and subgroup of the group tree and, for every product code
// listed, its product-with-complements answers for the default price table;
// the first pass runs at once, each later one ten minutes after the previous
// one ended.
//
// Each file is written aside and renamed into place. An error on one file is
// logged and the pass goes on; a lost database connection ends the pass, and
// the next pass tries again.
//
// Threading: Run belongs to the worker's thread; the worker uses a database
// connection of its own, reads the shared group tree and empties and reads
// the shared list of listed codes (both safe for that). RunPass is exposed
// for tests and must not run beside Run.

#include <chrono>
#include <functional>
#include <memory>
#include <string>

#include "db/firebird.hpp"
#include "common/worker.hpp"

namespace ordalo {

class GroupTree;
class ListedCodes;

class ListingWorker : public BackgroundWorker {
 public:
  using ErrorLog = std::function<void(const std::string&)>;
  using ConnectionFactory = std::function<std::unique_ptr<db::Connection>()>;

  // With no connection factory the worker connects to the Food database of
  // Config.ini. The error log receives one line per failure.
  // The worker reads `groups` and empties and reads `listed`; both must
  // outlive it.
  ListingWorker(GroupTree& groups, ListedCodes& listed, ErrorLog error_log, ConnectionFactory connect = nullptr);
  ~ListingWorker() override;

  std::string Name() const override { return "Listagem"; }
  void Run(const StopFlag& stop) override;

  // One pass over the group tree. False when the stop flag ended it early.
  bool RunPass(const StopFlag& stop);

  // Wait before every pass but the first (ten minutes).
  void SetInterval(std::chrono::seconds interval) { interval_ = interval; }

 private:
  void Log(const std::string& text);
  db::Connection& Connection();
  // Runs one write; false when the error means the pass cannot go on.
  bool Attempt(const std::string& what, const std::function<void()>& write);

  GroupTree& groups_;
  ListedCodes& listed_;
  ErrorLog error_log_;
  ConnectionFactory connect_;
  std::unique_ptr<db::Connection> connection_;
  std::chrono::seconds interval_{600};
};

}  // namespace ordalo
