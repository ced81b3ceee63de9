/* The product's cryptographic service provider (dravikcsps.dll), demo build.
 *
 * The system loads a CSP through the CryptSPI entry points named below. The
 * demo provider has no key container behind it, so acquiring a context fails
 * with NTE_KEYSET_NOT_DEF and every other call with NTE_BAD_UID, exactly as a
 * provider without its token would answer. */
#include <windows.h>

#ifndef NTE_BAD_UID
#define NTE_BAD_UID ((DWORD)0x80090001L)
#endif
#ifndef NTE_KEYSET_NOT_DEF
#define NTE_KEYSET_NOT_DEF ((DWORD)0x80090019L)
#endif

typedef ULONG_PTR HCRYPTPROV_T;

__declspec(dllexport) BOOL WINAPI CPAcquireContext(HCRYPTPROV_T* prov, LPCSTR container, DWORD flags, void* vtable) {
  (void)container;
  (void)flags;
  (void)vtable;
  if (prov) *prov = 0;
  SetLastError(NTE_KEYSET_NOT_DEF);
  return FALSE;
}

__declspec(dllexport) BOOL WINAPI CPReleaseContext(HCRYPTPROV_T prov, DWORD flags) {
  (void)prov;
  (void)flags;
  SetLastError(NTE_BAD_UID);
  return FALSE;
}

__declspec(dllexport) BOOL WINAPI CPGetProvParam(HCRYPTPROV_T prov, DWORD param, BYTE* data, DWORD* length,
                                                 DWORD flags) {
  (void)prov;
  (void)param;
  (void)data;
  (void)length;
  (void)flags;
  SetLastError(NTE_BAD_UID);
  return FALSE;
}

__declspec(dllexport) BOOL WINAPI CPSetProvParam(HCRYPTPROV_T prov, DWORD param, const BYTE* data, DWORD flags) {
  (void)prov;
  (void)param;
  (void)data;
  (void)flags;
  SetLastError(NTE_BAD_UID);
  return FALSE;
}

__declspec(dllexport) BOOL WINAPI CPGenRandom(HCRYPTPROV_T prov, DWORD length, BYTE* buffer) {
  (void)prov;
  (void)length;
  (void)buffer;
  SetLastError(NTE_BAD_UID);
  return FALSE;
}
