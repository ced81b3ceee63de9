// The bank's CA certificates: installation puts the package's certificate
// files into the machine's "ROOT" and "CA" stores; removal takes the user's
// own certificates whose private key lives in the product's CSP out of the
// personal store "MY". Root and CA certificates are never removed.
#include <windows.h>
#include <wincrypt.h>

#include <cstring>
#include <cwchar>
#include <cwctype>
#include <string>
#include <vector>

#include "base/Log.h"
#include "engine/Context.h"
#include "engine/Items.h"
#include "engine/StepSupport.h"
#include "package/PackageParser.h"
#include "util/LogText.h"
#include "util/ScopedCertStore.h"
#include "util/ScopedFindHandle.h"
#include "util/ScopedHandle.h"

namespace corvane::engine {
namespace {

constexpr const char* kSource = ".\\PackageExecutor";
constexpr wchar_t kCertFolder[] = L"PackageFiles\\CertToReg\\";
constexpr size_t kPathLimit = 260;
// A certificate file is a few kilobytes; anything far larger is no
// certificate and is not read into memory.
constexpr DWORD kCertFileLimit = 1024 * 1024;

// A failing CryptoAPI call's error, never 0 (which callers take for success).
DWORD LastErrorOrFailure() {
  const DWORD error = ::GetLastError();
  return error != ERROR_SUCCESS ? error : static_cast<DWORD>(ERROR_GEN_FAILURE);
}

// ANSI code-page text to UTF-16, at most `limit` characters.
std::wstring FromAnsi(const char* text, size_t limit) {
  if (!text || !*text) return std::wstring();
  const int length = ::MultiByteToWideChar(CP_ACP, 0, text, -1, nullptr, 0);
  if (length <= 0) return std::wstring();
  std::vector<wchar_t> wide(static_cast<size_t>(length), L'\0');
  ::MultiByteToWideChar(CP_ACP, 0, text, -1, wide.data(), length);
  return Bounded(std::wstring(wide.data()), limit);
}

// The CSP name as the removal steps compare it: the table text passed through
// the ANSI code page (characters it lacks are lost, as the name in the CSP's
// own registration).
std::string CspNameAnsi(const Context& context) {
  return ToLogText(context.Text(L"IDS_CSP_NAME"));
}

bool EndsWithCer(const std::wstring& path) {
  if (path.size() < 3) return false;
  return _wcsicmp(path.c_str() + path.size() - 3, L"cer") == 0;
}

// Roots go to the trusted root store, everything else to the intermediate
// one. Only the file's own name decides: the working directory lies below the
// user's profile, whose folder may itself be called "root".
const char* StoreForFile(const std::wstring& fileName) {
  std::wstring upper = fileName;
  for (wchar_t& c : upper) c = static_cast<wchar_t>(std::towupper(c));
  return upper.find(L"ROOT") != std::wstring::npos ? "ROOT" : "CA";
}

// The whole file; empty when it cannot be opened or read, is empty or is too
// large to be a certificate.
std::vector<BYTE> ReadCertificateFile(const std::wstring& path) {
  ScopedFileHandle file(
      ::CreateFileW(path.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file) return {};
  LARGE_INTEGER size{};
  if (!::GetFileSizeEx(file.Get(), &size) || size.QuadPart <= 0 || size.QuadPart > kCertFileLimit) return {};
  const DWORD length = static_cast<DWORD>(size.QuadPart);
  // One zero byte more than the file holds.
  std::vector<BYTE> bytes(length + 1, 0);
  DWORD read = 0;
  if (!::ReadFile(file.Get(), bytes.data(), length, &read, nullptr) || read != length) return {};
  bytes.resize(length);
  return bytes;
}

// The provider name of the certificate's key-provider property; false when it
// has none (no property, or a property without a provider name).
bool KeyProviderName(PCCERT_CONTEXT cert, std::wstring* name) {
  DWORD size = 0;
  if (!::CertGetCertificateContextProperty(cert, CERT_KEY_PROV_INFO_PROP_ID, nullptr, &size) ||
      size < sizeof(CRYPT_KEY_PROV_INFO))
    return false;
  std::vector<BYTE> buffer(size, 0);
  if (!::CertGetCertificateContextProperty(cert, CERT_KEY_PROV_INFO_PROP_ID, buffer.data(), &size)) return false;
  const auto* info = reinterpret_cast<const CRYPT_KEY_PROV_INFO*>(buffer.data());
  if (!info->pwszProvName) return false;
  *name = info->pwszProvName;
  return true;
}

ScopedCertStore OpenUserPersonalStore() {
  return ScopedCertStore(
      ::CertOpenStore(CERT_STORE_PROV_SYSTEM_W, 0, 0, CERT_SYSTEM_STORE_CURRENT_USER, L"MY"));
}

// Deletes `cert` from its store; the caller still owns (and frees) `cert`.
bool DeleteFromStore(PCCERT_CONTEXT cert) {
  // CertDeleteCertificateFromStore frees the context it is given.
  return ::CertDeleteCertificateFromStore(::CertDuplicateCertificateContext(cert)) != FALSE;
}

// Writes the store's changes through to the registry now, rather than when
// its last reference goes (which a context still held elsewhere delays);
// false when they could not be written.
bool CommitStore(HCERTSTORE store) { return ::CertControlStore(store, 0, CERT_STORE_CTRL_COMMIT, nullptr) != FALSE; }

std::vector<BYTE> Thumbprint(PCCERT_CONTEXT cert) {
  BYTE hash[20] = {};
  DWORD size = sizeof hash;
  if (!::CertGetCertificateContextProperty(cert, CERT_SHA1_HASH_PROP_ID, hash, &size)) return {};
  return std::vector<BYTE>(hash, hash + size);
}

// One of the local machine's system stores, by its UTF-16 name.
ScopedCertStore OpenMachineStore(const std::wstring& name) {
  return ScopedCertStore(
      ::CertOpenStore(CERT_STORE_PROV_SYSTEM_W, 0, 0, CERT_SYSTEM_STORE_LOCAL_MACHINE, name.c_str()),
      CERT_CLOSE_STORE_FORCE_FLAG);
}

// Adds the DER-encoded certificate to the open store; 0, or the error of the
// step that failed.
DWORD AddEncodedCertificate(HCERTSTORE store, const BYTE* encoded, DWORD length) {
  if (!encoded || length == 0) return ERROR_INVALID_PARAMETER;
  ScopedCertContext cert(::CertCreateCertificateContext(X509_ASN_ENCODING, encoded, length));
  if (!cert) return LastErrorOrFailure();
  // Replacing keeps one copy when the installer runs again.
  if (!::CertAddCertificateContextToStore(store, cert.Get(), CERT_STORE_ADD_REPLACE_EXISTING, nullptr))
    return LastErrorOrFailure();
  return 0;
}

bool IsInStore(HCERTSTORE store, PCCERT_CONTEXT cert) {
  ScopedCertContext found(
      ::CertFindCertificateInStore(store, X509_ASN_ENCODING, 0, CERT_FIND_EXISTING, cert, nullptr));
  return static_cast<bool>(found);
}

}  // namespace

Status RootCertificatesItem::Do(Context& context) {
  const std::wstring extractDir = context.ExtractDir();
  if (extractDir.empty()) return Status::Failed("the package's working directory", ERROR_PATH_NOT_FOUND);
  const std::wstring folder = extractDir + kCertFolder;
  const std::wstring pattern = folder + L"*.*";
  if (pattern.size() >= kPathLimit) return Status::Failed("the folder " + ToLogText(folder), ERROR_FILENAME_EXCED_RANGE);

  WIN32_FIND_DATAW found{};
  ScopedFindHandle listing(::FindFirstFileW(pattern.c_str(), &found));
  if (!listing) return Status::Ok();  // a package without certificates
  // Each store is opened once for all the files (at the first file that
  // goes into it) and closed after the last: opening a system store reads
  // every certificate it holds.
  ScopedCertStore root, intermediate;
  Status status;
  do {
    if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) continue;  // ".", ".." and sub-folders
    const std::wstring path = folder + found.cFileName;
    if (!EndsWithCer(path)) continue;
    const std::vector<BYTE> bytes = ReadCertificateFile(path);
    if (bytes.empty()) continue;
    // A file that does not decode is no certificate: passed over.
    ScopedCertContext cert(::CertCreateCertificateContext(X509_ASN_ENCODING, bytes.data(),
                                                          static_cast<DWORD>(bytes.size())));
    if (!cert) {
      WriteLog(kLogWarning, kSource, __LINE__,
               "CPackageExecutor::RegisterRootCert()->%s is no certificate, passed over.", ToLogText(path).c_str());
      continue;
    }
    const char* storeName = StoreForFile(found.cFileName);
    ScopedCertStore& store = std::strcmp(storeName, "ROOT") == 0 ? root : intermediate;
    const std::wstring storeWide = FromAnsi(storeName, kPathLimit);
    if (!store) store = OpenMachineStore(storeWide);
    const std::string what = "the certificate " + ToLogText(found.cFileName) + " in the store " + storeName;
    if (!store) {
      status.Also(Status::Failed(what, LastErrorOrFailure()));
      continue;
    }
    const bool there = IsInStore(store.Get(), cert.Get());
    // Replacing keeps one copy when the installer runs again. The store
    // writes to the registry when committed: a certificate that could not
    // be written there is not in the store either.
    const bool added =
        ::CertAddCertificateContextToStore(store.Get(), cert.Get(), CERT_STORE_ADD_REPLACE_EXISTING, nullptr) &&
        CommitStore(store.Get());
    const DWORD error = added ? 0 : LastErrorOrFailure();
    // One that was not there before goes again when the run is undone
    // (also one that may have been written in part).
    if (!there) {
      const std::vector<BYTE> thumbprint = Thumbprint(cert.Get());
      journal().Record([storeWide, thumbprint, what]() -> Status {
        ScopedCertStore again = OpenMachineStore(storeWide);
        if (!again) return Status::Failed(what, LastErrorOrFailure());
        CRYPT_HASH_BLOB hash = {static_cast<DWORD>(thumbprint.size()), const_cast<BYTE*>(thumbprint.data())};
        ScopedCertContext added(
            ::CertFindCertificateInStore(again.Get(), X509_ASN_ENCODING, 0, CERT_FIND_SHA1_HASH, &hash, nullptr));
        if (added && !DeleteFromStore(added.Get())) return Status::Failed(what, LastErrorOrFailure());
        if (added && !CommitStore(again.Get())) return Status::Failed(what, LastErrorOrFailure());
        return Status::Ok();
      });
    }
    if (!added) {
      WriteLog(kLogError, kSource, __LINE__,
               "CPackageExecutor::RegisterRootCert()->Failed to add %s to the store %s, error code: %d.",
               ToLogText(path).c_str(), storeName, static_cast<int>(error));
      status.Also(Status::Failed(what, error));
    }
  } while (::FindNextFileW(listing.Get(), &found));
  return status;
}

DWORD AddCertificateToStore(const BYTE* encoded, DWORD length, const char* storeName) {
  const std::wstring name = FromAnsi(storeName && *storeName ? storeName : "MY", kPathLimit);
  ScopedCertStore store = OpenMachineStore(name);
  if (!store) return LastErrorOrFailure();
  return AddEncodedCertificate(store.Get(), encoded, length);
}

DWORD UnregisterAllCerts(const Context& context) {
  const std::string cspAnsi = CspNameAnsi(context);
  WriteLog(kLogInfo, kSource, __LINE__, "CPackageExecutor::UnregisterAllCerts()->Unregister all certs for csp(%s)",
           cspAnsi.c_str());
  const std::wstring csp = FromAnsi(cspAnsi.c_str(), 256);
  // Without a name no certificate is bound to the CSP (an empty name would
  // match certificates of other software).
  if (csp.empty()) return 0;

  // One certificate per pass: each pass opens the store afresh and walks it
  // from the start, until a pass deletes nothing. A certificate already
  // deleted once that shows up again (its deletion did not last) is passed
  // over, so the passes always end.
  std::vector<std::vector<BYTE>> done;
  for (;;) {
    ScopedCertStore store = OpenUserPersonalStore();
    if (!store) return LastErrorOrFailure();
    bool deleted = false;
    {
      ScopedCertContext cert;
      while (!deleted && cert.Next(store.Get())) {
        std::wstring provider;
        if (!KeyProviderName(cert.Get(), &provider) || ::lstrcmpiW(provider.c_str(), csp.c_str()) != 0) continue;
        const std::vector<BYTE> thumbprint = Thumbprint(cert.Get());
        bool seen = false;
        for (const auto& d : done) seen = seen || d == thumbprint;
        if (seen) continue;
        WriteLog(kLogInfo, kSource, __LINE__, "CPackageExecutor::UnregisterAllCerts()->unregister a cert.");
        done.push_back(thumbprint);
        // One that cannot be deleted is passed over as well.
        deleted = DeleteFromStore(cert.Get());
      }
    }
    CommitStore(store.Get());
    if (!deleted) return 0;
  }
}

int DeleteCertificatesByProvider(const char* providerName) {
  const std::wstring name = FromAnsi(providerName, kPathLimit);
  if (name.empty()) return -1;
  ScopedCertStore store = OpenUserPersonalStore();
  if (!store) return -1;
  std::vector<std::vector<BYTE>> done;
  {
    ScopedCertContext cert;
    while (cert.Next(store.Get())) {
      std::wstring provider;
      if (!KeyProviderName(cert.Get(), &provider) || provider != name) continue;
      // After a deletion the walk starts again at the first certificate; one
      // that cannot be deleted, or comes back after its deletion, is passed
      // over.
      const std::vector<BYTE> thumbprint = Thumbprint(cert.Get());
      bool seen = false;
      for (const auto& d : done) seen = seen || d == thumbprint;
      if (seen) continue;
      done.push_back(thumbprint);
      if (DeleteFromStore(cert.Get())) cert.Reset();
    }
  }
  CommitStore(store.Get());
  return 0;
}

Status UserCertificatesRemovalItem::Do(Context& context) {
  if (anyCase_) {
    const DWORD error = UnregisterAllCerts(context);
    if (error != 0) return Status::Failed("the user's personal certificate store", error);
    return Status::Ok();
  }
  const std::string csp = CspNameAnsi(context);
  DeleteCertificatesByProvider(csp.c_str());
  return Status::Ok();
}

}  // namespace corvane::engine
