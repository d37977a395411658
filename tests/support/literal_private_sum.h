// The private-size figure computed module by module: each module of the
// process gets a sharing count of its own, and each count takes one module
// snapshot per listed process. Slow by design; the tests and the benchmark
// hold the program's figure against it.
#ifndef VINDREL_TESTS_SUPPORT_LITERAL_PRIVATE_SUM_H
#define VINDREL_TESTS_SUPPORT_LITERAL_PRIVATE_SUM_H

#include "vindrel.h"

#include <memory>

namespace vdtest {

inline ULONGLONG SumPrivateModuleSizesModuleByModule(DWORD processId)
{
    if (g_isNtFamily)
        return 0;
    HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPMODULE, processId);
    if (snapshot == INVALID_HANDLE_VALUE)
        return 0;  // gone, or not ours to read: no modules
    auto entry = std::make_unique<MODULEENTRY32>();
    entry->dwSize = sizeof(MODULEENTRY32);
    ULONGLONG sum = 0;
    for (BOOL ok = Module32First(snapshot, entry.get()); ok; ok = Module32Next(snapshot, entry.get()))
        if (CountSharingProcesses(entry->szModule) == 1)
            sum += entry->modBaseSize;
    CloseHandle(snapshot);
    return sum;
}

}  // namespace vdtest

#endif
