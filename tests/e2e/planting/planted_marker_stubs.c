/* Stubs of what a program that imports version.dll or crypt32.dll may take
 * from them: the planting control (planting_control.c) and an installer that
 * imported them statically, so that such a program starts with the planted
 * copy and its marker shows. Each fails as the real function would. Kept
 * apart from <windows.h>, which declares the real ones. */
#define STUB(name, fails, ...) \
  __declspec(dllexport) unsigned long __stdcall name(__VA_ARGS__) { return fails; }
typedef void* P;
typedef unsigned long DWORD;
STUB(GetFileVersionInfoSizeW, 0, P a, P b)
STUB(GetFileVersionInfoW, 0, P a, DWORD b, DWORD c, P d)
STUB(VerQueryValueW, 0, P a, P b, P c, P d)
STUB(CertOpenStore, 0, P a, DWORD b, P c, DWORD d, P e)
STUB(CertCloseStore, 1, P a, DWORD b)
STUB(CertEnumCertificatesInStore, 0, P a, P b)
STUB(CertFindCertificateInStore, 0, P a, DWORD b, DWORD c, DWORD d, P e, P f)
STUB(CertDuplicateCertificateContext, 0, P a)
STUB(CertFreeCertificateContext, 1, P a)
STUB(CertGetCertificateContextProperty, 0, P a, DWORD b, P c, P d)
