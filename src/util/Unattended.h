// The unattended mode (/QUIET): nobody watches the machine, so the installer
// shows no window, message box, dialog or balloon, and every question takes
// the answer that changes least. Set once at start-up, read anywhere.
#pragma once

namespace corvane {

void SetUnattended(bool unattended);
bool IsUnattended();

}  // namespace corvane
