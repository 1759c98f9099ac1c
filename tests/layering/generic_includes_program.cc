// Compiled with the generic library's include path only, this must fail: the
// generic library cannot reach the program's headers. The `layering` test
// builds it and expects the compiler to say that it found no such header.
#include "sync_state.h"
