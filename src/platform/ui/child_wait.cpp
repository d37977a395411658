#include "platform/ui/child_wait.h"

#include "platform/kernel/pidfd.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QSocketNotifier>

#include <cerrno>
#include <poll.h>

namespace vdplat::ui {

void WaitForChildInEventLoop(int pidfd)
{
    if (QCoreApplication::instance() == nullptr) {
        struct pollfd entry = {pidfd, POLLIN, 0};
        while (poll(&entry, 1, -1) < 0 && errno == EINTR) {
        }
        return;
    }
    // A pidfd turns readable when its process exits.
    QEventLoop loop;
    QSocketNotifier notifier(pidfd, QSocketNotifier::Read);
    QObject::connect(&notifier, &QSocketNotifier::activated, &loop, [&loop, &notifier] {
        notifier.setEnabled(false);
        loop.quit();
    });
    while (!PidfdExited(pidfd)) {
        notifier.setEnabled(true);
        loop.exec(QEventLoop::ExcludeUserInputEvents);
    }
}

}  // namespace vdplat::ui
