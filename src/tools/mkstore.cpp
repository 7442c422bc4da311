// Writes an empty working store: tallyfold-mkstore [--if-missing] FILE
#include <filesystem>
#include <iostream>
#include <string>

#include "common/Error.h"
#include "store/Schema.h"

int main(int argc, char** argv) {
  bool ifMissing = false;
  std::string file;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--if-missing") {
      ifMissing = true;
    } else {
      file = arg;
    }
  }
  if (file.empty()) {
    std::cerr << "usage: tallyfold-mkstore [--if-missing] FILE\n";
    return 2;
  }
  std::error_code ec;
  if (ifMissing && std::filesystem::exists(file, ec)) return 0;
  try {
    tallyfold::store::CreateStoreFile(file);
  } catch (const tallyfold::Error& error) {
    // Another maker may have put its store there in the meantime.
    if (ifMissing && std::filesystem::exists(file, ec)) return 0;
    std::cerr << error.what() << "\n";
    return 1;
  }
  return 0;
}
