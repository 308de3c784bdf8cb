#pragma once
// Whole-file helpers for the tests of src/common, and the temporary folder
// all tests share.

#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>

#include "support/test_db.hpp"

namespace ordalo::common_test {

// The tests' common temporary folder.
using TempDir = ordalo::testing::TempDir;

inline void PutFile(const std::filesystem::path& p, const std::string& bytes) {
  std::ofstream f(p, std::ios::binary | std::ios::trunc);
  f << bytes;
}

inline std::string GetFile(const std::filesystem::path& p) {
  std::ifstream f(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(f), {});
}

}  // namespace ordalo::common_test
