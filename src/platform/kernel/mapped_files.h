// Which file each path a process snapshot or module snapshot yields names, as
// the processes run and map it: the device and inode the kernel gave for it.
// The version functions take only a path, and open it in this program's own
// view of the file system, where another file may lie at that path (a
// process of another user that mounted its own file over it in a namespace
// of its own, a container's file system, a file replaced since). They
// describe a process's file only when the file they opened is the one the
// processes were seen with at that path.
//
// A path is a key for every process seen with it: where two processes were
// seen with different files at one path, neither file is taken for what
// lies at that path, so a process cannot borrow another's description by
// showing its path (the cost: the honest one is not described either, while
// both are seen). What was seen is forgotten once it has not been seen for a
// few minutes, so a file replaced at a path is described again when only
// the new one is in use.
#ifndef VINDREL_PLATFORM_KERNEL_MAPPED_FILES_H
#define VINDREL_PLATFORM_KERNEL_MAPPED_FILES_H

#include "platform/kernel/source.h"

#include <mutex>
#include <string_view>

namespace vdplat {

// A process was seen running or mapping `identity` at `path`. Nothing is
// kept for an identity that is not known.
void RecordMappedFile(std::string_view path, const FileIdentity &identity);

// What one snapshot saw, recorded under one hold of the table and one
// reading of the clock: a snapshot yields a path for every process, and the
// tick takes two a second.
class MappedFileSightings {
public:
    MappedFileSightings();
    void Record(std::string_view path, const FileIdentity &identity);

private:
    std::unique_lock<std::mutex> m_hold;
    unsigned m_now;
};

enum class MappedFileCheck {
    NotSeen,    // no process was seen with that path lately
    Same,       // every process seen with it lately had this very file
    Different,  // a process seen with it had another file there
};
MappedFileCheck CheckMappedFile(std::string_view path, unsigned long long device, unsigned long long inode);

// Forgets everything seen (for tests).
void ForgetMappedFiles();

}  // namespace vdplat

#endif
