/*
 * Waits for the process behind a pidfd to exit while the Qt event loop keeps running. Without a
 * QCoreApplication it blocks in PidfdWaitExited instead.
 */
#include "platform/ui/child_wait.h"

#include "platform/kernel/pidfd.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QSocketNotifier>

namespace vdplat::ui {

void WaitForChildInEventLoop(int pidfd)
{
    if (QCoreApplication::instance() == nullptr) {
        PidfdWaitExited(pidfd);
        return;
    }
    // A pidfd turns readable when its process exits.
    QEventLoop loop;
    QSocketNotifier notifier(pidfd, QSocketNotifier::Read);
    QObject::connect(&notifier, &QSocketNotifier::activated, &loop, [&loop, &notifier] {
        // Disabled so a pidfd that stays readable stops firing; the loop below re-arms it before
        // each pass and exits once PidfdExited is true.
        notifier.setEnabled(false);
        loop.quit();
    });
    while (!PidfdExited(pidfd)) {
        notifier.setEnabled(true);
        loop.exec(QEventLoop::ExcludeUserInputEvents);
    }
}

}  // namespace vdplat::ui
