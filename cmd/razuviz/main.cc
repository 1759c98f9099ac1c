// razuviz: uploads Brindlemoor run files to the scoring service.
#include "driver.h"
#include "platform.h"

#ifdef _WIN32
// wmain (linked with -municode) gets the arguments as UTF-16, so that any name survives.
int wmain(int argc, wchar_t** argv) { return runMain(platform::commandLineArgs(argc, argv)); }
#else
int main(int argc, char** argv) { return runMain(platform::commandLineArgs(argc, argv)); }
#endif
