// Writes an empty working store:
//
//   tallyfold-mkstore [--if-missing] FILE
//
// An existing FILE is never touched: without --if-missing it is an error.
#include <filesystem>
#include <iostream>
#include <string>
#include <system_error>

#include <CLI/CLI.hpp>

#include "cli/CommandLine.h"
#include "common/Error.h"
#include "store/Schema.h"

namespace {

int Main(int argc, char** argv) {
  CLI::App app("Writes an empty Tallyfold working store.", "tallyfold-mkstore");
  tallyfold::cli::AddVersion(app);
  bool ifMissing = false;
  std::string file;
  app.add_flag("--if-missing", ifMissing, "do nothing when FILE exists already");
  app.add_option("FILE", file, "the store file to write")->required();
  if (const auto status = tallyfold::cli::Parse(app, argc, argv)) return *status;

  std::error_code ec;
  // A dangling link is something there too: it is not written through.
  if (ifMissing && std::filesystem::symlink_status(file, ec).type() != std::filesystem::file_type::not_found) {
    return tallyfold::cli::kDone;
  }
  try {
    tallyfold::store::CreateStoreFile(file);
  } catch (const tallyfold::Error& error) {
    // Another maker may have put its store there in the meantime.
    if (ifMissing && std::filesystem::symlink_status(file, ec).type() != std::filesystem::file_type::not_found) {
      return tallyfold::cli::kDone;
    }
    std::cerr << "tallyfold-mkstore: " << error.what() << "\n";
    return tallyfold::cli::kNotDone;
  }
  return tallyfold::cli::kDone;
}

}  // namespace

int main(int argc, char** argv) {
  return tallyfold::cli::GuardedMain("tallyfold-mkstore", [&] { return Main(argc, argv); });
}
