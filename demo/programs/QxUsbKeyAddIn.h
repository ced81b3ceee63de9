// Identity of the browser add-in (the USB key control) as the registry knows
// it. The 32-bit and the 64-bit build are one control: the same class is
// registered in each registry view by the build of that word size.
#pragma once

#define DRAVIK_QX_CLSID_TEXT L"{6F1E2A53-8C4D-4B7E-9A21-3D5C7B9E0F14}"
#define DRAVIK_QX_PROGID L"DravikQx.UsbKey.1"
#define DRAVIK_QX_PROGID_INDEPENDENT L"DravikQx.UsbKey"
#define DRAVIK_QX_DESCRIPTION L"Selmont Bank USB Key Control"
