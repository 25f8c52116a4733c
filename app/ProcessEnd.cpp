/*
 * Flushes stdio and ends the process at once on Windows; elsewhere it returns the code unchanged.
 */
#include "app/ProcessEnd.h"

#include <cstdio>

#ifdef _WIN32
#include <windows.h>
#endif

int EndProcess(int code) {
#ifdef _WIN32
  // Buffered C stream output must be written out before TerminateProcess, since nothing runs after
  // it.
  std::fflush(nullptr);
  TerminateProcess(GetCurrentProcess(), UINT(code));
#endif
  return code;
}
