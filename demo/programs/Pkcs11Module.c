/* The product's PKCS #11 module (dravikPkcs11_v1.dll), demo build.
 *
 * A real token module talks to the USB key; this one carries the module's
 * entry points so that the installer has a genuine DLL to version-check,
 * deploy and hold in use. C_GetFunctionList hands out a complete Cryptoki
 * 2.40 function table: general-purpose calls answer as a module without
 * slots, everything else reports CKR_FUNCTION_NOT_SUPPORTED. Cryptoki uses
 * the C calling convention on Windows, so a stub without parameters is a
 * valid target for every table entry (the caller cleans the stack). */
#include <string.h>
#include <windows.h>

typedef unsigned long CK_ULONG;
typedef CK_ULONG CK_RV;
typedef unsigned char CK_BYTE;
typedef CK_RV (*CK_STUB)(void);

#define CKR_OK 0x00UL
#define CKR_ARGUMENTS_BAD 0x07UL
#define CKR_FUNCTION_NOT_SUPPORTED 0x54UL
#define CKR_CRYPTOKI_NOT_INITIALIZED 0x190UL
#define CKR_CRYPTOKI_ALREADY_INITIALIZED 0x191UL
#define CK_FUNCTION_COUNT 68 /* C_Initialize .. C_WaitForSlotEvent */

#pragma pack(push, 1) /* Cryptoki structures are packed to 1 byte on Windows */
typedef struct {
  CK_BYTE major, minor;
} CK_VERSION;
typedef struct {
  CK_VERSION cryptokiVersion;
  unsigned char manufacturerID[32];
  CK_ULONG flags;
  unsigned char libraryDescription[32];
  CK_VERSION libraryVersion;
} CK_INFO;
typedef struct {
  CK_VERSION version;
  CK_STUB functions[CK_FUNCTION_COUNT];
} CK_FUNCTION_LIST;
#pragma pack(pop)

static LONG g_initialized;

static CK_RV NotSupported(void) { return CKR_FUNCTION_NOT_SUPPORTED; }

static void PadCopy(unsigned char* out, size_t size, const char* text) {
  size_t n = strlen(text);
  memset(out, ' ', size); /* blank-padded, not terminated */
  memcpy(out, text, n < size ? n : size);
}

__declspec(dllexport) CK_RV C_Initialize(void* args) {
  (void)args;
  return InterlockedCompareExchange(&g_initialized, 1, 0) == 0 ? CKR_OK : CKR_CRYPTOKI_ALREADY_INITIALIZED;
}

__declspec(dllexport) CK_RV C_Finalize(void* reserved) {
  if (reserved) return CKR_ARGUMENTS_BAD;
  return InterlockedCompareExchange(&g_initialized, 0, 1) == 1 ? CKR_OK : CKR_CRYPTOKI_NOT_INITIALIZED;
}

__declspec(dllexport) CK_RV C_GetInfo(CK_INFO* info) {
  if (!info) return CKR_ARGUMENTS_BAD;
  if (!g_initialized) return CKR_CRYPTOKI_NOT_INITIALIZED;
  info->cryptokiVersion.major = 2;
  info->cryptokiVersion.minor = 40;
  PadCopy(info->manufacturerID, sizeof info->manufacturerID, "Dravik Technologies");
  info->flags = 0;
  PadCopy(info->libraryDescription, sizeof info->libraryDescription, "Selmont USB Key PKCS#11");
  info->libraryVersion.major = 5;
  info->libraryVersion.minor = 3;
  return CKR_OK;
}

/* No token reader is emulated: the slot list is always empty. */
__declspec(dllexport) CK_RV C_GetSlotList(CK_BYTE tokenPresent, CK_ULONG* slots, CK_ULONG* count) {
  (void)tokenPresent;
  (void)slots;
  if (!count) return CKR_ARGUMENTS_BAD;
  if (!g_initialized) return CKR_CRYPTOKI_NOT_INITIALIZED;
  *count = 0;
  return CKR_OK;
}

static CK_FUNCTION_LIST g_functions;

__declspec(dllexport) CK_RV C_GetFunctionList(CK_FUNCTION_LIST** list) {
  if (!list) return CKR_ARGUMENTS_BAD;
  if (g_functions.version.major == 0) {
    for (int i = 0; i < CK_FUNCTION_COUNT; ++i) g_functions.functions[i] = NotSupported;
    g_functions.functions[0] = (CK_STUB)(void (*)(void))C_Initialize;
    g_functions.functions[1] = (CK_STUB)(void (*)(void))C_Finalize;
    g_functions.functions[2] = (CK_STUB)(void (*)(void))C_GetInfo;
    g_functions.functions[3] = (CK_STUB)(void (*)(void))C_GetFunctionList;
    g_functions.functions[4] = (CK_STUB)(void (*)(void))C_GetSlotList;
    g_functions.version.minor = 40;
    g_functions.version.major = 2;
  }
  *list = &g_functions;
  return CKR_OK;
}
