// The demo product's programs as the installer and the system use them:
// version resources and word size of every packed program, COM registration
// of the browser add-ins through the system's regsvr32 in the right registry
// view, the Edge native messaging host, and the older product's uninstaller.
#include <gtest/gtest.h>
#include <windows.h>
#include <objbase.h>

#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "OldProduct.h"
#include "QxUsbKeyAddIn.h"
#include "demo_test_support.h"

using namespace demo_test;

namespace {

bool EndsWithNoCase(const std::wstring& text, const wchar_t* tail) {
  size_t n = wcslen(tail);
  return text.size() >= n && _wcsicmp(text.c_str() + text.size() - n, tail) == 0;
}

// The PE machine of a file: IMAGE_FILE_MACHINE_I386, _AMD64, or 0.
WORD MachineOf(const std::wstring& path) {
  std::vector<char> bytes = ReadFileBytes(path);
  if (bytes.size() < 0x40) return 0;
  uint32_t pe = *reinterpret_cast<const uint32_t*>(&bytes[0x3C]);
  if (pe + 6 > bytes.size() || memcmp(&bytes[pe], "PE\0\0", 4) != 0) return 0;
  return *reinterpret_cast<const WORD*>(&bytes[pe + 4]);
}

std::wstring SystemDir() {
  wchar_t dir[MAX_PATH];
  UINT n = GetSystemDirectoryW(dir, MAX_PATH);
  return n > 0 && n < MAX_PATH ? dir : L"C:\\windows\\system32";
}

const std::wstring kClassKey = std::wstring(L"Software\\Classes\\CLSID\\") + DRAVIK_QX_CLSID_TEXT;
const std::wstring kProgIdKey = std::wstring(L"Software\\Classes\\") + DRAVIK_QX_PROGID;

}  // namespace

TEST(DemoPrograms, EveryProgramHasItsVersionResourceAndWordSize) {
  std::vector<std::wstring> files;
  ListFiles(PackageDir(), L"", &files);
  int programs = 0;
  for (const std::wstring& relative : files) {
    if (!EndsWithNoCase(relative, L".dll") && !EndsWithNoCase(relative, L".exe")) continue;
    SCOPED_TRACE(Narrow(relative));
    ++programs;
    std::wstring path = PackageDir() + L"\\" + relative;
    DWORD ignored = 0;
    DWORD size = GetFileVersionInfoSizeW(path.c_str(), &ignored);
    ASSERT_GT(size, 0u) << "no version resource";
    std::vector<char> info(size);
    ASSERT_TRUE(GetFileVersionInfoW(path.c_str(), 0, size, info.data()));
    VS_FIXEDFILEINFO* fixed = nullptr;
    UINT len = 0;
    ASSERT_TRUE(VerQueryValueW(info.data(), L"\\", reinterpret_cast<void**>(&fixed), &len));
    EXPECT_EQ(fixed->dwSignature, 0xFEEF04BDu);
    EXPECT_NE(fixed->dwFileVersionMS, 0u);
    wchar_t* text = nullptr;
    ASSERT_TRUE(VerQueryValueW(info.data(), L"\\StringFileInfo\\040904b0\\FileVersion",
                               reinterpret_cast<void**>(&text), &len));
    wchar_t expected[64];
    swprintf(expected, 64, L"%u.%u.%u.%u", HIWORD(fixed->dwFileVersionMS), LOWORD(fixed->dwFileVersionMS),
             HIWORD(fixed->dwFileVersionLS), LOWORD(fixed->dwFileVersionLS));
    EXPECT_STREQ(text, expected);
    ASSERT_TRUE(VerQueryValueW(info.data(), L"\\StringFileInfo\\040904b0\\OriginalFilename",
                               reinterpret_cast<void**>(&text), &len));
    EXPECT_EQ(_wcsicmp(text, relative.substr(relative.rfind(L'\\') + 1).c_str()), 0) << Narrow(text);
    EXPECT_EQ(fixed->dwFileType, EndsWithNoCase(relative, L".dll") ? static_cast<DWORD>(VFT_DLL) : static_cast<DWORD>(VFT_APP));
    // The 64-bit folders hold 64-bit builds, everything else is 32-bit.
    bool in64 = relative.find(L"(x64)") != std::wstring::npos;
    EXPECT_EQ(MachineOf(path), in64 ? IMAGE_FILE_MACHINE_AMD64 : IMAGE_FILE_MACHINE_I386);
  }
  EXPECT_EQ(programs, 14);  // 9 of the win32 tree, 5 of the win64 tree (the OS proxy in each)
}

struct AddInCase {
  const wchar_t* file;
  REGSAM view;   // where its registration belongs
  REGSAM other;  // where it must not appear
};

class DemoAddIn : public ::testing::TestWithParam<AddInCase> {};

TEST_P(DemoAddIn, RegistersAndUnregistersThroughRegsvr32InItsView) {
  const AddInCase& c = GetParam();
  std::wstring dll = PackageDir() + L"\\" + c.file;
  std::wstring regsvr32 = SystemDir() + L"\\regsvr32.exe";
  ASSERT_EQ(RunProcess(L"\"" + regsvr32 + L"\" /s \"" + dll + L"\""), 0);
  EXPECT_TRUE(KeyExists(kClassKey, c.view));
  EXPECT_EQ(_wcsicmp(ReadString(kClassKey + L"\\InprocServer32", c.view).c_str(), dll.c_str()), 0)
      << Narrow(ReadString(kClassKey + L"\\InprocServer32", c.view));
  EXPECT_EQ(ReadString(kClassKey + L"\\InprocServer32", c.view, L"ThreadingModel"), L"Apartment");
  EXPECT_EQ(ReadString(kProgIdKey + L"\\CLSID", c.view), DRAVIK_QX_CLSID_TEXT);
  // Classes are kept per view; ProgIDs are shared by both views.
  EXPECT_FALSE(KeyExists(kClassKey, c.other));

  if (c.view == KEY_WOW64_32KEY) {  // this test is 32-bit: it can load the 32-bit control
    ASSERT_TRUE(SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)));
    CLSID clsid{};
    ASSERT_EQ(CLSIDFromString(DRAVIK_QX_CLSID_TEXT, &clsid), S_OK);
    IUnknown* control = nullptr;
    EXPECT_EQ(CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown, reinterpret_cast<void**>(&control)), S_OK);
    if (control) control->Release();
    CoUninitialize();
  }

  ASSERT_EQ(RunProcess(L"\"" + regsvr32 + L"\" /u /s \"" + dll + L"\""), 0);
  EXPECT_FALSE(KeyExists(kClassKey, c.view));
  EXPECT_FALSE(KeyExists(kProgIdKey, c.view));
  EXPECT_FALSE(KeyExists(std::wstring(L"Software\\Classes\\") + DRAVIK_QX_PROGID_INDEPENDENT, c.view));
}

INSTANTIATE_TEST_SUITE_P(Both, DemoAddIn,
                         ::testing::Values(AddInCase{L"AddIn(x86)\\dravik_qxusbkey.dll", KEY_WOW64_32KEY, KEY_WOW64_64KEY},
                                           AddInCase{L"AddIn(x64)\\dravik_qxusbkey_64.dll", KEY_WOW64_64KEY, KEY_WOW64_32KEY}));

namespace {

// Runs the native messaging host with `input` on its standard input and
// returns its exit code and what it wrote.
long RunHost(const std::string& input, std::string* output) {
  SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
  HANDLE r1, w1, r2, w2;
  if (!CreatePipe(&r1, &w1, &inherit, 0)) return -1;
  corvane::ScopedHandle inRead(r1), inWrite(w1);
  if (!CreatePipe(&r2, &w2, &inherit, 0)) return -1;
  corvane::ScopedHandle outRead(r2), outWrite(w2);
  if (!SetHandleInformation(inWrite.Get(), HANDLE_FLAG_INHERIT, 0) ||
      !SetHandleInformation(outRead.Get(), HANDLE_FLAG_INHERIT, 0))
    return -1;
  STARTUPINFOW si{};
  si.cb = sizeof si;
  si.dwFlags = STARTF_USESTDHANDLES;
  si.hStdInput = inRead.Get();
  si.hStdOutput = outWrite.Get();
  si.hStdError = outWrite.Get();
  std::wstring command = L"\"" + PackageDir() +
                         L"\\ProgramFiles(x86)\\DRAVIKEbankTools\\DRAVIKEbankPlugin\\dravik.chrome.QX.NativeHost.exe\" "
                         L"chrome-extension://pdkhmabcfjnoleigkhdapmcbfonjlegi/";
  PROCESS_INFORMATION pi{};
  if (!CreateProcessW(nullptr, command.data(), nullptr, nullptr, TRUE, CREATE_NO_WINDOW, nullptr, nullptr, &si, &pi))
    return -1;
  corvane::ScopedHandle process(pi.hProcess), thread(pi.hThread);
  inRead.Reset();
  outWrite.Reset();
  // Write on a thread of its own, as the browser does: the host answers while
  // it reads, and neither pipe may fill up.
  std::thread writer([&inWrite, &input] {
    DWORD put = 0;
    if (!input.empty()) WriteFile(inWrite.Get(), input.data(), static_cast<DWORD>(input.size()), &put, nullptr);
    inWrite.Reset();  // the browser closes the pipe
  });
  char buffer[4096];
  DWORD got = 0;
  while (ReadFile(outRead.Get(), buffer, sizeof buffer, &got, nullptr) && got > 0) output->append(buffer, got);
  writer.join();
  if (WaitForSingleObject(process.Get(), 30000) != WAIT_OBJECT_0) {
    TerminateProcess(process.Get(), 9);
    return -1;
  }
  DWORD code = 0;
  return GetExitCodeProcess(process.Get(), &code) ? static_cast<long>(code) : -1;
}

std::string Frame(const std::string& json) {
  uint32_t n = static_cast<uint32_t>(json.size());
  return std::string(reinterpret_cast<const char*>(&n), 4) + json;
}

}  // namespace

TEST(DemoNativeHost, EchoesEachMessageAndEndsWithThePipe) {
  std::string first = "{\"cmd\":\"GetKeyList\",\"id\":1}";
  std::string second = "{\"cmd\":\"Sign\",\"data\":\"" + std::string(5000, 'A') + "\",\"text\":\"\xE4\xB8\xAD\"}";
  std::string output;
  EXPECT_EQ(RunHost(Frame(first) + Frame(second), &output), 0);
  EXPECT_EQ(output, Frame(first) + Frame(second));
}

TEST(DemoNativeHost, RefusesMalformedFrames) {
  std::string output;
  std::string oversized("\x01\x00\x10\x00", 4);  // 1 MB + 1
  EXPECT_EQ(RunHost(oversized + "{}", &output), 2);
  EXPECT_EQ(RunHost(Frame("{\"cut\":") .substr(0, 6), &output), 2);  // length promises more than arrives
  EXPECT_TRUE(output.empty());
}

TEST(DemoOldProductUninstaller, RemovesTheOlderProductsEntryOnlyWhenAskedTo) {
  std::wstring exe = L"\"" + PackageDir() + L"\\DRAVIK_QX_Uninstall.exe\"";
  auto registerOld = [] {
    ScopedKey key;
    ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, DRAVIK_OLD_PRODUCT_UNINSTALL_KEY, 0, nullptr, 0,
                              KEY_SET_VALUE | KEY_CREATE_SUB_KEY, nullptr, key.Out(), nullptr),
              ERROR_SUCCESS);
    const wchar_t version[] = L"1.2.0.7";
    ASSERT_EQ(RegSetValueExW(key.Get(), L"DisplayVersion", 0, REG_SZ, reinterpret_cast<const BYTE*>(version), sizeof version),
              ERROR_SUCCESS);
    ScopedKey sub;
    ASSERT_EQ(RegCreateKeyExW(key.Get(), L"Components", 0, nullptr, 0, KEY_READ, nullptr, sub.Out(), nullptr), ERROR_SUCCESS);
  };
  registerOld();
  EXPECT_EQ(RunProcess(exe), 2);  // no /UNINSTALL: nothing is touched
  EXPECT_TRUE(KeyExists(DRAVIK_OLD_PRODUCT_UNINSTALL_KEY, KEY_WOW64_32KEY));
  EXPECT_EQ(RunProcess(exe + L" /UNINSTALL /SILENT"), 0);
  EXPECT_FALSE(KeyExists(DRAVIK_OLD_PRODUCT_UNINSTALL_KEY, KEY_WOW64_32KEY));
  EXPECT_EQ(RunProcess(exe + L" /UNINSTALL /SILENT"), 0);  // not installed: nothing to do
}
