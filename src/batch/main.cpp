/*
 * Runs RunBatch as the tallyfold-run program and returns its exit status.
 */
#include "batch/BatchRun.h"
#include "cli/CommandLine.h"

int main(int argc, char** argv) {
  return tallyfold::cli::ProgramMain("tallyfold-run", argc, argv, tallyfold::batch::RunBatch);
}
