// The product's data files: what counts as one, and their deletion below a folder.
#pragma once

#include <filesystem>
#include <string_view>

// True for a file name whose text after its last "." (the whole name when it has none) is one of the
// product's data extensions, in any letter case.
bool IsDataFileName(std::string_view name);

// Deletes the data files below `folder` and then every subfolder that has become empty; the folder
// itself stays. Symbolic links are never followed nor deleted, and folders of another file system are not
// entered. Failures are passed over: what cannot go stays.
void DeleteDataFiles(const std::filesystem::path &folder);
