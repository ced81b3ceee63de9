// The string table of the chosen language and the common settings file.
//
// Every user-visible text, product identifier, registry name and feature
// switch is looked up here by key when it is needed:
//  - GetString: "UIStringTable" of the loaded table, with "$(name)" replaced
//    by the entry "name" of its "PropertyTable" and backslash-n turned into
//    CR LF;
//  - GetHex: the integer switches of "Const", written 0x + eight hex digits;
//  - GetCommonString, GetCommonInt: the plain INI file "InstallConfig_Common.ini",
//    whose strings take their "$(name)" fragments from its [PropertyTable].
// A string table is a signed container (support/SignedContainer.h) holding
// an XML document that declares its encoding.
//
// Threads: the install worker thread reloads tables (the shortcut step walks
// through every language) while the dialog keeps looking texts up. Lookups
// share a reader-writer lock on the table; a reload reads and checks the new
// file outside it and swaps the document under it, so a lookup sees either
// the old table or the new one, never a half-replaced one.
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>

#include "base/Locks.h"
#include "support/KyXml.h"

namespace corvane {

class CUIConfig {
 public:
  // The process-wide instance, created on first use.
  static CUIConfig* GetInstance();

  // Empty: no table, no common file. (The program uses GetInstance; separate
  // instances serve tests.)
  CUIConfig();
  virtual ~CUIConfig();
  CUIConfig(const CUIConfig&) = delete;
  CUIConfig& operator=(const CUIConfig&) = delete;

  // Replaces the string table with the container at `path` (at most 259
  // characters). On failure no table is loaded afterwards.
  bool Load(const wchar_t* path);
  // Sets the common settings file; true when it exists.
  bool SetCommonFile(const wchar_t* path);

  // The text of `key` into `buffer` of *capacity characters (terminator
  // included). On success *capacity is unchanged; on failure it becomes 0 and
  // the thread's last error holds the reason: 0xE0607003 no table loaded,
  // 0xE0607004 the value does not fit, 0xE0607000 a property reference that
  // cannot be replaced (unterminated, unknown, above 127 characters, too long
  // a result, or references that never end), 0xE0607001 unknown encoding,
  // 0xE0600007 a missing section or key (passed on from the XML layer).
  bool GetString(const wchar_t* key, wchar_t* buffer, uint32_t* capacity);
  // The whole text of `key`, whatever its length; empty when the lookup
  // fails (the last error as GetString leaves it).
  std::wstring GetText(const wchar_t* key);
  // The switch `key` of "Const". False when no table is loaded or the value
  // is not 0x (either case) and eight hex digits (*value unchanged); true
  // with the value (at most 0x7FFFFFFF), or with `defaultValue` when the key
  // is absent.
  bool GetHex(const wchar_t* key, int32_t* value, int32_t defaultValue);
  // A string of the common settings file; true when the file is set and the
  // value is not empty. Property references that cannot be replaced stay.
  bool GetCommonString(const wchar_t* section, const wchar_t* key, wchar_t* buffer, uint32_t capacity);
  // An integer of the common settings file; false when no file is set, else
  // true with the value, or `defaultValue` when it is 0 or absent.
  bool GetCommonInt(const wchar_t* section, const wchar_t* key, int32_t* value, int32_t defaultValue);

 private:
  // Looks section/key up in the loaded table (caller holds the lock).
  uint32_t LookupEntry(const wchar_t* section, const wchar_t* key, wchar_t* buffer, uint32_t capacity) const;
  uint32_t SubstituteProperties(wchar_t* buffer, uint32_t capacity) const;

  bool loaded_ = false;
  bool commonSet_ = false;
  wchar_t tablePath_[MAX_PATH] = {};
  wchar_t commonPath_[MAX_PATH] = {};
  KyXmlHandle document_ = nullptr;
  mutable SRWLOCK lock_ = SRWLOCK_INIT;  // guards the five members above
  CriticalSection loadLock_;             // one reload at a time, in call order
};

// The whole text of `key` in the process's active string table, whatever
// its length; empty when the key is missing or no table is loaded. Every
// part of the installer asks for texts through this one call.
std::wstring TableText(const wchar_t* key);

}  // namespace corvane
