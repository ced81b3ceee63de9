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
// SECONDS PATTERN" waits until no file matches. Paths may hold %VARIABLES%.
//
// Programs that run alongside the scenario: "start NAME PROGRAM ARGS" starts
// one and goes on (later programs find its process id in the environment
// variable NAME.pid, and the last one's in CORVANE_STARTED_PID); a started
// program still running at the end is stopped and reported; "wait NAME [SECONDS] [=> CODE]" waits for it (300 s
// unless given) and compares its full exit code; "kill NAME" ends it with
// TerminateProcess; "wait-present SECONDS PATTERN" waits until a file
// matches (a program at work has got that far). "reg-set ROOT\KEY [view=32|64]
// value=NAME data=TEXT | dword=N" writes a registry value; "remove PATTERN"
// deletes files and folders (what a killed program left); "gui SCRIPT" runs
// a GUI driver script (--set gui=PATH; a relative path is the scenario
// folder's) on the windows of the programs started; "stamp NAME
// PATTERN..." remembers files' last-write times and "expect-stamp NAME
// same|changed" checks that none or all of them were written since.
// Arguments of "run" and "start" may hold %VARIABLES% too; the scenario's
// e2e folder (with states\ and gui\) is %CORVANE_E2E_DIR%. A line may start
// with conditions, "[os=64]", "[os=32]", "[lang=2052]" (see MachineState.h).
// Every difference is reported by name.
#pragma once

#include <map>
#include <string>

namespace corvane::probe {

// Returns 0 when every step passed, 1 otherwise, 2 when the scenario cannot run.
int RunScenario(const std::wstring& scenarioPath, const std::map<std::string, std::wstring>& variables);

}  // namespace corvane::probe
