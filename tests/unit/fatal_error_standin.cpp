// A stand-in for the fatal reporter while the library does not define it:
// weak, so the library's own FatalError replaces it as soon as it is there.
#include "vindrel.h"

#include <cstdio>
#include <cstdlib>

[[gnu::weak]] void FatalError(LPCSTR name, INT line, LPCSTR file)
{
    std::fprintf(stderr, "%s: fatal check at %s line %d\n", name, file, line);
    std::abort();
}
