// razuviz: uploads Brindlemoor run files to the scoring service.
#include "driver.h"
#include "endpoint_argument.h"

#ifdef _WIN32
// wmain (linked with -municode) gets the arguments as UTF-16, so that any name survives.
int wmain(int argc, wchar_t** argv) { return runMain(takeArguments(argc, argv)); }
#else
int main(int argc, char** argv) { return runMain(takeArguments(argc, argv)); }
#endif
