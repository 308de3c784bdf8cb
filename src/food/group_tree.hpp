#pragma once
// The group tree built at every start: one record per active product group
// with the ids of its active subgroups, after a first record (-99, [0]).
// Read by the listing-file worker.
//
// Threading: Replace, Clear and Snapshot may be called from any thread; one
// mutex guards the records.

#include <mutex>
#include <vector>

namespace ordalo {

namespace db {
class Connection;
}
class ErrorReporter;

struct TGrupos {
  int Id = 0;
  std::vector<int> Subrupos;
  bool operator==(const TGrupos&) const = default;
};

class GroupTree {
 public:
  // Rebuilds the tree from the database; a database error ends the tree where
  // it is and goes to `reporter` (standard error when null).
  void Rebuild(db::Connection& connection, ErrorReporter* reporter = nullptr);
  void Clear();
  std::vector<TGrupos> Snapshot() const;

 private:
  mutable std::mutex mu_;
  std::vector<TGrupos> groups_;
};

}  // namespace ordalo
