// The older product generation that the packaged uninstaller removes. Its
// product code is the string tables' IDS_OLD_PRODUCT_CODE (the demo tests
// check that both agree).
#pragma once

#define DRAVIK_OLD_PRODUCT_CODE L"{8C3D1F0A-52B7-4E6C-9D41-7A0B2C5E9F63}"
#define DRAVIK_OLD_PRODUCT_UNINSTALL_KEY \
  L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\" DRAVIK_OLD_PRODUCT_CODE
