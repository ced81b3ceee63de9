// The product's constants, in one place: what the installer is (its version,
// the package resource it carries), the product's names on the machine (its
// registry keys, folders and scheduled task) and the bank's side (web
// domain, Edge extension). Everything else about the product comes from the
// package's configuration and string tables.
#pragma once

#include <windows.h>

namespace corvane {

// --- The installer ------------------------------------------------------------
// Written into the uninstall entry and the maker's version key, and compared
// by the version gate at start-up.
inline constexpr wchar_t kProductVersion[] = L"2.5.0.35";
// The package container: a resource of type 256, name 164.
inline constexpr WORD kPackageResourceType = 256;
inline constexpr WORD kPackageResourceName = 164;
// The fourteen languages in the program's standard order (LANGIDs).
inline constexpr DWORD kProductLanguages[] = {2052, 1028, 1033, 1049, 1036, 1041, 1042,
                                              1025, 1057, 1045, 1054, 1031, 1087, 1043};

// --- Registry (HKLM unless said otherwise) -------------------------------------
// The list of installed programs; the product's entry is this plus its product
// code (IDS_PRODUCT_CODE).
inline constexpr wchar_t kUninstallKey[] = L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\";
// The programs started at every logon.
inline constexpr wchar_t kRunKey[] = L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Run";
// The maker's key, in the native view and as a 32-bit process sees the
// 32-bit view of a 64-bit system; the version key below it; the user's (HKCU).
inline constexpr wchar_t kMakerKey[] = L"SOFTWARE\\Selmont";
inline constexpr wchar_t kMakerKey32OnWow64[] = L"SOFTWARE\\WOW6432Node\\Selmont";
inline constexpr wchar_t kMakerVersionKey[] = L"SOFTWARE\\Selmont\\DRAVIK\\Version\\";
inline constexpr wchar_t kMakerUserKey[] = L"Software\\Selmont";

// --- Folders and tasks ---------------------------------------------------------
// The program-files folder of 32-bit programs below the system drive's root,
// on a 64-bit and on a 32-bit system.
inline constexpr wchar_t kProgramFilesX86Folder[] = L"Program Files (x86)";
inline constexpr wchar_t kProgramFilesFolder[] = L"Program Files";
// The browser add-ins' folder below the program-files folder (trailing
// backslash): the Edge native messaging host and its manifest.
inline constexpr wchar_t kBrowserPluginFolder[] = L"DRAVIKEbankTools\\DRAVIKEbankPlugin\\";
// The Edge native messaging host's program and its manifest, in that folder.
inline constexpr wchar_t kNativeHostFile[] = L"dravik.chrome.QX.NativeHost.exe";
inline constexpr wchar_t kEdgeManifestFile[] = L"dravik.edge.qx.plugin-win.json";
// The scheduled task that starts the manager tool while the user is logged on.
inline constexpr wchar_t kAutoRunTaskName[] = L"DravikQxAutoRunTask";

// --- The program's own folders -------------------------------------------------
// The package's working directory and the uninstallation copy's folder (the
// copy's file has the folder's name and ".exe"): the prefix and eight
// hexadecimal digits (util/PrivateFolder.h makes and recognises them).
inline constexpr wchar_t kWorkingDirectoryPrefix[] = L"TesselV2Package_";
inline constexpr wchar_t kUninstallCopyPrefix[] = L"Uinstallation_";
// The log channel's namespace record of a process: its mutex and its file
// mapping in the session's namespace, each this prefix and the process id.
inline constexpr wchar_t kNamespaceRecordMutexPrefix[] = L"Local\\TesselV2_Mutex_";
inline constexpr wchar_t kNamespaceRecordMappingPrefix[] = L"Local\\TesselV2_MapFile_";

// --- The bank ------------------------------------------------------------------
// The bank's web domain D: its own label L followed by the two-label country
// suffix S. Internet Explorer's trusted-sites entry uses D, or S with a
// "*.L" subkey for versions before 7; the compatibility-view list uses D.
inline constexpr wchar_t kBankDomain[] = L"selmontbank.com.example";
inline constexpr wchar_t kBankLabel[] = L"selmontbank";
inline constexpr wchar_t kBankSuffix[] = L"com.example";
// The bank's Edge extension and the native messaging host it talks to.
inline constexpr wchar_t kEdgeExtensionId[] = L"pdkhmabcfjnoleigkhdapmcbfonjlegi";
inline constexpr wchar_t kNativeHostName[] = L"com.google.chrome.dravik.qx";
// Where Edge looks for updates of an extension from its store.
inline constexpr wchar_t kEdgeUpdateUrl[] = L"https://edge.microsoft.com/extensionwebstorebase/v1/crx";

}  // namespace corvane
