// The working directories that earlier runs left behind: an installer that
// was killed (or lost its machine) never came to remove its
// "TesselV2Package_%08X" folder, with the whole package in it.
#pragma once

#include <string>

// Removes, from `base` (the folder the working directory was made in) when it
// is the system Windows directory, every "TesselV2Package_" folder with eight
// hexadecimal digits other than `own` that this program made (owned by
// Administrators or SYSTEM and closed to everybody else, util/FolderTrust.h)
// and whose "CombineFile.combine" no running installer holds: a running one
// keeps its container open from writing it until its end, sharing it with
// readers only, so an exclusive open for deletion succeeds only once that
// installer is gone. Folders without a container (an installer in its first
// moments) and links are left alone. Each removal is logged. One directory
// listing and one open per candidate: cheap enough for every start-up.
void RemoveLeftoverWorkingDirectories(const std::wstring& base, const std::wstring& own);
