// The installation as a transaction, on the demo package in-process: a
// failure planted in the way of each work item, the way Wine lets one be
// planted (a folder where a file goes, a key whose security refuses the
// write, a read-only file, no desktop shell), on a machine without the
// product and over a previous version of it. A required item's failure ends
// with 1603 and the machine as it was before the run (the previous version
// in place and working); a best-effort item's failure ends with success and
// a warning, and only that item's part of the product missing. Then each
// item's Do and Undo alone, on a clean machine and over the previous
// version: Undo leaves the machine as it found it.
//
// Items that cannot fail on Wine or anywhere, and have no row: the closing
// of the product's programs (a program that cannot be ended only makes its
// files wait for the restart) and the icon cache's refresh (a notification
// without a result). The runner's handling of their kinds of failure is
// covered with stand-in items (engine_runner_test.cpp).
#include <gtest/gtest.h>
#include <windows.h>
#include <objbase.h>
#include <sddl.h>
#include <wincrypt.h>
#include <shlobj.h>

#include <cwctype>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "config/InstallConfig.h"
#include "engine_process_helper.h"
#include "engine_test_support.h"
#include "probe/Snapshot.h"
#include "util/FileUtils.h"
#include "util/LogText.h"
#include "util/ScopedRegKey.h"
#include "util/Unattended.h"
#include "win_test_util.h"

using namespace enginetest;
using corvane::CInstallFileInfo;
using corvane::probe::CompareSnapshots;
using corvane::probe::ProductScope;
using corvane::probe::TakeSnapshot;

namespace {

constexpr wchar_t kClsid[] = L"{6F1E2A53-8C4D-4B7E-9A21-3D5C7B9E0F14}";
constexpr wchar_t kUninstallKey[] =
    L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\{3B7E5C21-9A4D-4F18-B6E2-0D8C1A5F7E94}";
constexpr wchar_t kVersionKey[] = L"SOFTWARE\\Selmont\\DRAVIK\\Version";

std::string Narrow(const std::wstring& text) { return corvane::ToLogText(text); }

std::vector<std::string> Machine() { return TakeSnapshot(ProductScope()); }

std::string Show(const std::vector<std::string>& lines) {
  std::string out;
  for (size_t i = 0; i < lines.size() && i < 60; ++i) out += "  " + lines[i] + "\n";
  if (lines.size() > 60) out += "  ... " + std::to_string(lines.size() - 60) + " more\n";
  return out;
}

// The folder of a shell location (CSIDL_...), without a trailing backslash.
std::wstring ShellFolder(int csidl) {
  wchar_t path[MAX_PATH] = {};
  SHGetFolderPathW(nullptr, csidl, nullptr, SHGFP_TYPE_CURRENT, path);
  return path;
}

// A registry key that only reads, for everyone (its owner included), until
// it is restored: the handle that may change its security is kept from
// before, so that the change can be taken back. A key the plant had to
// create goes again.
class ReadOnlyKey {
 public:
  ~ReadOnlyKey() { Restore(); }
  bool Plant(HKEY root, const std::wstring& path, REGSAM view) {
    root_ = root;
    path_ = path;
    view_ = view;
    DWORD disposition = 0;
    if (RegCreateKeyExW(root, path.c_str(), 0, nullptr, 0, READ_CONTROL | WRITE_DAC | view, nullptr, &key_,
                        &disposition) != ERROR_SUCCESS)
      return false;
    created_ = disposition == REG_CREATED_NEW_KEY;
    DWORD size = 0;
    RegGetKeySecurity(key_, DACL_SECURITY_INFORMATION, nullptr, &size);
    before_.assign(size, 0);
    if (RegGetKeySecurity(key_, DACL_SECURITY_INFORMATION, before_.data(), &size) != ERROR_SUCCESS) return false;
    PSECURITY_DESCRIPTOR readOnly = nullptr;
    if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(L"D:P(A;;KR;;;WD)", SDDL_REVISION_1, &readOnly,
                                                              nullptr))
      return false;
    const LONG rc = RegSetKeySecurity(key_, DACL_SECURITY_INFORMATION, readOnly);
    LocalFree(readOnly);
    return rc == ERROR_SUCCESS;
  }
  void Restore() {
    if (!key_) return;
    RegSetKeySecurity(key_, DACL_SECURITY_INFORMATION, before_.data());
    RegCloseKey(key_);
    key_ = nullptr;
    if (created_) RegDeleteKeyExW(root_, path_.c_str(), view_, 0);
  }

 private:
  HKEY root_ = nullptr;
  std::wstring path_;
  REGSAM view_ = 0;
  HKEY key_ = nullptr;
  bool created_ = false;
  std::vector<BYTE> before_;
};

bool SetString(HKEY root, const std::wstring& path, const wchar_t* name, const std::wstring& data, REGSAM view) {
  corvane::ScopedRegKey key;
  if (RegOpenKeyExW(root, path.c_str(), 0, KEY_SET_VALUE | view, key.Receive()) != ERROR_SUCCESS) return false;
  return RegSetValueExW(key.Get(), name, 0, REG_SZ, reinterpret_cast<const BYTE*>(data.c_str()),
                        static_cast<DWORD>((data.size() + 1) * sizeof(wchar_t))) == ERROR_SUCCESS;
}

// The product's control can be created, from its file, by its class: the
// product works as a web page uses it. The DLL is let go again, so that
// nothing of this process holds it for the next run.
bool ControlWorks() {
  if (FAILED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED))) return false;
  CLSID clsid{};
  CLSIDFromString(kClsid, &clsid);
  IUnknown* control = nullptr;
  const HRESULT hr =
      CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown, reinterpret_cast<void**>(&control));
  if (control) control->Release();
  CoFreeUnusedLibrariesEx(0, 0);
  CoUninitialize();
  return SUCCEEDED(hr);
}

// What other software keeps beside the product, in the places the product
// writes to: a program of another product in the maker's folder, another
// program's Run values (both views), another vendor's Edge host, and one
// of the bank's root certificates that someone else had already trusted.
// None of it may go with an Undo or a rollback.
class Neighbours {
 public:
  bool Plant(const std::wstring& makerFolder) {
    if (makerFolder.size() < 4) return false;
    file_ = makerFolder + L"\\Other Product\\other.exe";
    if (!corvane::CreateDirectoryPath((makerFolder + L"\\Other Product\\").c_str()) ||
        !corvane::wintest::WriteFileBytes(file_, "another product's program"))
      return false;
    for (REGSAM view : {kView32, kView64}) {
      corvane::ScopedRegKey run;
      if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, kRun, 0, nullptr, 0, KEY_SET_VALUE | view, nullptr, run.Receive(),
                          nullptr) != ERROR_SUCCESS ||
          !SetString(HKEY_LOCAL_MACHINE, kRun, L"OtherProductTray", kRunData, view))
        return false;
    }
    corvane::ScopedRegKey host;
    if (RegCreateKeyExW(HKEY_CURRENT_USER, kHost, 0, nullptr, 0, KEY_SET_VALUE, nullptr, host.Receive(), nullptr) !=
            ERROR_SUCCESS ||
        !SetString(HKEY_CURRENT_USER, kHost, nullptr, L"C:\\Other\\host.json", 0))
      return false;
    return true;
  }

  // Trusts the first of the package's root certificates in the machine's
  // ROOT store, as someone else had before the run.
  bool TrustFirstPackageRoot() {
    std::vector<CInstallFileInfo> files;
    if (!corvane::CInstallConfig::GetInstance()->GetFiles(files)) return false;
    for (const CInstallFileInfo& entry : files) {
      const std::wstring src = entry.src.GetWide();
      if (src.find(L"\\CertToReg\\") == std::wstring::npos || src.find(L"ROOT") == std::wstring::npos) continue;
      const std::wstring copy = corvane::wintest::TempPath(L"corvane-neighbour.cer");
      if (!CPackageParser::GetInstance()->ExtractFile(src.c_str(), copy.c_str(), 0, nullptr)) return false;
      root_ = corvane::wintest::ReadFileBytes(copy);
      DeleteFileW(copy.c_str());
      HCERTSTORE store = CertOpenStore(CERT_STORE_PROV_SYSTEM_W, 0, 0, CERT_SYSTEM_STORE_LOCAL_MACHINE, L"ROOT");
      if (!store) return false;
      const BOOL added = CertAddEncodedCertificateToStore(store, X509_ASN_ENCODING,
                                                          reinterpret_cast<const BYTE*>(root_.data()),
                                                          static_cast<DWORD>(root_.size()), CERT_STORE_ADD_NEW, nullptr);
      CertCloseStore(store, 0);
      return added != FALSE;
    }
    return false;
  }

  // What of it is gone (empty: all there).
  std::string Missing() const {
    std::string gone;
    if (!file_.empty() && GetFileAttributesW(file_.c_str()) == INVALID_FILE_ATTRIBUTES)
      gone += "another product's program " + Narrow(file_) + "\n";
    for (REGSAM view : {kView32, kView64}) {
      wchar_t data[260] = {};
      DWORD size = sizeof data - sizeof(wchar_t);
      if (RegGetValueW(HKEY_LOCAL_MACHINE, kRun, L"OtherProductTray", RRF_RT_REG_SZ | view, nullptr, data, &size) !=
              ERROR_SUCCESS ||
          std::wstring(data) != kRunData)
        gone += std::string("another program's Run value (") + (view == kView32 ? "32" : "64") + "-bit view)\n";
    }
    if (!KeyExists(HKEY_CURRENT_USER, kHost, 0)) gone += "another vendor's Edge host\n";
    if (!root_.empty()) {
      bool there = false;
      if (HCERTSTORE store = CertOpenStore(CERT_STORE_PROV_SYSTEM_W, 0, 0, CERT_SYSTEM_STORE_LOCAL_MACHINE, L"ROOT")) {
        PCCERT_CONTEXT cert = CertCreateCertificateContext(
            X509_ASN_ENCODING, reinterpret_cast<const BYTE*>(root_.data()), static_cast<DWORD>(root_.size()));
        if (cert) {
          PCCERT_CONTEXT found = CertFindCertificateInStore(store, X509_ASN_ENCODING, 0, CERT_FIND_EXISTING, cert, nullptr);
          there = found != nullptr;
          if (found) CertFreeCertificateContext(found);
          CertFreeCertificateContext(cert);
        }
        CertCloseStore(store, 0);
      }
      if (!there) gone += "the root certificate trusted before the run\n";
    }
    return gone;
  }

  void Remove() {
    if (!file_.empty()) {
      DeleteFileW(file_.c_str());
      const std::wstring folder = file_.substr(0, file_.rfind(L'\\'));
      RemoveDirectoryW(folder.c_str());
    }
    for (REGSAM view : {kView32, kView64}) {
      corvane::ScopedRegKey run;
      if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, kRun, 0, KEY_SET_VALUE | view, run.Receive()) == ERROR_SUCCESS)
        RegDeleteValueW(run.Get(), L"OtherProductTray");
    }
    RegDeleteKeyW(HKEY_CURRENT_USER, kHost);
    file_.clear();
    root_.clear();
  }

 private:
  static constexpr const wchar_t* kRun = L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Run";
  static constexpr const wchar_t* kRunData = L"\"C:\\Other\\tray.exe\"";
  static constexpr const wchar_t* kHost = L"Software\\Microsoft\\Edge\\NativeMessagingHosts\\com.other.vendor.host";
  std::wstring file_;
  std::string root_;
};

class TransactionTest : public ::testing::Test {
 public:
  void SetUp() override {
    ASSERT_TRUE(UseTable());
    ASSERT_TRUE(shell_.Start()) << "no shell window can be set here";
    ASSERT_TRUE(corvane::CInstallConfig::GetInstance()->GetFiles(files_));
    CPackageExecutor engine(nullptr);
    programFiles_ = engine.programFilesDir;
    Clean();
  }
  void TearDown() override { Clean(); }

  void Clean() { RemoveProduct(files_); }
  std::wstring Dest(const std::wstring& leaf) const { return DestOf(files_, leaf); }
  // The maker's folder, above the product's own.
  std::wstring MakerFolder() const {
    const std::wstring logo = Dest(L"\\Res\\Logo.png");
    const std::wstring product = logo.substr(0, logo.size() - wcslen(L"\\Res\\Logo.png"));
    return product.substr(0, product.rfind(L'\\'));
  }

  // The previous version of the product: installed completely, then as the
  // older release left it (its version in the registry, an older shared
  // library, another logo), with the manager tool closed.
  void InstallPreviousVersion() {
    CPackageExecutor engine(nullptr);
    ASSERT_EQ(engine.Install(), 1);
    ASSERT_TRUE(SetString(HKEY_LOCAL_MACHINE, kUninstallKey, L"DisplayVersion", L"3.0.0.6", KEY_WOW64_32KEY));
    ASSERT_TRUE(SetString(HKEY_LOCAL_MACHINE, kVersionKey, L"ManagerVersion", L"3.0.0.6", KEY_WOW64_32KEY));
    ASSERT_TRUE(corvane::wintest::WriteFileBytes(Dest(L"\\Res\\Logo.png"), "the previous logo"));
    {
      corvane::ScopedWow64FsRedirectionOff native;
      for (const CInstallFileInfo& f : files_) {
        const std::wstring dest = f.dest.GetWide();
        if (dest.find(L"SysWOW64") != std::wstring::npos && dest.find(L"dravikcomm") != std::wstring::npos) {
          ASSERT_TRUE(CopyFileW(corvane::wintest::FromArgument(CORVANE_OLDER_DRAVIKCOMM).c_str(), dest.c_str(), FALSE))
              << Narrow(dest);
        }
      }
    }
    std::unique_ptr<corvane::engine::Context> context = NewContext();
    ASSERT_TRUE(DoItem<corvane::engine::CloseProgramsItem>(*context, 0).ok());
    ASSERT_TRUE(ControlWorks()) << "the previous version works before the run";
    Log().Take();
  }

  DesktopShell shell_;
  std::vector<CInstallFileInfo> files_;
  std::wstring programFiles_;
};

// What the plants of one run changed, taken back after it.
struct Planted {
  std::vector<std::unique_ptr<ReadOnlyKey>> keys;
  std::vector<std::wstring> folders;  // made by the plant (in the way, or on the way), deepest last
  std::vector<std::wstring> files;    // made by the plant
  HelperProcess holder;
  bool unattended = false;
  bool noShell = false;

  bool Key(HKEY root, const std::wstring& path, REGSAM view) {
    keys.push_back(std::make_unique<ReadOnlyKey>());
    return keys.back()->Plant(root, path, view);
  }
  // Makes the folders up to `path` (remembering those it made) and, with
  // `itself`, a folder at `path`.
  bool Folders(const std::wstring& path, bool itself) {
    const std::wstring last = itself ? path : path.substr(0, path.find_last_of(L'\\'));
    for (size_t at = last.find(L'\\', 3); ; at = last.find(L'\\', at + 1)) {
      const std::wstring folder = last.substr(0, at);
      if (GetFileAttributesW(folder.c_str()) == INVALID_FILE_ATTRIBUTES) {
        if (!CreateDirectoryW(folder.c_str(), nullptr)) return false;
        folders.push_back(folder);
      }
      if (at == std::wstring::npos) return true;
    }
  }
  void Clear() {
    for (auto it = keys.rbegin(); it != keys.rend(); ++it) (*it)->Restore();
    keys.clear();
    holder.Stop();
    if (unattended) corvane::SetUnattended(false);
    unattended = false;
    corvane::ScopedWow64FsRedirectionOff native;
    for (const std::wstring& f : files) DeleteFileW(f.c_str());
    for (auto it = folders.rbegin(); it != folders.rend(); ++it) RemoveDirectoryW(it->c_str());
    folders.clear();
    files.clear();
  }
};

// One row: the item whose failure is planted, whether it is required, part
// of the record that names the failure, and (best-effort) the paths of the
// product that the failure leaves out.
struct Failure {
  const char* item;
  bool required;
  bool overPrevious;  // also planted over the previous version
  std::string logged;
  std::vector<std::string> missing;
  std::function<bool(TransactionTest&, Planted&)> plant;
  // A path the plant put there that the product's own COM server deletes
  // on its way back (Wine lets it: see the row).
  std::string deletedByServer = std::string();
};

std::string Lower(std::wstring text) {
  for (wchar_t& c : text) c = static_cast<wchar_t>(towlower(c));
  return Narrow(text);
}

// Takes the package's certificates out of the machine's ROOT and CA stores,
// so that the run adds them anew. They are read from the package (a
// removal takes the unpacked copies away with the product's files); with
// `unpack`, they are also unpacked where the installation puts them for
// its certificate item.
bool WithoutPackageCertificates(bool unpack = false) {
  std::vector<CInstallFileInfo> files;
  if (!corvane::CInstallConfig::GetInstance()->GetFiles(files)) return false;
  int found = 0;
  for (const CInstallFileInfo& entry : files) {
    const std::wstring src = entry.src.GetWide();
    if (src.find(L"\\CertToReg\\") == std::wstring::npos) continue;
    const std::wstring copy = corvane::wintest::TempPath(L"corvane-transaction.cer");
    DeleteFileW(copy.c_str());
    if (!CPackageParser::GetInstance()->ExtractFile(src.c_str(), copy.c_str(), 0, nullptr)) return false;
    const std::string bytes = corvane::wintest::ReadFileBytes(copy);
    DeleteFileW(copy.c_str());
    if (unpack && !CPackageParser::GetInstance()->ExtractFile(src.c_str(), entry.dest.GetWide(), 0, nullptr))
      return false;
    PCCERT_CONTEXT cert = CertCreateCertificateContext(X509_ASN_ENCODING, reinterpret_cast<const BYTE*>(bytes.data()),
                                                       static_cast<DWORD>(bytes.size()));
    if (!cert) continue;
    ++found;
    for (const wchar_t* name : {L"ROOT", L"CA"}) {
      HCERTSTORE store = CertOpenStore(CERT_STORE_PROV_SYSTEM_W, 0, 0, CERT_SYSTEM_STORE_LOCAL_MACHINE, name);
      if (!store) continue;
      for (PCCERT_CONTEXT there;
           (there = CertFindCertificateInStore(store, X509_ASN_ENCODING, 0, CERT_FIND_EXISTING, cert, nullptr));)
        CertDeleteCertificateFromStore(there);
      CertControlStore(store, 0, CERT_STORE_CTRL_COMMIT, nullptr);
      CertCloseStore(store, 0);
    }
    CertFreeCertificateContext(cert);
  }
  return found > 0;
}

std::vector<Failure> Failures() {
  const std::wstring startMenu = ShellFolder(CSIDL_COMMON_PROGRAMS);
  const std::wstring localAppData = ShellFolder(CSIDL_LOCAL_APPDATA);
  const std::wstring windows = ShellFolder(CSIDL_WINDOWS);
  const std::string run = "CPackageExecutor::Run()->";
  const std::wstring classKey = std::wstring(L"SOFTWARE\\Classes\\CLSID\\") + kClsid;
  return {
      // A program holds a product module and, unattended, nobody agrees to
      // close it: the run stops before anything is touched, as when the
      // user cancels (1602).
      {"OccupancyItem", true, true, run + "OccupancyItem: stopped (", {},
       [](TransactionTest&, Planted& p) {
         corvane::CCodePageString modules, proxy, exclude;
         if (!corvane::CInstallConfig::GetInstance()->GetCheckModules(modules, proxy, exclude)) return false;
         const std::wstring list = modules.GetWide();
         const std::wstring module = list.substr(0, list.find(L'|'));
         if (GetFileAttributesW(module.c_str()) == INVALID_FILE_ATTRIBUTES) {
           if (!p.Folders(module, false) ||
               !CopyFileW(corvane::wintest::FromArgument(CORVANE_ENGINE_HOLD_DLL).c_str(), module.c_str(), FALSE))
             return false;
           p.files.push_back(module);
         }
         p.unattended = true;
         corvane::SetUnattended(true);
         return p.holder.Start(HelperProgram(), L"--load", module);
       }},
      // Someone's folder where a program of the product goes (one the
      // previous version did not have).
      {"DeployItem", true, true, run + "DeployItem failed: the file ", {},
       [](TransactionTest& t, Planted& p) {
         const std::wstring path = t.Dest(L"\\DravikKeyMonitor.exe");
         DeleteFileW(path.c_str());
         return p.Folders(path, true);
       }},
      // The control's class key refuses the 64-bit control's registration:
      // its DllRegisterServer fails. (Its own clean-up then deletes the key,
      // which Wine allows although the key's security refuses DELETE; on
      // Windows the key stays.)
      {"DeployItem", true, true, run + "DeployItem failed: the COM server ", {},
       [classKey](TransactionTest&, Planted& p) { return p.Key(HKEY_LOCAL_MACHINE, classKey, KEY_WOW64_64KEY); },
       "hklm\\software\\classes\\clsid\\" + Lower(kClsid)},
      // The uninstall entry's key refuses the write.
      {"ProductRegistrationItem", true, true,
       run + "ProductRegistrationItem failed: the key HKLM\\" + Narrow(kUninstallKey), {},
       [](TransactionTest&, Planted& p) { return p.Key(HKEY_LOCAL_MACHINE, kUninstallKey, KEY_WOW64_32KEY); }},
      // The intermediate authorities' store refuses the write, the
      // package's certificates not in the stores before.
      {"RootCertificatesItem", true, false, run + "RootCertificatesItem failed: the certificate ", {},
       [](TransactionTest&, Planted& p) {
         const wchar_t* key = L"SOFTWARE\\Microsoft\\SystemCertificates\\CA\\Certificates";
         return WithoutPackageCertificates() && p.Key(HKEY_LOCAL_MACHINE, key, KEY_WOW64_32KEY) &&
                p.Key(HKEY_LOCAL_MACHINE, key, KEY_WOW64_64KEY);
       }},
      // A file where the bank's Start-menu folder goes.
      {"ShortcutsItem", false, false, run + "ShortcutsItem did not succeed: ",
       {Lower(startMenu) + "\\selmont bank", Lower(startMenu) + "\\selmont bank\\*"},
       [startMenu](TransactionTest&, Planted& p) {
         p.files.push_back(startMenu + L"\\Selmont Bank");
         return corvane::wintest::WriteFileBytes(startMenu + L"\\Selmont Bank", "in the way");
       }},
      // The Run key refuses the write.
      {"RunValuesItem", false, false, run + "RunValuesItem did not succeed: ",
       {"hklm\\software\\microsoft\\windows\\currentversion\\run"},
       [](TransactionTest&, Planted& p) {
         return p.Key(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Run", KEY_WOW64_32KEY);
       }},
      // The user's native messaging host key refuses the write.
      {"EdgeRegistrationItem", false, false, run + "EdgeRegistrationItem did not succeed: ",
       {"hkcu\\software\\microsoft\\edge", "hkcu\\software\\microsoft\\edge\\*", "hklm\\software\\microsoft\\edge",
        "hklm\\software\\microsoft\\edge\\*"},
       [](TransactionTest&, Planted& p) {
         return p.Key(HKEY_CURRENT_USER, L"Software\\Microsoft\\Edge\\NativeMessagingHosts\\com.google.chrome.dravik.qx",
                      KEY_WOW64_64KEY);
       }},
      // The bank's extension switched off in a profile whose file another
      // program holds: it cannot be replaced.
      {"EdgeProfileItem", false, false, run + "EdgeProfileItem did not succeed: the file ",
       {Lower(localAppData) + "\\microsoft\\edge", Lower(localAppData) + "\\microsoft\\edge\\*"},
       [localAppData](TransactionTest&, Planted& p) {
         const std::wstring file = localAppData + L"\\Microsoft\\Edge\\User Data\\Default\\Secure Preferences";
         p.files.push_back(file);
         return p.Folders(file, false) &&
                corvane::wintest::WriteFileBytes(
                    file, "{\"extensions\":{\"settings\":{\"pdkhmabcfjnoleigkhdapmcbfonjlegi\":{\"state\":2}}}}") &&
                p.holder.Start(HelperProgram(), L"--hold", file);
       }},
      // The bank's trusted-site key refuses the write (an earlier
      // installation's site taken out first: a removal leaves it).
      {"InternetExplorerItem", false, false, run + "InternetExplorerItem did not succeed: ",
       {"hkcu\\software\\microsoft\\windows\\currentversion\\internet settings",
        "hkcu\\software\\microsoft\\windows\\currentversion\\internet settings\\*",
        "hkcu\\software\\microsoft\\internet explorer\\*"},
       [](TransactionTest&, Planted& p) {
         const wchar_t* site =
             L"Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings\\ZoneMap\\Domains\\"
             L"selmontbank.com.example";
         RegDeleteTreeW(HKEY_CURRENT_USER, site);
         RegDeleteKeyW(HKEY_CURRENT_USER, site);
         return p.Key(HKEY_CURRENT_USER, site, 0);
       }},
      // No desktop shell: no user to start the manager tool for.
      {"StartManagerItem", false, false, run + "StartManagerItem did not succeed: the manager tool ", {"process"},
       [](TransactionTest&, Planted& p) {
         p.noShell = true;
         return true;
       }},
      // A folder where the scheduled task's file goes.
      {"AutorunTaskItem", false, false, run + "AutorunTaskItem did not succeed: the scheduled task ",
       {Lower(windows) + "\\tasks\\dravikqxautoruntask.job"},
       [windows](TransactionTest&, Planted& p) { return p.Folders(windows + L"\\Tasks\\DravikQxAutoRunTask.job", true); }},
  };
}

// The differences that do not fall under `missing` ("process": the
// processes).
std::vector<std::string> Unexpected(const std::vector<std::string>& changes, const std::vector<std::string>& missing) {
  std::vector<std::string> before, after, paths;
  for (const std::string& m : missing)
    if (m != "process") paths.push_back(m);
  const bool processes = paths.size() != missing.size();
  for (const std::string& line : changes) {
    if (processes && line.compare(2, 8, "process ") == 0) continue;
    (line[0] == '-' ? before : after).push_back(line.substr(2));
  }
  // Filtered by path, as CompareSnapshots does.
  return CompareSnapshots(before, after, paths);
}

// The warnings and errors of the engine in a run's records.
std::string Complaints(const std::vector<corvane::LogRecord>& records) {
  std::string out;
  for (const corvane::LogRecord& r : records)
    if (r.level >= 2) out += "  " + r.text + "\n";
  return out;
}

}  // namespace

TEST_F(TransactionTest, AFailedItemLeavesTheMachineAsItWasOrOnlyItsPartMissing) {
  // Every row runs beside other software's files and values.
  Neighbours neighbours;
  ASSERT_TRUE(neighbours.Plant(MakerFolder()));
  // What a complete installation leaves, for the best-effort rows.
  {
    CPackageExecutor engine(nullptr);
    ASSERT_EQ(engine.Install(), 1);
  }
  const std::vector<std::string> complete = Machine();
  Clean();

  // Rows on a clean machine, then over the previous version. A required
  // failure leaves the machine as it was, so the next row starts from
  // there; a best-effort one leaves the product, which goes again.
  const std::vector<Failure> failures = Failures();
  for (bool previous : {false, true}) {
    if (previous) InstallPreviousVersion();
    if (HasFatalFailure()) return;
    for (const Failure& f : failures) {
      if (previous && !f.overPrevious) continue;
      SCOPED_TRACE(std::string(f.item) + (previous ? ", over the previous version" : ", on a clean machine") +
                   ": " + f.logged);
      Planted planted;
      ASSERT_TRUE(f.plant(*this, planted)) << "the failure could not be planted";
      if (planted.noShell) shell_.Stop();
      const std::vector<std::string> before = Machine();

      CPackageExecutor engine(nullptr);
      engine.Install();
      const std::vector<corvane::LogRecord> records = Log().Take();
      const std::vector<std::string> after = Machine();
      planted.Clear();
      if (planted.noShell) {
        ASSERT_TRUE(shell_.Start());
      }
      EXPECT_EQ(neighbours.Missing(), "") << "the run took away what other software had";

      const bool stopped = std::string(f.item) == "OccupancyItem";
      EXPECT_EQ(engine.ExitCode(), stopped ? 1602 : f.required ? 1603 : 0);
      EXPECT_EQ(CountLog(records, stopped || !f.required ? 2 : 3, f.logged), 1)
          << "no record: " << f.logged << "\nthe run's warnings and errors:\n"
          << Complaints(records);
      if (f.required) {
        EXPECT_EQ(CountLog(records, 2, "CPackageExecutor::Rollback()->Undoing "), 1);
        std::vector<std::string> changes = CompareSnapshots(before, after);
        if (!f.deletedByServer.empty()) changes = Unexpected(changes, {f.deletedByServer});
        EXPECT_TRUE(changes.empty()) << "the machine is not as it was:\n" << Show(changes);
        if (previous) {
          EXPECT_TRUE(ControlWorks()) << "the previous version no longer works";
        }
      } else {
        const std::vector<std::string> changes = Unexpected(CompareSnapshots(complete, after), f.missing);
        EXPECT_TRUE(changes.empty()) << "more than this item's part differs from a complete installation:\n"
                                     << Show(changes);
        EXPECT_FALSE(CompareSnapshots(complete, after).empty()) << "the failure left nothing out";
        Clean();
      }
    }
  }
  Clean();
  EXPECT_EQ(neighbours.Missing(), "") << "the removal took away what other software had";
  neighbours.Remove();
}

TEST_F(TransactionTest, EachItemAloneUndoesWhatItDid) {
  using namespace corvane::engine;
  struct Trip {
    const char* name;
    std::function<std::unique_ptr<WorkItem>()> make;
    bool changes;  // Do changes a clean machine
  };
  const Trip trips[] = {
      {"AutorunTaskRemovalItem", [] { return std::make_unique<AutorunTaskRemovalItem>(0); }, false},
      {"CloseProgramsItem", [] { return std::make_unique<CloseProgramsItem>(0); }, false},
      {"OccupancyItem", [] { return std::make_unique<OccupancyItem>(true, 0); }, false},
      {"DeployItem", [] { return std::make_unique<DeployItem>(0); }, true},
      {"ShortcutsItem", [] { return std::make_unique<ShortcutsItem>(0); }, true},
      {"ProductRegistrationItem", [] { return std::make_unique<ProductRegistrationItem>(0); }, true},
      {"RunValuesItem", [] { return std::make_unique<RunValuesItem>(0); }, true},
      {"RootCertificatesItem", [] { return std::make_unique<RootCertificatesItem>(0); }, true},
      {"EdgeRegistrationItem", [] { return std::make_unique<EdgeRegistrationItem>(0); }, false},
      {"EdgeProfileItem", [] { return std::make_unique<EdgeProfileItem>(0); }, true},
      {"InternetExplorerItem", [] { return std::make_unique<InternetExplorerItem>(0); }, false},
      {"StartManagerItem", [] { return std::make_unique<StartManagerItem>(0); }, false},
      {"IconCacheItem", [] { return std::make_unique<IconCacheItem>(0); }, false},
      {"AutorunTaskItem", [] { return std::make_unique<AutorunTaskItem>(0); }, true},
  };
  // A user whose Edge switched the bank's extension off.
  const std::wstring profile = ShellFolder(CSIDL_LOCAL_APPDATA) + L"\\Microsoft\\Edge\\User Data\\Default";
  const std::wstring preferences = profile + L"\\Secure Preferences";
  corvane::CreateDirectoryPath((profile + L"\\").c_str());
  Neighbours neighbours;
  ASSERT_TRUE(neighbours.Plant(MakerFolder()));

  for (const Trip& trip : trips) {
    SCOPED_TRACE(trip.name);
    // The certificates stay when the product goes: out of the stores, so
    // that the item adds them, but for one root that someone else trusted
    // before the run, which stays after Undo.
    if (std::string(trip.name) == "RootCertificatesItem") {
      ASSERT_TRUE(WithoutPackageCertificates(true));
      ASSERT_TRUE(neighbours.TrustFirstPackageRoot());
    }
    ASSERT_TRUE(corvane::wintest::WriteFileBytes(
        preferences, "{\"extensions\":{\"settings\":{\"pdkhmabcfjnoleigkhdapmcbfonjlegi\":{\"state\":2}}}}"));
    const std::vector<std::string> before = Machine();
    std::unique_ptr<Context> context = NewContext();
    std::unique_ptr<WorkItem> item = trip.make();
    item->Do(*context);
    const std::vector<std::string> done = Machine();
    const Status undone = item->Undo(*context);
    const std::vector<std::string> after = Machine();
    Log().Take();
    EXPECT_TRUE(undone.ok()) << undone.Describe();
    const std::vector<std::string> changes = CompareSnapshots(before, after);
    EXPECT_TRUE(changes.empty()) << "Undo left:\n" << Show(changes);
    EXPECT_EQ(!CompareSnapshots(before, done).empty(), trip.changes) << Show(CompareSnapshots(before, done));
    EXPECT_EQ(neighbours.Missing(), "") << "Undo took away what other software had";
  }
  DeleteFileW(preferences.c_str());
  neighbours.Remove();
}
