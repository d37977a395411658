// The descriptors this process has open, for tests that check nothing leaks.
#ifndef VINDREL_TESTS_SUPPORT_OPEN_DESCRIPTORS_H
#define VINDREL_TESTS_SUPPORT_OPEN_DESCRIPTORS_H

namespace vdtest {

// Open descriptors of this process (not counting the one the count reads).
int CountOpenDescriptors();

}  // namespace vdtest

#endif
