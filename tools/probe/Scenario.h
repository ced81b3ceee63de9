// Runs a test scenario: a traversal of machine states and actions, e.g.
//
//   expect clean
//   collect start
//   run installer /SILENT => 0
//   collect stop
//   expect-log CCorvaneApp::InitInstance()->Installation mode: 1.
//   expect clean
//
// "expect NAME" checks ../states/NAME.state (next to the scenario's folder);
// "run PROGRAM ARGS => CODE" starts a program (a name given with --set, or a
// path, "quoted" when it has blanks) and compares its full exit code;
// "collect start|stop" runs the log collector (--set collector=PATH) around
// actions; "expect-log TEXT" looks for TEXT in what it collected ("show-log"
// prints it); "copy SOURCE DESTINATION" copies a program or file (making the
// destination's folders); "setenv NAME VALUE" changes the environment of the
// programs started later, "restoreenv" undoes every setenv; "wait-absent
// SECONDS PATTERN" waits until no file matches. "start PROGRAM ARGS" starts
// a program without waiting (its process id in %CORVANE_STARTED_PID% for
// later programs), "wait [SECONDS] PROGRAM => CODE" waits for it to end
// (300 s unless SECONDS) and compares its exit code, "gui SCRIPT" runs a GUI driver script (--set gui=PATH; the
// script's path relative to the scenario's folder) on the windows of the
// programs started. A started program still running at the end is stopped
// and reported. Paths may hold %VARIABLES%.
// Every difference is reported by name.
#pragma once

#include <map>
#include <string>

namespace corvane::probe {

// Returns 0 when every step passed, 1 otherwise, 2 when the scenario cannot run.
int RunScenario(const std::wstring& scenarioPath, const std::map<std::string, std::wstring>& variables);

}  // namespace corvane::probe
