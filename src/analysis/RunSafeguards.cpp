/*
 * Protects a run's output files and words its failures. Output paths are checked against the
 * store, the coordinates' expected size against the free space, and a host's wish to stop becomes
 * an exception. MarkWholePass notes both files' lengths after each pass in context.sinceFlush, and
 * moves the newest to context.lastOnDisk at a flush. On failure, EndOnWholePass holds those
 * lengths against the sizes on disk to pick the cut, so passes must be marked in the order they
 * are written.
 */
#include "analysis/RunSafeguards.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <new>
#include <system_error>
#include <utility>
#include <vector>

#include "analysis/RunContext.h"
#include "common/Error.h"
#include "common/NumberForms.h"
#include "common/RunHost.h"
#include "common/StoreFiles.h"

namespace tallyfold::analysis {

namespace {

// Lines of the results file before its first results line.
constexpr std::int64_t kResultsHeaderLines = 1;

// Returned by reference, so SetFreeSpaceProbe replaces the very object FreeBytes tests.
FreeSpaceProbe& Probe() {
  static FreeSpaceProbe probe;
  return probe;
}

std::optional<std::uintmax_t> FreeBytes(const std::filesystem::path& folder) {
  if (Probe()) return Probe()(folder);
  std::error_code ec;
  const std::filesystem::space_info space = std::filesystem::space(folder, ec);
  if (ec) return std::nullopt;
  // Unlike `free`, `available` leaves out blocks reserved for privileged users.
  return space.available;
}

// A figure in units of `scale` bytes with `decimals` decimals, "." whatever
// the locale.
std::string Fixed(double bytes, double scale, int decimals) {
  char digits[48];
  const auto end = std::to_chars(digits, digits + sizeof digits, bytes / scale, std::chars_format::fixed, decimals).ptr;
  // to_chars writes no terminator, so the string is built from the range.
  return {digits, end};
}

// The decimals (one at least) that tell two figures apart and show each,
// and `third`, as more than 0 when it is.
int DecimalsApart(double first, double second, double scale, double third = 0) {
  // True when a positive figure would print as zeros: 40000 bytes in MB is 0.04, below 0.05 at one
  // decimal, but not below 0.005 at two.
  const auto zero = [&](double bytes, int decimals) {
    return bytes > 0 && bytes / scale < 0.5 * std::pow(10.0, -decimals);
  };
  int decimals = 1;
  // The printed texts are compared: 1.23e9 and 1.21e9 bytes both read 1.2 GB, so two decimals are
  // used. Equal figures skip that test, which no decimals could satisfy; nine is the limit.
  while (decimals < 9 && ((first != second && Fixed(first, scale, decimals) == Fixed(second, scale, decimals)) ||
                          zero(first, decimals) || zero(second, decimals) || zero(third, decimals))) {
    ++decimals;
  }
  return decimals;
}

std::pair<std::string, std::string> TwoFigures(double first, double second, double scale) {
  const int decimals = DecimalsApart(first, second, scale);
  return {Fixed(first, scale, decimals), Fixed(second, scale, decimals)};
}

// A figure of /proc/self/status ("VmPeak:  1234 kB"), in bytes; 0 when not
// there.
double StatusFigure(const char* name) noexcept {
  const int fd = ::open("/proc/self/status", O_RDONLY | O_CLOEXEC);
  if (fd < 0) return 0;
  char text[4096];
  // One byte is held back for the terminator strtod needs.
  const ssize_t got = ::read(fd, text, sizeof text - 1);
  ::close(fd);
  if (got <= 0) return 0;
  text[got] = '\0';
  const std::string_view status(text, static_cast<std::size_t>(got));
  const std::size_t at = status.find(name);
  if (at == std::string_view::npos) return 0;
  // strtod skips the blanks and stops at " kB"; 1234 kB gives 1263616 bytes.
  return std::strtod(text + at + std::string_view(name).size(), nullptr) * 1024;
}

}  // namespace

std::optional<std::string> CoordinatesSpaceRefusal(const std::filesystem::path& file, double passes, double mostAPass,
                                                   double firstAPass) {
  std::filesystem::path folder = file.parent_path();
  // A bare file name has no parent path; it lies in the current directory.
  if (folder.empty()) folder = ".";
  const auto free = FreeBytes(folder);
  const double most = passes * mostAPass;
  // A need equal to the free space still fits.
  if (!free || !(most > static_cast<double>(*free))) return std::nullopt;
  const auto freeBytes = static_cast<double>(*free);
  // One unit for all, gigabytes from one up.
  const bool giga = std::max(most, freeBytes) >= 1e9;
  // The larger figure picks the unit: 1.5e9 needed against 4e8 free reads 1.5 GB and 0.4 GB.
  const double scale = giga ? 1e9 : 1e6;
  const char* unit = giga ? " GB" : " MB";
  // Pass 0's figure only has to show as more than zero; it may read the same as the others.
  const int decimals = DecimalsApart(most, freeBytes, scale, passes * firstAPass);
  std::string text = "The coordinates of " + NumberText(static_cast<std::int64_t>(passes)) + " passes would need ";
  if (firstAPass < mostAPass) {
    text += "up to about " + Fixed(most, scale, decimals) + unit + " (a pass can have a line for every class; about " +
            Fixed(passes * firstAPass, scale, decimals) + unit + " at pass 0's size)";
  } else {
    text += "about " + Fixed(most, scale, decimals) + unit;
  }
  return text + "; the folder has " + Fixed(freeBytes, scale, decimals) + unit + " free. Save fewer passes or none.";
}

void SetFreeSpaceProbe(FreeSpaceProbe probe) { Probe() = std::move(probe); }

std::optional<std::string> StoreFileRefusal(const std::filesystem::path& storePath, const RunSettings& settings) {
  std::vector<std::pair<const char*, std::string>> outputs = {{"results", settings.results}};
  // Without saving, the coordinates path is not checked, so it cannot refuse the run.
  if (settings.save) outputs.emplace_back("coordinates", settings.coordinates);
  for (const auto& [role, path] : outputs) {
    if (IsStoreFile(storePath, path)) {
      return "The " + std::string(role) + " file " + path + " is a file of the working store " + storePath.string() +
             ": give a different name.";
    }
  }
  return std::nullopt;
}

bool IsShortOfMemory(const std::exception& failure) noexcept {
  // Casting pointers yields null on a mismatch, where a reference cast would throw out of this
  // noexcept function.
  if (dynamic_cast<const std::bad_alloc*>(&failure) != nullptr) return true;
  const auto* system = dynamic_cast<const std::system_error*>(&failure);
  return system != nullptr && system->code() == std::errc::resource_unavailable_try_again;
}

double AddressSpaceInUse() noexcept { return StatusFigure("VmSize:"); }

std::string ShortMemoryMessage(const MemoryNeed& need) {
  const bool known = need.bytes > 0;
  // The peak is only a lower bound, hence "more than" in the text below.
  const double bytes = known ? need.bytes : StatusFigure("VmPeak:");
  rlimit limit{};
  const bool limited = ::getrlimit(RLIMIT_AS, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY;
  const double allowed =
      limited ? static_cast<double>(limit.rlim_cur)
              : static_cast<double>(::sysconf(_SC_AVPHYS_PAGES)) * static_cast<double>(::sysconf(_SC_PAGESIZE));
  // Shared decimals keep need and allowance distinct: 512.04 and 512.01 MB would both read 512.0.
  const auto [needed, had] = TwoFigures(bytes, allowed, 1e6);
  std::string text = std::string("Not enough memory for ") + need.what + ": ";
  text += known ? "about " + needed + " MB" : "more than " + needed + " MB";
  if (need.classes >= 0) text += " for " + NumberText(need.classes) + " classes";
  text += " on " + NumberText(static_cast<std::int64_t>(need.threads)) + (need.threads == 1 ? " thread" : " threads");
  text += limited ? " (the machine allowed " + had + " MB of address space)"
                  : " (the machine had " + had + " MB of memory available)";
  return text;
}

std::string FailureText(const std::exception& failure) {
  // The default need has no bytes and no class count, so the message falls back on the peak and
  // leaves the classes out.
  return IsShortOfMemory(failure) ? ShortMemoryMessage({}) : std::string(failure.what());
}

void StopIfRequested(RunHost& host) {
  if (const auto reason = host.StopRequested()) throw StopRequest(*reason);
}

void MarkWholePass(RunContext& context, std::int32_t pass) {
  // The ends of the passes not yet flushed are kept, so that a write that
  // fails still finds the last pass whole on the disk whichever buffered
  // bytes reached it; a flush every megabyte or so many passes bounds them.
  constexpr std::int64_t kBytesBetweenFlushes = std::int64_t{1} << 20;
  constexpr std::size_t kPassesBetweenFlushes = 4096;
  std::vector<RunContext::PassEnd>& ends = context.sinceFlush;
  // clear() keeps the capacity, so later passes normally record their end without allocating.
  if (ends.capacity() < kPassesBetweenFlushes) ends.reserve(kPassesBetweenFlushes);
  const RunContext::PassEnd end{pass, context.resultsFile.BytesWritten(), context.coordinatesFile.BytesWritten()};
  ends.push_back(end);
  const RunContext::PassEnd& flushed = context.lastOnDisk;
  // Growth of both files counts together: 600000 and 500000 bytes make 1100000, over the 1048576
  // bound, and flush.
  if (ends.size() < kPassesBetweenFlushes &&
      end.results - flushed.results + end.coordinates - flushed.coordinates < kBytesBetweenFlushes) {
    return;
  }
  if (context.coordinatesFile.IsOpen()) context.coordinatesFile.Flush();
  context.resultsFile.Flush();
  // Moved only after both flushes return; if one throws, the ends stay listed for EndOnWholePass.
  context.lastOnDisk = end;
  ends.clear();
}

std::string EndOnWholePass(RunContext& context) noexcept {
  OutputFile& results = context.resultsFile;
  OutputFile& coordinates = context.coordinatesFile;
  const auto resultsSize = results.SizeOnDisk();
  const auto coordinatesSize = coordinates.SizeOnDisk();
  if (results.LinesWritten() > kResultsHeaderLines && !resultsSize) return {};  // not the file the run made
  // Longer files qualify too, as they may hold part of a later pass. Coordinates count only when
  // that file has a size.
  const auto whole = [&](const RunContext::PassEnd& end) {
    return end.pass >= 0 && resultsSize && *resultsSize >= end.results &&
           (!coordinatesSize || *coordinatesSize >= end.coordinates);
  };
  const std::vector<RunContext::PassEnd>& ends = context.sinceFlush;
  const RunContext::PassEnd& last = ends.empty() ? context.lastOnDisk : ends.back();
  const RunContext::PassEnd* end = nullptr;
  // Newest first: with results ends at 1000, 2000 and 3000 and 2500 bytes on disk, the end at 2000
  // is taken and 500 bytes go.
  for (auto at = ends.rbegin(); at != ends.rend() && end == nullptr; ++at) {
    if (whole(*at)) end = &*at;
  }
  if (end == nullptr && whole(context.lastOnDisk)) end = &context.lastOnDisk;
  if (end == nullptr) {
    results.Remove();
    coordinates.Remove();
    return {};
  }
  const bool cut = *resultsSize != end->results || (coordinatesSize && *coordinatesSize != end->coordinates);
  // Files that stop exactly at an earlier pass's end need no cut but still get the message, since
  // later passes were lost.
  if (!cut && end->pass == last.pass) return {};
  bool done = results.CutBack(end->results);
  // CutBack stands first so that the coordinates are cut even when cutting the results failed.
  if (coordinatesSize) done = coordinates.CutBack(end->coordinates) && done;
  // Building the text may throw; the cuts are already made, so only the message is given up.
  try {
    const std::string pass = NumberText(end->pass);
    if (!done) return "The output files could not be cut back to the end of pass " + pass + ".";
    return coordinatesSize
               ? "The results and coordinates files end at pass " + pass + ", the last written whole to both."
               : "The results file ends at pass " + pass + ", the last written whole.";
  } catch (...) {
    return {};
  }
}

void RemoveOutputsWithoutResults(RunContext& context) noexcept {
  if (context.resultsFile.LinesWritten() > kResultsHeaderLines) return;
  context.resultsFile.Remove();
  context.coordinatesFile.Remove();
}

}  // namespace tallyfold::analysis
