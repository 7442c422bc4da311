/*
 * Decides whether a path would hit a store or one of the files kept beside it. IsStoreFile lists
 * those names through StoreFiles, then compares each with the candidate, first by resolved path
 * and then by file identity.
 */
#include "common/StoreFiles.h"

#include <string>
#include <system_error>
#include <vector>

namespace tallyfold {

namespace {

namespace fs = std::filesystem;

fs::path Absolute(const fs::path& path) {
  std::error_code ec;
  fs::path absolute = fs::absolute(path, ec);
  return ec ? path : absolute;
}

}  // namespace

fs::path ResolvedPath(const fs::path& path) {
  std::error_code ec;
  fs::path current = Absolute(path);
  for (int hops = 0; hops < 40; ++hops) {  // the kernel's own limit on a chain of links
    fs::path parent = fs::weakly_canonical(current.parent_path(), ec);
    if (ec) parent = current.parent_path();
    current = parent / current.filename();
    // A name that does not exist is no link either, so it ends the loop and is kept.
    if (!fs::is_symlink(current, ec)) break;
    const fs::path target = fs::read_symlink(current, ec);
    if (ec) break;
    // A relative target counts from the link's folder: /a/l pointing to ../b/s gives /a/../b/s,
    // folded to /b/s on the next pass.
    current = target.is_absolute() ? target : parent / target;
  }
  return current.lexically_normal();
}

namespace {

std::vector<fs::path> StoreFiles(const fs::path& store) {
  std::vector<fs::path> files;
  // A store /a/s linked to /b/t yields both /a/s-wal and /b/t-wal; a path without links just lists
  // its names twice.
  for (const fs::path& base : {Absolute(store).lexically_normal(), ResolvedPath(store)}) {
    const std::string name = base.string();
    for (const char* suffix : {"", "-wal", "-shm", "-journal"}) files.emplace_back(name + suffix);
    files.push_back(LockFilePath(base));
    files.push_back(base.parent_path() / kCompactionTargetName);
    files.push_back(LockFilePath(base.parent_path() / kCompactionTargetName));
  }
  return files;
}

}  // namespace

fs::path LockFilePath(const fs::path& storePath) {
  fs::path lock = storePath;
  lock += ".lock";
  return lock;
}

bool IsStoreFile(const fs::path& storePath, const fs::path& candidate) {
  const fs::path resolved = ResolvedPath(candidate);
  std::error_code ec;
  for (const fs::path& file : StoreFiles(storePath)) {
    if (ResolvedPath(file) == resolved) return true;
    // Another name of the same file (a hard link, a bind mount).
    if (fs::equivalent(file, candidate, ec) && !ec) return true;
  }
  return false;
}

std::string SqliteFileName(const fs::path& file) {
  const std::string name = file.string();
  // An empty name stays empty rather than becoming "./".
  return file.is_absolute() || name.empty() ? name : "./" + name;
}

}  // namespace tallyfold
