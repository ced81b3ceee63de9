/* Puts a certificate into the current user's personal store "MY" whose
 * private key is said to live in a given cryptographic provider, as a USB
 * key's middleware records the user's certificates:
 *
 *   user_cert COMMON-NAME PROVIDER
 *
 * The certificate is self-signed with a throwaway key of Windows' own RSA
 * provider; its key provider property then names PROVIDER. Exit codes: 0
 * added, 1 failed, 2 usage. */
#include <windows.h>
#include <wincrypt.h>
#include <stdio.h>
#include <wchar.h>

int wmain(int argc, wchar_t** argv) {
  if (argc != 3) return 2;
  wchar_t container[64];
  swprintf(container, 64, L"corvane-test-%lu", GetTickCount());
  HCRYPTPROV provider = 0;
  if (!CryptAcquireContextW(&provider, container, MS_ENHANCED_PROV_W, PROV_RSA_FULL, CRYPT_NEWKEYSET)) return 1;
  HCRYPTKEY key = 0;
  if (!CryptGenKey(provider, AT_SIGNATURE, (1024u << 16) | CRYPT_EXPORTABLE, &key)) return 1;
  CryptDestroyKey(key);

  wchar_t subject[300];
  swprintf(subject, 300, L"CN=\"%ls\"", argv[1]);
  BYTE encoded[512];
  DWORD encodedSize = sizeof encoded;
  if (!CertStrToNameW(X509_ASN_ENCODING, subject, CERT_X500_NAME_STR, NULL, encoded, &encodedSize, NULL)) return 1;
  CERT_NAME_BLOB name = {encodedSize, encoded};
  CRYPT_KEY_PROV_INFO signer = {0};
  signer.pwszContainerName = container;
  signer.pwszProvName = (LPWSTR)MS_ENHANCED_PROV_W;
  signer.dwProvType = PROV_RSA_FULL;
  signer.dwKeySpec = AT_SIGNATURE;
  PCCERT_CONTEXT cert = CertCreateSelfSignCertificate(provider, &name, 0, &signer, NULL, NULL, NULL, NULL);
  if (!cert) return 1;

  HCERTSTORE store = CertOpenStore(CERT_STORE_PROV_SYSTEM_W, 0, 0, CERT_SYSTEM_STORE_CURRENT_USER, L"MY");
  if (!store) return 1;
  PCCERT_CONTEXT added = NULL;
  if (!CertAddCertificateContextToStore(store, cert, CERT_STORE_ADD_REPLACE_EXISTING, &added)) return 1;
  CRYPT_KEY_PROV_INFO bound = signer;
  bound.pwszProvName = argv[2];
  BOOL ok = CertSetCertificateContextProperty(added, CERT_KEY_PROV_INFO_PROP_ID, 0, &bound);
  CertFreeCertificateContext(added);
  CertFreeCertificateContext(cert);
  CertCloseStore(store, 0);
  CryptReleaseContext(provider, 0);
  return ok ? 0 : 1;
}
