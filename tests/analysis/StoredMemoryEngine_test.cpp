// The window's engine at the ends of its store: the write shown as it goes,
// the input notes of a done or a stopped run, and a store that cannot be
// written (a full disk, another connection on it) left as the run before left
// it.
#include "analysis/StoredMemoryEngine.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <filesystem>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "analysis/RunDriver.h"
#include "analysis/RunRecord.h"
#include "support/FileSizeLimit.h"
#include "support/RecordingHost.h"
#include "support/StoreRows.h"
#include "support/TestStore.h"

namespace tallyfold::analysis {
namespace {

namespace fs = std::filesystem;

// Records how far the store's write was shown to have got.
class SavingHost : public testing::RecordingHost {
 public:
  std::vector<std::pair<std::int64_t, std::int64_t>> saving;
  void ShowSaving(std::int64_t rows, std::int64_t total) override { saving.emplace_back(rows, total); }
};

std::string Areas(int classes) {
  std::string text = "Class,Pixels\r\n";
  for (int c = 1; c <= classes; ++c) text += std::to_string(c) + "," + std::to_string(1 + c % 7) + "\r\n";
  return text;
}

// Points 1..points on classes 1, 2, ... of `classes`, and `strays` more on a
// class the areas do not have.
std::string Points(int points, int classes, int strays = 0) {
  std::string text = "Id,Value\r\n";
  for (int p = 1; p <= points + strays; ++p) {
    text += std::to_string(p) + "," + std::to_string(p <= points ? 1 + p % classes : classes + 5) + "\r\n";
  }
  return text;
}

class StoredMemoryEngineTest : public testing::StoreTest {
 protected:
  SavingHost Host(const std::string& iterations) {
    SavingHost host;
    host.seed = 5;
    host.boxes = {{Box::FlName, (dir / "points.csv").string()},
                  {Box::ThresholdName, (dir / "areas.csv").string()},
                  {Box::TestPercent, "50"},
                  {Box::Iterations, iterations},
                  {Box::AUC, "0.9"},
                  {Box::OutFile, (dir / "results.txt").string()}};
    return host;
  }

  RunEnd Run(SavingHost& host, RunRecord* record = nullptr) {
    fs::remove(dir / "results.txt");
    StoredMemoryEngine engine(state.dbConnection, 4);
    return RunWithEngine(engine, state, host, record);
  }

  long long Rows() {
    long long rows = 0;
    for (const char* table : store::kTableNames) rows += Count(std::string("SELECT count(*) FROM ") + table);
    return rows;
  }
};

TEST_F(StoredMemoryEngineTest, TheWriteIsShownRowByRowUpToEveryRowOfTheStore) {
  testing::WriteFile(dir / "areas.csv", Areas(40000));
  testing::WriteFile(dir / "points.csv", Points(300, 40000));
  SavingHost host = Host("5");
  ASSERT_EQ(Run(host), RunEnd::Done) << ::testing::PrintToString(host.messages);
  ASSERT_GE(host.saving.size(), 3U);
  for (std::size_t i = 1; i < host.saving.size(); ++i) {
    EXPECT_LE(host.saving[i - 1].first, host.saving[i].first);
    EXPECT_EQ(host.saving[i].second, Rows());
  }
  EXPECT_EQ(host.saving.back().first, Rows());
  EXPECT_EQ(host.busyPointers, (std::vector<bool>{true, false}));
}

TEST_F(StoredMemoryEngineTest, ADoneAndAStoppedRunKeepTheirInputNotes) {
  testing::WriteFile(dir / "areas.csv", Areas(50));
  testing::WriteFile(dir / "points.csv", Points(40, 50, 12));
  for (const bool stop : {false, true}) {
    SCOPED_TRACE(stop ? "stopped" : "done");
    SavingHost host = Host("6");
    if (stop) host.onPump = [](testing::RecordingHost& self) { self.stopAfterPass = self.pumps == 3; };
    RunRecord record;
    ASSERT_EQ(Run(host, &record), stop ? RunEnd::Stopped : RunEnd::Done);
    ASSERT_TRUE(record.inputNotes);
    EXPECT_EQ(record.inputNotes->presenceValues, 52);
    EXPECT_EQ(record.inputNotes->notClasses, 12);
  }
}

// The failure is the run's, with the store's message; the store keeps the
// first run's rows and no copy is left beside it.
TEST_F(StoredMemoryEngineTest, AStoreThatCannotBeWrittenKeepsWhatTheRunBeforeLeft) {
  testing::WriteFile(dir / "points.csv", Points(30, 3000));
  testing::WriteFile(dir / "areas.csv", Areas(3000));
  SavingHost first = Host("3");
  ASSERT_EQ(Run(first), RunEnd::Done);
  const std::vector<std::string> before = testing::StoreRows(state.dbConnection);
  testing::WriteFile(dir / "areas.csv", Areas(30000));
  struct Case {
    const char* name;
    std::function<RunEnd(SavingHost&, std::vector<std::string>&)> run;
    const char* message;
  };
  const std::vector<Case> cases = {
      {"a full disk",
       [this](SavingHost& host, std::vector<std::string>& messages) {
         // No connection is carried into the child. The store is far smaller
         // than the limit, the new one's input tables alone far larger: the
         // thread that writes them while the passes run fails.
         state.dbConnection.Close();
         const int code = testing::ExitCodeUnderFileSizeLimit(rlim_t{256} * 1024, [&] {
           state.dbConnection = store::Connection::Open(state.StorePath());
           const RunEnd end = Run(host);
           const bool told =
               !host.messages.empty() && host.messages.back().starts_with("The working store could not") &&
               host.busyPointers.size() % 2 == 0 && (host.busyPointers.empty() || !host.busyPointers.back());
           return end == RunEnd::Failed && told ? 1 : 2;
         });
         messages = {code == 1 ? "told" : "not told"};
         return code == 1 ? RunEnd::Failed : RunEnd::Done;
       },
       "told"},
      {"another connection reading it",
       [this](SavingHost& host, std::vector<std::string>& messages) {
         store::Connection other = store::Connection::Open(state.StorePath());
         other.Execute("BEGIN");
         other.Query("SELECT count(*) FROM RatioTable");
         const RunEnd end = Run(host);
         messages = host.messages;
         return end;
       },
       "database is locked"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SavingHost host = Host("3");
    std::vector<std::string> messages;
    EXPECT_EQ(c.run(host, messages), RunEnd::Failed);
    ASSERT_FALSE(messages.empty());
    EXPECT_NE(messages.back().find(c.message), std::string::npos) << ::testing::PrintToString(messages);
    EXPECT_FALSE(fs::exists(dir / "ttt.mdb"));
    state.dbConnection = store::Connection::Open(state.StorePath());
    EXPECT_EQ(testing::StoreRows(state.dbConnection), before);
  }
}

}  // namespace
}  // namespace tallyfold::analysis
