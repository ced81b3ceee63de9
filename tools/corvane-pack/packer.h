// The packer's operations, as a library so that tests can drive them.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace corvane::pack {

inline constexpr unsigned kDefaultCodePage = 936;

// Packs `folder` into a container at `output`. The folder itself becomes the
// one top-level directory. Members are stored sorted by their UTF-8 names, so
// the same folder always gives the same bytes. The output is written to a
// temporary file first and only then renamed into place.
bool CreateContainer(const std::filesystem::path& folder, const std::filesystem::path& output,
                     unsigned code_page, std::string& error);

struct ListedEntry {
  std::string path;  // UTF-8, with backslashes, as the installer sees it
  uint64_t offset = 0;
  uint32_t size = 0;
  bool is_directory = false;
};

bool ListContainer(const std::filesystem::path& container, unsigned code_page,
                   std::vector<ListedEntry>& entries, std::string& error);

// Copies the file at `package_path` (UTF-8, e.g. "\PackageFiles\Reg\x86.reg")
// to `output`. Uses the first match in reading order, as the installer does.
bool ExtractEntry(const std::filesystem::path& container, const std::string& package_path,
                  const std::filesystem::path& output, unsigned code_page, std::string& error);

// Walks the whole container, reads every file body and checks every name
// converts; reports the first inconsistency.
bool VerifyContainer(const std::filesystem::path& container, unsigned code_page, std::string& error,
                     size_t* file_count = nullptr);

}  // namespace corvane::pack
