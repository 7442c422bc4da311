#pragma once

// A fresh working store in its own temporary folder for each test, and small
// file helpers for fixtures.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "analysis/StoreState.h"
#include "store/Schema.h"

namespace tallyfold::testing {

class TempDir {
 public:
  TempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "tallyfold-test-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
  }
  ~TempDir() {
    std::error_code ec;
    std::filesystem::permissions(path_, std::filesystem::perms::owner_all, std::filesystem::perm_options::add, ec);
    std::filesystem::remove_all(path_, ec);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::filesystem::path& Path() const { return path_; }
  std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

 private:
  std::filesystem::path path_;
};

inline void WriteFile(const std::filesystem::path& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary);
  out << bytes;
}

inline std::string ReadFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// A StoreState whose connection is open on a new store in a temp folder.
class StoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    state.storeFolder = dir.Path();
    store::CreateStoreFile(state.StorePath());
    state.dbConnection = store::Connection::Open(state.StorePath());
  }

  // Number of rows the query's first field counts.
  long long Count(const std::string& sql) {
    auto cursor = state.dbConnection.Query(sql);
    return cursor.Whole(1);
  }

  TempDir dir;
  StoreState state;
};

}  // namespace tallyfold::testing
