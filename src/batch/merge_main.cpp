/*
 * Runs RunMergeBatch as the tallyfold-merge-summaries program, returning its status.
 */
#include "batch/ManifestBatch.h"
#include "cli/CommandLine.h"

int main(int argc, char** argv) {
  return tallyfold::cli::ProgramMain("tallyfold-merge-summaries", argc, argv, tallyfold::batch::RunMergeBatch);
}
