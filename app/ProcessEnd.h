// How a program of the tool ends once everything it opened is closed.
#pragma once

// Returns `code` on Linux. On Windows the process ends here, without the
// DLLs' own shutdown: there the MinGW C++ runtime runs the main thread's
// thread-local destructors (Qt's animation timers among them) after Qt's DLL
// is gone, and waits for ever (seen under Wine); the window closed but the
// program stayed in the task list. Settings, files and the inventory are
// closed before this is called.
int EndProcess(int code);
