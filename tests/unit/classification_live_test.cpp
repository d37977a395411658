// Kinds of real processes: a program of the test's own that takes the name
// of the kernel's thread parent takes none of its part.
#include "support/children.h"
#include "support/temp_dir.h"
#include "vindrel.h"
#include "support/process_table.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(ClassificationLive, ProgramNamedKthreaddIsNoParentOfKernelThreads)
{
    vdtest::TempDir dir;
    const std::string copy = dir.Path() + "/kthreadd";
    ASSERT_TRUE(vdtest::CopyChildProgram(copy));
    vdtest::ChildGroup children;
    pid_t spoof = children.Spawn({"sleep"}, true, copy);
    ASSERT_GT(spoof, 0);

    ASSERT_TRUE(vdtest::CaptureTableNow());

    const ProcessRecord *found = nullptr;
    const ProcessRecord *kernelParent = nullptr;
    for (INT i = 0; i < g_processTable.count; i++) {
        const ProcessRecord &record = g_processTable.records[i];
        if (record.processId == static_cast<DWORD>(spoof))
            found = &record;
        else if (std::string(record.exePath) == "kthreadd")
            kernelParent = &record;
    }
    ASSERT_NE(found, nullptr);
    EXPECT_STREQ(found->fileTitle, "kthreadd");
    // Whatever the copy started would count as part of the system.
    EXPECT_NE(ClassifyByParent(static_cast<DWORD>(spoof)), KIND_SYSTEM);
    if (kernelParent != nullptr) {
        EXPECT_EQ(ClassifyByParent(kernelParent->processId), KIND_SYSTEM);
        for (INT i = 0; i < g_processTable.count; i++) {
            const ProcessRecord &record = g_processTable.records[i];
            if (record.parentId == kernelParent->processId) {
                EXPECT_EQ(ClassifyProcess(&record), KIND_SYSTEM) << record.fileTitle;
            }
        }
    }
}

}  // namespace
