// The bank's CA certificates of the demo package: each file decodes as the
// installer's certificate step decodes it, its name sends it to the right
// store ("ROOT" in the name: root store), and each intermediate CA is issued
// and signed by its root.
#include <gtest/gtest.h>
#include <windows.h>
#include <wincrypt.h>

#include <memory>
#include <string>
#include <vector>

#include "demo_test_support.h"

using namespace demo_test;

namespace {

struct CertFree {
  void operator()(PCCERT_CONTEXT c) const { CertFreeCertificateContext(c); }
};
using ScopedCert = std::unique_ptr<const CERT_CONTEXT, CertFree>;

ScopedCert Load(const wchar_t* name) {
  std::vector<char> der = ReadFileBytes(PackageDir() + L"\\CertToReg\\" + name + L".cer");
  if (der.empty()) return nullptr;
  return ScopedCert(CertCreateCertificateContext(X509_ASN_ENCODING | PKCS_7_ASN_ENCODING,
                                                 reinterpret_cast<const BYTE*>(der.data()), static_cast<DWORD>(der.size())));
}

bool SignedBy(PCCERT_CONTEXT subject, PCCERT_CONTEXT issuer) {
  return CertCompareCertificateName(X509_ASN_ENCODING, &subject->pCertInfo->Issuer, &issuer->pCertInfo->Subject) &&
         CryptVerifyCertificateSignatureEx(0, X509_ASN_ENCODING, CRYPT_VERIFY_CERT_SIGN_SUBJECT_CERT,
                                           const_cast<CERT_CONTEXT*>(subject), CRYPT_VERIFY_CERT_SIGN_ISSUER_CERT,
                                           const_cast<CERT_CONTEXT*>(issuer), 0, nullptr);
}

bool IsCa(PCCERT_CONTEXT cert) {
  PCERT_EXTENSION ext = CertFindExtension(szOID_BASIC_CONSTRAINTS2, cert->pCertInfo->cExtension, cert->pCertInfo->rgExtension);
  if (!ext) return false;
  CERT_BASIC_CONSTRAINTS2_INFO info{};
  DWORD size = sizeof info;
  return CryptDecodeObject(X509_ASN_ENCODING, szOID_BASIC_CONSTRAINTS2, ext->Value.pbData, ext->Value.cbData, 0, &info,
                           &size) &&
         info.fCA;
}

}  // namespace

TEST(DemoCertificates, RootsAreSelfSignedAndIntermediatesChainToTheirRoot) {
  struct {
    const wchar_t* file;
    const wchar_t* issuer;  // null: a root
  } certs[] = {{L"SelmontPersonal_ROOT", nullptr},
               {L"SelmontPersonal_CA", L"SelmontPersonal_ROOT"},
               {L"SelmontCorporate_ROOT", nullptr},
               {L"SelmontCorporate_CA", L"SelmontCorporate_ROOT"},
               {L"SelmontGeneral_ROOT", nullptr}};
  for (const auto& c : certs) {
    SCOPED_TRACE(Narrow(c.file));
    ScopedCert cert = Load(c.file);
    ASSERT_TRUE(cert) << "CertCreateCertificateContext: " << GetLastError();
    EXPECT_TRUE(IsCa(cert.get()));
    // The installer puts a file whose path contains "ROOT" into the root store.
    std::wstring upper = c.file;
    for (auto& ch : upper) ch = towupper(ch);
    EXPECT_EQ(upper.find(L"ROOT") != std::wstring::npos, c.issuer == nullptr);
    if (!c.issuer) {
      EXPECT_TRUE(SignedBy(cert.get(), cert.get())) << "root is not self-signed";
    } else {
      ScopedCert root = Load(c.issuer);
      ASSERT_TRUE(root);
      EXPECT_TRUE(SignedBy(cert.get(), root.get())) << "not issued by " << Narrow(c.issuer);
      EXPECT_FALSE(SignedBy(cert.get(), cert.get()));
    }
  }
  // The two hierarchies are separate.
  ScopedCert personal = Load(L"SelmontPersonal_CA"), corporateRoot = Load(L"SelmontCorporate_ROOT");
  ASSERT_TRUE(personal && corporateRoot);
  EXPECT_FALSE(SignedBy(personal.get(), corporateRoot.get()));
}
