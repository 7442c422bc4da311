/*
 * Runs RunPrepare as the tallyfold-prepare program, returning its exit status.
 */
#include "batch/PrepareRun.h"
#include "cli/CommandLine.h"

int main(int argc, char** argv) {
  return tallyfold::cli::ProgramMain("tallyfold-prepare", argc, argv, tallyfold::batch::RunPrepare);
}
