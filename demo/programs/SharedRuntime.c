/* dravikcomm.dll: the helper library that the Dravik products of every bank
 * share in the system directory. The installer leaves it in place on removal
 * (another product may still use it) and does not replace an equal version. */
#include <windows.h>

__declspec(dllexport) DWORD WINAPI DravikCommGetVersion(void) { return MAKELONG(0, 3); /* 3.0 */ }

__declspec(dllexport) DWORD WINAPI DravikCommCrc32(const BYTE* data, DWORD length) {
  DWORD crc = 0xFFFFFFFFu;
  for (DWORD i = 0; data && i < length; ++i) {
    crc ^= data[i];
    for (int bit = 0; bit < 8; ++bit) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
  }
  return ~crc;
}
