// The certificate steps: the demo package's five CA certificates land in the
// machine's ROOT and CA stores (read back through CryptoAPI by subject and
// thumbprint), once each however often the step runs, whatever the working
// directory is called; files that are no certificate are passed over; and
// the removal steps take exactly the user's certificates bound to the CSP.
#include <gtest/gtest.h>
#include <windows.h>
#include <wincrypt.h>

#include <cstdio>
#include <string>
#include <vector>

#include "config/InstallConfig.h"
#include "engine_test_support.h"
#include "package/PackageParser.h"
#include "util/ScopedCertStore.h"
#include "win_test_util.h"

using namespace enginetest;
using corvane::ScopedCertContext;
using corvane::ScopedCertStore;

namespace {

const wchar_t* const kDemoCerts[] = {L"SelmontPersonal_ROOT", L"SelmontPersonal_CA", L"SelmontCorporate_ROOT",
                                     L"SelmontCorporate_CA", L"SelmontGeneral_ROOT"};
const wchar_t kCsp[] = L"Q&X CSP for DRAVIK V5";  // IDS_CSP_NAME of the demo tables

std::wstring CertFolder() { return ExtractDir() + L"PackageFiles\\CertToReg\\"; }

// Puts the package's certificate files into the working directory, as the
// deployment of the install configuration's file entries does.
void DeployCertificateFiles() {
  std::vector<corvane::CInstallFileInfo> files;
  ASSERT_TRUE(corvane::CInstallConfig::GetInstance()->GetFiles(files));
  int deployed = 0;
  for (const corvane::CInstallFileInfo& f : files) {
    if (_wcsnicmp(f.dest.GetWide(), CertFolder().c_str(), CertFolder().size()) != 0) continue;
    if (GetFileAttributesW(f.dest.GetWide()) != INVALID_FILE_ATTRIBUTES) {
      ++deployed;
      continue;
    }
    int reboot = 0;
    ASSERT_TRUE(CPackageParser::GetInstance()->ExtractFile(f.src.GetWide(), f.dest.GetWide(), 0, &reboot));
    ++deployed;
  }
  ASSERT_EQ(deployed, 5) << "the demo configuration's certificate entries";
}

std::vector<BYTE> FileBytes(const std::wstring& path) {
  const std::string bytes = corvane::wintest::ReadFileBytes(path);
  return std::vector<BYTE>(bytes.begin(), bytes.end());
}

ScopedCertStore OpenStore(DWORD location, const wchar_t* name) {
  return ScopedCertStore(CertOpenStore(CERT_STORE_PROV_SYSTEM_W, 0, 0, location, name));
}

std::vector<BYTE> Thumbprint(PCCERT_CONTEXT cert) {
  BYTE hash[20] = {};
  DWORD size = sizeof hash;
  if (!CertGetCertificateContextProperty(cert, CERT_SHA1_HASH_PROP_ID, hash, &size)) return {};
  return std::vector<BYTE>(hash, hash + size);
}

std::wstring Subject(PCCERT_CONTEXT cert) {
  wchar_t text[512] = {};
  CertNameToStrW(X509_ASN_ENCODING, &cert->pCertInfo->Subject, CERT_X500_NAME_STR, text, 512);
  return text;
}

// The subject's common name, for the probe (the whole X.500 text holds
// quotation marks).
std::string CommonName(const std::vector<BYTE>& der) {
  ScopedCertContext cert(CertCreateCertificateContext(X509_ASN_ENCODING, der.data(), static_cast<DWORD>(der.size())));
  char name[256] = {};
  if (cert) CertGetNameStringA(cert.Get(), CERT_NAME_SIMPLE_DISPLAY_TYPE, 0, nullptr, name, sizeof name);
  return name;
}

// A certificate as the test knows it: its subject and SHA-1 thumbprint.
struct Known {
  std::wstring subject;
  std::vector<BYTE> thumbprint;
};

Known Describe(const std::vector<BYTE>& der) {
  ScopedCertContext cert(CertCreateCertificateContext(X509_ASN_ENCODING, der.data(), static_cast<DWORD>(der.size())));
  if (!cert) return {};
  return {Subject(cert.Get()), Thumbprint(cert.Get())};
}

// How many certificates of the store have this thumbprint, and whether each
// of them carries the expected subject.
int CountInStore(DWORD location, const wchar_t* store, const Known& known, bool* subjectsMatch) {
  ScopedCertStore s = OpenStore(location, store);
  if (!s) return -1;
  int n = 0;
  *subjectsMatch = true;
  ScopedCertContext cert;
  while (cert.Next(s.Get())) {
    if (Thumbprint(cert.Get()) != known.thumbprint) continue;
    ++n;
    if (Subject(cert.Get()) != known.subject) *subjectsMatch = false;
  }
  return n;
}

void RemoveFromStore(DWORD location, const wchar_t* store, const std::vector<BYTE>& thumbprint) {
  ScopedCertStore s = OpenStore(location, store);
  if (!s) return;
  CRYPT_HASH_BLOB blob = {static_cast<DWORD>(thumbprint.size()), const_cast<BYTE*>(thumbprint.data())};
  for (;;) {
    PCCERT_CONTEXT found = CertFindCertificateInStore(s.Get(), X509_ASN_ENCODING, 0, CERT_FIND_SHA1_HASH, &blob, nullptr);
    if (!found || !CertDeleteCertificateFromStore(found)) break;
  }
  CertControlStore(s.Get(), 0, CERT_STORE_CTRL_COMMIT, nullptr);
}

class CertificatesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(UseTable());
    Log().Take();
    DeployCertificateFiles();
    for (const wchar_t* name : kDemoCerts) {
      const std::vector<BYTE> der = FileBytes(CertFolder() + name + L".cer");
      ASSERT_FALSE(der.empty()) << "demo certificate missing";
      demo_.push_back(Describe(der));
      ASSERT_FALSE(demo_.back().thumbprint.empty());
      ders_.push_back(der);
    }
  }
  void TearDown() override { CleanMachineStores(); }
  void CleanMachineStores() {
    for (const Known& k : demo_)
      for (const wchar_t* store : {L"ROOT", L"CA", L"MY"}) RemoveFromStore(CERT_SYSTEM_STORE_LOCAL_MACHINE, store, k.thumbprint);
  }
  RecordingObserver observer_;
  CPackageExecutor engine_{&observer_};
  std::unique_ptr<corvane::engine::Context> context_ = NewContext(&observer_);
  std::vector<Known> demo_;
  std::vector<std::vector<BYTE>> ders_;
};

TEST_F(CertificatesTest, DemoCertificatesLandOnceEachInTheirStoreByTheirOwnName) {
  // Each certificate goes by its own file name, not by the folders on its
  // path (an elevated run unpacks below the Windows directory; a run in a
  // temporary directory below C:\users\root, Wine's user, must not send the
  // intermediates into the root store either).
  for (int run = 1; run <= 2; ++run) {
    SCOPED_TRACE(run);
    ASSERT_TRUE(DoItem<corvane::engine::RootCertificatesItem>(*context_, 0).ok());
    for (size_t i = 0; i < demo_.size(); ++i) {
      SCOPED_TRACE(std::string(kDemoCerts[i], kDemoCerts[i] + wcslen(kDemoCerts[i])));
      const bool isRoot = std::wstring(kDemoCerts[i]).find(L"_ROOT") != std::wstring::npos;
      bool subjectOk = false;
      EXPECT_EQ(CountInStore(CERT_SYSTEM_STORE_LOCAL_MACHINE, isRoot ? L"ROOT" : L"CA", demo_[i], &subjectOk), 1);
      EXPECT_TRUE(subjectOk);
      EXPECT_NE(demo_[i].subject.find(L"Selmont"), std::wstring::npos);
      EXPECT_EQ(CountInStore(CERT_SYSTEM_STORE_LOCAL_MACHINE, isRoot ? L"CA" : L"ROOT", demo_[i], &subjectOk), 0);
    }
  }
  EXPECT_TRUE(observer_.seen.empty());

  // The probe sees the same, by thumbprint and by subject.
  auto hex = [](const std::vector<BYTE>& bytes) {
    std::string out;
    for (BYTE b : bytes) {
      char pair[3];
      snprintf(pair, sizeof pair, "%02x", b);
      out += pair;
    }
    return out;
  };
  std::string printed;
  EXPECT_EQ(ProbeCheck("cert.present ROOT thumbprint=" + hex(demo_[0].thumbprint) + "\n" +
                           "cert.absent CA thumbprint=" + hex(demo_[0].thumbprint) + "\n" +
                           "cert.present CA \"subject=" + CommonName(ders_[1]) + "\"\n" + "cert.absent MY thumbprint=" + hex(demo_[1].thumbprint) + " location=user\n",
                       &printed),
            0)
      << printed;
  EXPECT_EQ(ProbeCheck("cert.present CA thumbprint=" + hex(demo_[0].thumbprint) + "\n", &printed), 1);
  EXPECT_NE(printed.find("line 1: certificate missing: thumbprint"), std::string::npos) << printed;
  EXPECT_EQ(ProbeCheck("cert.absent ROOT thumbprint=" + hex(demo_[2].thumbprint) + "\n", &printed), 1);
  EXPECT_NE(printed.find("line 1: certificate must not exist"), std::string::npos) << printed;
}

TEST_F(CertificatesTest, APackageWithoutCertificatesAddsNone) {
  bool ignored = false;
  for (const Known& k : demo_)
    EXPECT_EQ(CountInStore(CERT_SYSTEM_STORE_LOCAL_MACHINE, L"ROOT", k, &ignored) +
                  CountInStore(CERT_SYSTEM_STORE_LOCAL_MACHINE, L"CA", k, &ignored),
              0);

  const std::wstring folder = CertFolder();
  const std::wstring aside = ExtractDir() + L"PackageFiles\\CertToReg.aside";
  ASSERT_TRUE(MoveFileW(folder.substr(0, folder.size() - 1).c_str(), aside.c_str()));
  const corvane::engine::Status result = DoItem<corvane::engine::RootCertificatesItem>(*context_, 0);
  ASSERT_TRUE(MoveFileW(aside.c_str(), folder.substr(0, folder.size() - 1).c_str()));
  EXPECT_TRUE(result.ok()) << result.Describe();
  for (const Known& k : demo_)
    EXPECT_EQ(CountInStore(CERT_SYSTEM_STORE_LOCAL_MACHINE, L"ROOT", k, &ignored) +
                  CountInStore(CERT_SYSTEM_STORE_LOCAL_MACHINE, L"CA", k, &ignored),
              0);
}

TEST_F(CertificatesTest, FilesAreChosenByTheirLastThreeLettersAndNonCertificatesArePassedOver) {
  // The demo certificates move aside; the folder then holds only these.
  const std::wstring folder = CertFolder();
  const std::wstring aside = ExtractDir() + L"PackageFiles\\CertToReg.aside";
  ASSERT_TRUE(MoveFileW(folder.substr(0, folder.size() - 1).c_str(), aside.c_str()));
  ASSERT_TRUE(CreateDirectoryW(folder.c_str(), nullptr));
  std::string base64 = "-----BEGIN CERTIFICATE-----\nMIIB\n-----END CERTIFICATE-----\n";
  struct File {
    const wchar_t* name;
    std::string bytes;
  } files[] = {
      {L"a.cer", std::string(ders_[1].begin(), ders_[1].end())},        // personal CA → CA
      {L"b.CER", std::string(ders_[3].begin(), ders_[3].end())},        // corporate CA → CA
      {L"xcer", std::string(ders_[4].begin(), ders_[4].end())},         // general root, no "root" in its name → CA
      {L"readme.txt", std::string(ders_[0].begin(), ders_[0].end())},   // not offered
      {L"empty_ROOT.cer", std::string()},                               // skipped
      {L"text_ROOT.cer", base64},                                       // no DER: skipped
      {L"other_root.cer", std::string(ders_[2].begin(), ders_[2].end())},  // "root" in any case → ROOT
  };
  for (const File& f : files) ASSERT_TRUE(corvane::wintest::WriteFileBytes(folder + f.name, f.bytes));
  // A sub-folder ending in "cer" is not entered.
  ASSERT_TRUE(CreateDirectoryW((folder + L"sub.cer").c_str(), nullptr));

  const corvane::engine::Status result = DoItem<corvane::engine::RootCertificatesItem>(*context_, 0);

  for (const File& f : files) DeleteFileW((folder + f.name).c_str());
  RemoveDirectoryW((folder + L"sub.cer").c_str());
  EXPECT_TRUE(RemoveDirectoryW(folder.c_str()));
  ASSERT_TRUE(MoveFileW(aside.c_str(), folder.substr(0, folder.size() - 1).c_str()));

  EXPECT_TRUE(result.ok()) << result.Describe();
  bool ok = false;
  EXPECT_EQ(CountInStore(CERT_SYSTEM_STORE_LOCAL_MACHINE, L"CA", demo_[1], &ok), 1);
  EXPECT_EQ(CountInStore(CERT_SYSTEM_STORE_LOCAL_MACHINE, L"CA", demo_[3], &ok), 1);
  EXPECT_EQ(CountInStore(CERT_SYSTEM_STORE_LOCAL_MACHINE, L"CA", demo_[4], &ok), 1);
  EXPECT_EQ(CountInStore(CERT_SYSTEM_STORE_LOCAL_MACHINE, L"ROOT", demo_[2], &ok), 1);
  EXPECT_EQ(CountInStore(CERT_SYSTEM_STORE_LOCAL_MACHINE, L"ROOT", demo_[0], &ok) +
                CountInStore(CERT_SYSTEM_STORE_LOCAL_MACHINE, L"CA", demo_[0], &ok),
            0)
      << "readme.txt was offered";
}

TEST_F(CertificatesTest, AddCertificateToStoreReportsTheFailingStep) {
  // No store name: the machine's personal store.
  EXPECT_EQ(corvane::engine::AddCertificateToStore(ders_[0].data(), static_cast<DWORD>(ders_[0].size()), nullptr), 0u);
  bool ok = false;
  EXPECT_EQ(CountInStore(CERT_SYSTEM_STORE_LOCAL_MACHINE, L"MY", demo_[0], &ok), 1);
  const BYTE garbage[] = {0x30, 0x03, 0x02, 0x01, 0x00};
  EXPECT_NE(corvane::engine::AddCertificateToStore(garbage, sizeof garbage, "CA"), 0u);
  EXPECT_NE(corvane::engine::AddCertificateToStore(nullptr, 0, "CA"), 0u);
}

// The user's personal store with certificates bound to providers.
class UserCertificatesTest : public CertificatesTest {
 protected:
  void TearDown() override {
    for (const Known& k : demo_) RemoveFromStore(CERT_SYSTEM_STORE_CURRENT_USER, L"MY", k.thumbprint);
    CertificatesTest::TearDown();
  }
  // Adds demo certificate `i` to the user's store, bound to `provider`
  // (nullptr: a key-provider property without a provider name; no property
  // at all when `bind` is false).
  void AddUserCert(size_t i, const wchar_t* provider, bool bind = true) {
    ScopedCertStore store = OpenStore(CERT_SYSTEM_STORE_CURRENT_USER, L"MY");
    ASSERT_TRUE(store);
    PCCERT_CONTEXT added = nullptr;
    ASSERT_TRUE(CertAddEncodedCertificateToStore(store.Get(), X509_ASN_ENCODING, ders_[i].data(),
                                                 static_cast<DWORD>(ders_[i].size()), CERT_STORE_ADD_REPLACE_EXISTING,
                                                 &added));
    ScopedCertContext cert(added);
    if (!bind) return;
    CRYPT_KEY_PROV_INFO info{};
    wchar_t container[] = L"corvane-test";
    info.pwszContainerName = container;
    info.pwszProvName = const_cast<wchar_t*>(provider);
    info.dwProvType = PROV_RSA_FULL;
    info.dwKeySpec = AT_KEYEXCHANGE;
    ASSERT_TRUE(CertSetCertificateContextProperty(cert.Get(), CERT_KEY_PROV_INFO_PROP_ID, 0, &info));
  }
  bool InUserStore(size_t i) {
    bool ok = false;
    return CountInStore(CERT_SYSTEM_STORE_CURRENT_USER, L"MY", demo_[i], &ok) == 1;
  }
};

TEST_F(UserCertificatesTest, RegisterFilesRemovesOnlyExactCaseBindingsAndUnregisterAllCertsAnyCase) {
  AddUserCert(0, kCsp);
  AddUserCert(1, kCsp);
  AddUserCert(2, L"q&x csp FOR dravik v5");
  AddUserCert(3, L"Microsoft Enhanced Cryptographic Provider v1.0");
  AddUserCert(4, nullptr, false);

  EXPECT_TRUE(DoItem<corvane::engine::RootCertificatesItem>(*context_, 0).ok());
  EXPECT_TRUE(InUserStore(0) && InUserStore(1)) << "the installation removed certificates";

  EXPECT_TRUE(DoItem<corvane::engine::UserCertificatesRemovalItem>(*context_, false, 0).ok());
  EXPECT_FALSE(InUserStore(0));
  EXPECT_FALSE(InUserStore(1));
  EXPECT_TRUE(InUserStore(2)) << "RegisterFiles compares the provider name exactly";
  EXPECT_TRUE(InUserStore(3));
  EXPECT_TRUE(InUserStore(4));

  AddUserCert(0, kCsp);
  Log().Take();
  EXPECT_EQ(corvane::engine::UnregisterAllCerts(*context_), 0u);
  EXPECT_FALSE(InUserStore(0));
  EXPECT_FALSE(InUserStore(2)) << "UnregisterAllCerts ignores letter case";
  EXPECT_TRUE(InUserStore(3)) << "another provider's certificate was removed";
  EXPECT_TRUE(InUserStore(4)) << "a certificate without provider was removed";
  const auto records = Log().Take();
  EXPECT_EQ(CountLog(records, 1, "CPackageExecutor::UnregisterAllCerts()->Unregister all certs for csp(Q&X CSP for DRAVIK V5)"), 1);
  EXPECT_EQ(CountLog(records, 1, "CPackageExecutor::UnregisterAllCerts()->unregister a cert."), 2);
}

TEST_F(UserCertificatesTest, ThreeBoundCertificatesGoOnePerPassAndUnnamedProvidersStay) {
  AddUserCert(0, kCsp);
  AddUserCert(1, L"Q&X CSP FOR DRAVIK V5");
  AddUserCert(2, kCsp);
  AddUserCert(3, nullptr);  // a key-provider property without a provider name
  Log().Take();
  EXPECT_EQ(corvane::engine::UnregisterAllCerts(*context_), 0u);
  EXPECT_EQ(CountLog(Log().Take(), 1, "CPackageExecutor::UnregisterAllCerts()->unregister a cert."), 3);
  EXPECT_FALSE(InUserStore(0) || InUserStore(1) || InUserStore(2));
  EXPECT_TRUE(InUserStore(3));
  EXPECT_EQ(corvane::engine::DeleteCertificatesByProvider("Q&X CSP for DRAVIK V5"), 0);
  EXPECT_TRUE(InUserStore(3));
  EXPECT_EQ(corvane::engine::DeleteCertificatesByProvider(nullptr), -1);
  EXPECT_EQ(corvane::engine::DeleteCertificatesByProvider(""), -1);
}

}  // namespace
