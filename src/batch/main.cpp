#include <exception>
#include <iostream>
#include <string>
#include <vector>

#include "batch/BatchRun.h"

int main(int argc, char** argv) {
  try {
    return tallyfold::batch::RunBatch({argv + 1, argv + argc}, std::cout, std::cerr);
  } catch (const std::exception& failure) {
    std::cerr << "tallyfold-run: " << failure.what() << "\n";
    return 1;
  }
}
