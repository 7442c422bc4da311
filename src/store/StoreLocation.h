#pragma once

// Where the window keeps its working store.
//
// A window started from its build tree keeps the store beside the program, as
// a checkout always has: the build marks that folder with kBuildTreeMarker,
// which installing never copies. An installed window cannot count on writing
// its own folder (/usr/bin), so it keeps its store in the user's data folder,
// $XDG_DATA_HOME/tallyfold (by default ~/.local/share/tallyfold), made from
// the installed template on the first start.

#include <filesystem>

namespace tallyfold::store {

inline constexpr const char* kBuildTreeMarker = "tallyfold-build-tree";
inline constexpr const char* kDataFolderName = "tallyfold";

// The user's data folder by the XDG base directory rules: `xdgDataHome` when
// it is an absolute path, else `home`/.local/share. Either may be null (the
// variable is not set). Throws Error when neither gives a folder.
std::filesystem::path UserDataFolder(const char* xdgDataHome, const char* home);

struct WindowStore {
  std::filesystem::path folder;  // holds the store file kStoreFileName
  bool installed = false;        // the store is the user's, made by ProvideStore
};

// The store folder of a window whose program lies in `programFolder`, with the
// environment's XDG_DATA_HOME and HOME. Throws Error as UserDataFolder.
WindowStore FindWindowStore(const std::filesystem::path& programFolder, const char* xdgDataHome, const char* home);

// Gives an installed window its store on the first start. When nothing stands
// at `store`, makes its folder (open to the user alone when new) and puts a
// copy of `storeTemplate` there, or a new empty store when the template is
// missing. The file appears whole or not at all. Whatever stands at `store`
// already, a dangling link included, is left as it is. Throws Error when the
// folder or the file cannot be written.
void ProvideStore(const std::filesystem::path& store, const std::filesystem::path& storeTemplate);

}  // namespace tallyfold::store
