// Compiled only by the Windows-headers check, with the 32-bit Windows cross
// compiler: the real tool-help entries and window placement have the sizes
// the program was written against.
#include "platform/win32.h"

#if defined(_WIN32) && !defined(_WIN64)
static_assert(sizeof(PROCESSENTRY32) == 296, "PROCESSENTRY32 is 296 bytes on 32-bit Windows");
static_assert(sizeof(MODULEENTRY32) == 548, "MODULEENTRY32 is 548 bytes on 32-bit Windows");
static_assert(sizeof(HEAPLIST32) == 16, "HEAPLIST32 is 16 bytes on 32-bit Windows");
static_assert(sizeof(HEAPENTRY32) == 36, "HEAPENTRY32 is 36 bytes on 32-bit Windows");
static_assert(sizeof(WINDOWPLACEMENT) == 44, "WINDOWPLACEMENT is 44 bytes on 32-bit Windows");
#else
#error "this unit is for the 32-bit Windows check only"
#endif
