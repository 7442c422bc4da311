#include <exception>
#include <iostream>
#include <string>
#include <vector>

#include "batch/ManifestBatch.h"

int main(int argc, char** argv) {
  try {
    return tallyfold::batch::RunMergeBatch({argv + 1, argv + argc}, std::cout, std::cerr);
  } catch (const std::exception& failure) {
    std::cerr << "tallyfold-merge-summaries: " << failure.what() << "\n";
    return 1;
  }
}
