/*
 * Turns the helper's command line into an ActRequest and carries it out. ParseActArguments and
 * ActionWordOf both read the one kActionWords table, so the word the program writes and the word
 * the helper accepts come from the same entries. ActOnRequest opens a pidfd first, then checks the
 * creation time, refuses kernel threads and only then acts, all through the token built on that
 * pidfd.
 */
#include "platform/kernel/act_request.h"

#include "platform/kernel/creation_time.h"
#include "platform/kernel/pidfd.h"
#include "platform/kernel/process_act.h"

#include <cerrno>
#include <climits>
#include <cstring>
#include <unistd.h>

namespace vdplat {

namespace {

// One accepted ACTION word; for the terminate entry priorityClass is 0 and never read.
struct ActionWord {
    const char *word;
    bool terminate;
    DWORD priorityClass;
};

constexpr ActionWord kActionWords[] = {
    {"terminate", true, 0},
    {"idle", false, IDLE_PRIORITY_CLASS},
    {"normal", false, NORMAL_PRIORITY_CLASS},
    {"high", false, HIGH_PRIORITY_CLASS},
    {"realtime", false, REALTIME_PRIORITY_CLASS},
};

// Digits only, no leading zero (so one number has one spelling), at most
// `limit`.
bool ParseDecimal(const char *text, ULONGLONG limit, ULONGLONG &value)
{
    // Null, empty and zero-led texts fail here, so "0" and "007" are both refused.
    if (text == nullptr || text[0] < '1' || text[0] > '9')
        return false;
    value = 0;
    for (const char *at = text; *at != '\0'; ++at) {
        if (*at < '0' || *at > '9')
            return false;
        ULONGLONG digit = static_cast<ULONGLONG>(*at - '0');
        // Overflow test done before multiplying: with limit INT_MAX (2147483647) and value
        // 214748364, digit 7 passes since (2147483647-7)/10 is 214748364, but digit 8 fails since
        // (2147483647-8)/10 is 214748363.
        if (value > (limit - digit) / 10)
            return false;
        value = value * 10 + digit;
    }
    return true;
}

}  // namespace

const char *ActionWordOf(const ActRequest &request)
{
    for (const ActionWord &action : kActionWords)
        if (action.terminate == request.terminate && (request.terminate || action.priorityClass == request.priorityClass))
            return action.word;
    return nullptr;
}

bool ParseActArguments(int argc, const char *const *argv, ActRequest &request)
{
    if (argc != 4 || argv == nullptr)
        return false;
    const ActionWord *found = nullptr;
    // A null argv[1] matches no entry; the words are distinct, so at most one entry is found.
    for (const ActionWord &action : kActionWords)
        if (argv[1] != nullptr && std::strcmp(argv[1], action.word) == 0)
            found = &action;
    ULONGLONG processId = 0;
    ULONGLONG creationTime = 0;
    // The id is capped at INT_MAX so the later cast to pid_t keeps its value; the creation time
    // may use all 64 bits.
    if (found == nullptr || !ParseDecimal(argv[2], INT_MAX, processId) ||
        !ParseDecimal(argv[3], ~0ULL, creationTime))
        return false;
    // The request is written only once every argument has parsed, so on failure it keeps what the
    // caller put there.
    request.terminate = found->terminate;
    request.priorityClass = found->priorityClass;
    request.processId = static_cast<DWORD>(processId);
    request.creationTime = creationTime;
    return true;
}

int ActOnRequest(const std::string &root, const ActRequest &request)
{
    // Ids 0 and 1 are both refused; the INT_MAX bound covers requests that did not come through
    // ParseActArguments.
    if (request.processId <= 1 || request.processId > INT_MAX)
        return kActRefused;  // process 1: ending it ends the system
    int pidfd = PidfdOpen(static_cast<pid_t>(request.processId));
    if (pidfd < 0)  // ESRCH: gone; EINVAL: the id is a thread's, not the process asked for
        return errno == ESRCH || errno == EINVAL ? kActGone : kActRefused;
    ProcessToken token{pidfd, request.processId};
    ULONGLONG creationTime = 0;
    bool kernelThread = false;
    DWORD error = ERROR_SUCCESS;
    int outcome;
    // A process that exited or whose handle is not valid counts as gone; any other read failure is
    // a refusal.
    if (!ReadCreationTimeNow(root, token, creationTime, kernelThread, error))
        outcome = error == ERROR_INVALID_PARAMETER || error == ERROR_INVALID_HANDLE ? kActGone : kActRefused;
    else if (creationTime != request.creationTime)
        outcome = kActGone;  // the id is another process's now
    else if (kernelThread)
        outcome = kActRefused;
    else if (request.terminate ? KillThroughToken(root, token, error)
                               : SetClassOnEveryThread(root, token, request.priorityClass, error))
        outcome = kActDone;
    else
        outcome = error == ERROR_INVALID_PARAMETER ? kActGone : kActRefused;
    // Reached on every path once the pidfd opened, since each branch above only records the
    // outcome.
    close(pidfd);
    return outcome;
}

}  // namespace vdplat
