// razuviz: uploads Brindlemoor run files to the scoring service.
#include "driver.h"
#include "platform.h"

int main(int argc, char** argv) { return runMain(platform::commandLineArgs(argc, argv)); }
