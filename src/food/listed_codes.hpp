#pragma once
// The product codes the catalog has listed since the listing worker last
// emptied the list: every product object built appends its code, and the
// listing worker empties the list before a group listing and then writes the
// complement files of the codes collected.
//
// Threading: every method may be called from any thread; one mutex guards
// the list. Request threads append while the worker empties and reads it.

#include <cstddef>
#include <mutex>
#include <string>
#include <vector>

namespace ordalo {

class ListedCodes {
 public:
  void Add(std::string code);
  void Clear();
  // A copy of the codes in the order they were added (repeats included).
  std::vector<std::string> Snapshot() const;
  std::size_t Size() const;

 private:
  mutable std::mutex mu_;
  std::vector<std::string> codes_;
};

}  // namespace ordalo
