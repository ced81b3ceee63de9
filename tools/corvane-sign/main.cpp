// corvane-sign: key pairs for string tables, signing a table into a signed
// container, and checking or unpacking one as the installer does.
#include <openssl/crypto.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "core/signed_container.h"
#include "signer.h"

#ifdef _WIN32
#include "common/Utf8Arguments.h"
#endif

namespace {

const char kUsage[] =
    "usage:\n"
    "  corvane-sign keygen PRIVATE.pem PUBLIC.pem\n"
    "  corvane-sign sign   --key PRIVATE.pem --name FILENAME INPUT.xml OUTPUT\n"
    "  corvane-sign verify --pubkey PUBLIC.pem --name FILENAME CONTAINER\n"
    "  corvane-sign unpack --pubkey PUBLIC.pem --name FILENAME CONTAINER OUTPUT\n"
    "  corvane-sign pubkey-source PUBLIC.pem OUTPUT.cpp\n"
    "Keys are 1024-bit RSA with exponent 65537, in PEM. FILENAME is the name the\n"
    "installer reads the container under (the part after the last backslash\n"
    "counts), as bytes in its ANSI code page: use plain ASCII names such as\n"
    "InstallConfig_EN.ini.\n";

int Usage() {
  std::fputs(kUsage, stderr);
  return 2;
}

int Fail(const std::string& message) {
  std::fprintf(stderr, "corvane-sign: %s\n", message.c_str());
  return 1;
}

std::filesystem::path PathArg(const std::string& utf8) { return std::filesystem::u8path(utf8); }

int Run(std::vector<std::string> args) {
  using namespace corvane::sign;
  if (args.empty()) return Usage();
  std::string command = args[0];
  std::map<std::string, std::string> options;
  std::vector<std::string> rest;
  for (size_t i = 1; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (a == "--key" || a == "--pubkey" || a == "--name") {
      if (i + 1 >= args.size() || options.count(a)) return Usage();
      options[a] = args[++i];
    } else if (a.size() > 2 && a.compare(0, 2, "--") == 0) {
      return Usage();
    } else {
      rest.push_back(a);
    }
  }
  auto has_only = [&](std::initializer_list<const char*> names) {
    if (options.size() != names.size()) return false;
    for (const char* n : names)
      if (!options.count(n)) return false;
    return true;
  };

  std::string error;
  if (command == "keygen" && rest.size() == 2 && options.empty()) {
    if (!GenerateKeyPair(PathArg(rest[0]), PathArg(rest[1]), error)) return Fail(error);
    return 0;
  }
  if (command == "sign" && rest.size() == 2 && has_only({"--key", "--name"})) {
    if (!SignTable(PathArg(options["--key"]), options["--name"], PathArg(rest[0]), PathArg(rest[1]), error))
      return Fail(error);
    return 0;
  }
  if ((command == "verify" && rest.size() == 1) || (command == "unpack" && rest.size() == 2)) {
    if (!has_only({"--pubkey", "--name"})) return Usage();
    PublicKeyBytes key;
    if (!LoadPublicKey(PathArg(options["--pubkey"]), key, error)) return Fail(error);
    std::string content;
    if (!VerifyTable(key, options["--name"], PathArg(rest[0]), &content, error)) return Fail(error);
    if (command == "verify") {
      std::printf("%s: valid for %s, %zu bytes of content\n", rest[0].c_str(),
                  corvane::crypto::ContainerNamePart(options["--name"].c_str()), content.size());
      return 0;
    }
    if (!WriteFileAtomically(PathArg(rest[1]), content, false, error)) return Fail(error);
    return 0;
  }
  if (command == "pubkey-source" && rest.size() == 2 && options.empty()) {
    if (!WritePublicKeySource(PathArg(rest[0]), PathArg(rest[1]), error)) return Fail(error);
    return 0;
  }
  return Usage();
}

}  // namespace

#ifdef _WIN32
int wmain(int argc, wchar_t** argv) {
  // No openssl.cnf: the tool's behaviour must not depend on the machine.
  OPENSSL_init_crypto(OPENSSL_INIT_NO_LOAD_CONFIG, nullptr);
  SetConsoleOutputCP(CP_UTF8);
  return Run(corvane::tools::Utf8Arguments(argc, argv));
}
#else
int main(int argc, char** argv) {
  OPENSSL_init_crypto(OPENSSL_INIT_NO_LOAD_CONFIG, nullptr);
  return Run(std::vector<std::string>(argv + 1, argv + argc));
}
#endif
