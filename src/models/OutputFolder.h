#pragma once

// The hidden folder ".tallyfold" a many-model run keeps inside its output
// folder: the locks that keep a second run out, the scratch folders of the
// runs in progress, and the summary line of every model run published (what
// --resume goes by). Files reach their final names by a rename that never
// replaces anything, so whatever stands under a final name is whole, even
// after a kill -9.

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "common/PendingFiles.h"

namespace tallyfold::models {

inline constexpr const char* kHiddenFolder = ".tallyfold";

// Puts the file `from` at `to` in one step, only when nothing stands at `to`;
// both are in one file system. Throws Error naming `to` when something is
// there ("it already exists, and it is left as it is") or the rename fails.
void PublishNoReplace(const std::filesystem::path& from, const std::filesystem::path& to);

// "<pid>.<host>": whose a scratch folder or temporary file is.
std::string ProcessTag();

// The hidden temporary a resumed run writes its summary into, beside it.
std::filesystem::path SummaryTemporary(const std::filesystem::path& summary);

// Where the summary line of the run with file stem `stem` is published, in
// the hidden folder `hidden`.
std::filesystem::path LineFile(const std::filesystem::path& hidden, const std::string& stem);

class OutputFolder {
 public:
  // Creates the hidden folder in `outDir` (which exists) when missing and
  // takes the folder's lock for the whole run: one run at a time, or the
  // shards of one shard count side by side, each shard once. Throws Error at
  // once, without waiting, when another run holds it.
  OutputFolder(const std::filesystem::path& outDir, int shardIndex, int shardCount);
  ~OutputFolder();
  OutputFolder(const OutputFolder&) = delete;
  OutputFolder& operator=(const OutputFolder&) = delete;

  const std::filesystem::path& Hidden() const { return hidden_; }
  // Removes the scratch folders and the summary temporaries left by runs on
  // this machine whose process is gone.
  void RemoveDeadLeftovers(const std::filesystem::path& summary) const;

 private:
  std::filesystem::path hidden_;
  std::vector<int> locks_;
};

// A scratch folder of this run's own in the hidden folder, removed with all it
// holds; each model run gets a folder of its own inside it.
class RunScratch {
 public:
  explicit RunScratch(const std::filesystem::path& hidden);
  ~RunScratch();
  RunScratch(const RunScratch&) = delete;
  RunScratch& operator=(const RunScratch&) = delete;
  const std::filesystem::path& Folder() const { return folder_; }

 private:
  std::filesystem::path folder_;
  std::optional<PendingFile> pending_;  // a second signal removes it too
};

// The text of a published line file; none when there is none. Throws Error
// when it is there but is no file or cannot be read.
std::optional<std::string> ReadLineFile(const std::filesystem::path& file);

}  // namespace tallyfold::models
