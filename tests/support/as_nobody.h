// Runs a piece of a test as an unprivileged user, to see what such a user is
// refused.
#ifndef VINDREL_TESTS_SUPPORT_AS_NOBODY_H
#define VINDREL_TESTS_SUPPORT_AS_NOBODY_H

#include <functional>

namespace vdtest {

// Runs `body` in a forked helper that has dropped to the unprivileged user
// 65534 (user and group, no supplementary groups); answers what body
// returned, or -1 when the helper could not drop or did not end normally.
int RunAsNobody(const std::function<int()> &body);

}  // namespace vdtest

#endif
