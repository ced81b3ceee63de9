// What the engine's work items work with, handed to each: the install
// configuration, the string tables and the common settings, the unpacked
// package, the program-files directory, the host that sees the progress and
// answers questions, and the run's shared state (a restart needed, a stop
// asked for). Items reach nothing through process-wide instances.
#pragma once

#include <windows.h>

#include <atomic>
#include <cstdint>
#include <string>

class CPackageParser;
class CProgressObserver;

namespace corvane {
class CInstallConfig;
class CUIConfig;
}  // namespace corvane

namespace corvane::engine {

class Context {
 public:
  Context(CInstallConfig& config, CUIConfig& tables, CPackageParser& package, std::wstring programFilesDir,
          CProgressObserver* host)
      : config(config), tables(tables), package(package), programFilesDir(std::move(programFilesDir)), host(host) {}

  CInstallConfig& config;
  CUIConfig& tables;
  CPackageParser& package;
  // The 32-bit program-files directory of the system drive, with a trailing
  // backslash (empty when the Windows directory could not be read).
  std::wstring programFilesDir;
  CProgressObserver* host;  // may be null

  // A file in use could only be replaced or removed at the next restart.
  bool needReboot = false;
  // The user asked to stop (Cancel while the work runs): items that take
  // long look at it between their steps.
  std::atomic<bool> stopRequested{false};

  // The whole text of a string-table key (empty when missing), as the
  // tables give it.
  std::wstring Text(const wchar_t* key) const;
  // A "Const" switch of the string tables; `defaultValue` when absent.
  int32_t Switch(const wchar_t* key, int32_t defaultValue) const;
  // A string of the common settings file; empty when missing.
  std::wstring CommonText(const wchar_t* section, const wchar_t* key, uint32_t capacity) const;
  // An integer of the common settings file; `defaultValue` when 0 or missing.
  int32_t CommonInt(const wchar_t* section, const wchar_t* key, int32_t defaultValue) const;
  // Whether a stop was asked for, here or by the host.
  bool StopRequested() const;
  // The working directory of the unpacked package (trailing backslash).
  std::wstring ExtractDir() const;
};

}  // namespace corvane::engine
