// What the browser steps write for the bank's web site: the Edge
// registration record, and the helpers of InternetExplorer.cpp and Edge.cpp
// that are no engine methods. (The bank's domain and Edge extension are
// product constants: base/Product.h.)
#pragma once

#include <windows.h>

#include "base/Product.h"

namespace corvane {

// Eight texts of 260 characters, built by the Edge items and passed to the
// writer and the remover of the Edge registration.
struct EdgeRegistration {
  wchar_t hostKey[MAX_PATH];             // SOFTWARE\Microsoft\Edge\NativeMessagingHosts\<host>
  wchar_t hostKey32[MAX_PATH];           // the same below SOFTWARE\Wow6432Node
  wchar_t hostValueName[MAX_PATH];       // empty: the key's default value
  wchar_t manifestPath[MAX_PATH];        // the host's manifest file
  wchar_t extensionKey[MAX_PATH];        // SOFTWARE\Microsoft\Edge\Extensions\<id>
  wchar_t extensionKey32[MAX_PATH];      // the same below SOFTWARE\Wow6432Node
  wchar_t extensionValueName[MAX_PATH];  // "update_url"
  wchar_t updateUrl[MAX_PATH];
};

namespace Utils {

// Copies Internet Explorer's version text ("svcVersion", else "Version")
// into `version` (260 characters) and returns its major number; 0 (and an
// empty text) when the version cannot be read or has no ".".
int GetIeVersion(wchar_t* version);

// True when the domain's UTF-16 bytes occur in the compatibility-view list.
bool IeCompViewExists(const wchar_t* domain);

// Appends a record for the domain to the compatibility-view list, creating
// the list when missing. False when nothing was appended, among others when
// the stored list is malformed (it is then left as it is).
bool IeCompViewAdd(const wchar_t* domain);

// Writes a value, creating the key and its parents, in the 64-bit (want64)
// or 32-bit view on 64-bit Windows. True on success; false when the 64-bit
// view is asked for on 32-bit Windows.
bool SetRegValue(HKEY root, const wchar_t* subkey, const wchar_t* name, DWORD type, const BYTE* data, DWORD length,
                 int want64);

}  // namespace Utils
}  // namespace corvane
