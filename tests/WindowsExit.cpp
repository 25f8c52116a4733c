// Windows: each test's main() ends the way the tool's programs do (see
// app/ProcessEnd.h), so a finished test does not hang in the runtime's
// shutdown. Linked with --wrap=main: the C runtime's call to main() lands
// here, and the test's own main() is __real_main.
#include "app/ProcessEnd.h"

extern "C" int __real_main(int argc, char** argv, char** env);

extern "C" int __wrap_main(int argc, char** argv, char** env) {
  return EndProcess(__real_main(argc, argv, env));
}
