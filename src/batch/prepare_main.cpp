#include <exception>
#include <iostream>
#include <string>
#include <vector>

#include "batch/PrepareRun.h"

int main(int argc, char** argv) {
  try {
    return tallyfold::batch::RunPrepare({argv + 1, argv + argc}, std::cout, std::cerr);
  } catch (const std::exception& failure) {
    std::cerr << "tallyfold-prepare: " << failure.what() << "\n";
    return 1;
  }
}
