#pragma once

#include <filesystem>

namespace tallyfold {

// Flushes `folder`'s entries to the disk, so that a rename into it survives a
// power cut: the rename itself is durable only once its folder is synced.
// File systems that cannot sync a folder are let be; any other failure
// throws Error.
void SyncFolder(const std::filesystem::path& folder);

}  // namespace tallyfold
