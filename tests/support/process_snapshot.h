// A whole process snapshot taken through the layer, by process id, for the
// tests that look for their children in it.
#ifndef VINDREL_TESTS_SUPPORT_PROCESS_SNAPSHOT_H
#define VINDREL_TESTS_SUPPORT_PROCESS_SNAPSHOT_H

#include "platform/win32.h"

#include <map>

namespace vdtest {

// Every entry of one snapshot; the walk must end with ERROR_NO_MORE_FILES.
std::map<DWORD, PROCESSENTRY32> SnapshotById();

}  // namespace vdtest

#endif
