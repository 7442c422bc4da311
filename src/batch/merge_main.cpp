#include <iostream>
#include <string>
#include <vector>

#include "batch/ManifestBatch.h"
#include "cli/CommandLine.h"

int main(int argc, char** argv) {
  return tallyfold::cli::GuardedMain("tallyfold-merge-summaries", [&] {
    return tallyfold::batch::RunMergeBatch({argv + 1, argv + argc}, std::cout, std::cerr);
  });
}
