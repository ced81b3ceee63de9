// The versioned replace of a product file: a file with a version resource
// is not replaced by an older one (nor by an equal one where the
// configuration says so). The package parser's extraction and the engine's
// copy of the uninstaller both decide by this rule.
#pragma once

#include <string>

#include "util/Utils.h"

namespace corvane {

// True when the name's last three characters, in any letter case, are
// "DLL", "EXE" or "OCX": a file whose version is compared before it is
// replaced.
bool IsVersionedFileName(const std::wstring& name);

enum class ReplaceVerdict {
  kReplace,    // the new file is newer (or equal, and equal ones replace)
  kKeepOlder,  // the new file is older than the one in place
  kKeepEqual,  // the same version, and equal ones are kept
};

// The rule: `incoming` replaces `installed` unless it is older, or equal
// with `keepEqual`.
ReplaceVerdict DecideVersionedReplace(const VersionNumber& incoming, const VersionNumber& installed, bool keepEqual);

}  // namespace corvane
