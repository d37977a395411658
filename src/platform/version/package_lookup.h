// The version layer's one package database, for files without a version
// resource of their own.
//
// Its index is read on a thread of its own, begun by the first question (and
// again by the first question after the database changed), so that a large
// database never holds the window while it is read. A question asked while it
// is being read waits for it, but never longer than kPackageIndexWait after
// the reading began, however many questions are asked meanwhile; after that
// every question answers that no package owns the file, until the index is
// read. Only an index read from the database as it stands answers: a changed
// database is read again, never answered from what it was. The thread touches
// nothing but the database's files and its own index; the program's end stops
// it at its next step and waits for it.
#ifndef VINDREL_PLATFORM_VERSION_PACKAGE_LOOKUP_H
#define VINDREL_PLATFORM_VERSION_PACKAGE_LOOKUP_H

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

namespace version {

// Most of a machine's databases are read well within it, so the first
// question is answered at once as it was asked.
const std::chrono::milliseconds kPackageIndexWait{200};

// The root whose var/lib/dpkg is read ("/" unless a test names a fixture
// tree); the index is built again from there at the next question, and a
// build from the old root under way is stopped.
void SetPackageRoot(const std::string &root);

// The block for the file at `path` made from its owning package's short
// description and version; false when no package answers for it, or the
// index is still being read (see above).
bool LoadPackageBlock(const char *path, std::vector<std::uint8_t> *block);

// For tests. How long a question waits for an index being read, in place of
// kPackageIndexWait (tests that check every answer give a long one, so that
// a slow machine answers as a fast one does).
void SetPackageIndexWait(std::chrono::milliseconds wait);
// While held, a reading of the index pauses once it has the status file in
// memory, until released or the program ends.
void HoldPackageIndexReading(bool hold);
// While held: waits until a reading has come to the hold.
void WaitForHeldReading();
// Waits until no reading of the index is under way and its thread is gone.
void WaitForPackageIndex();

}  // namespace version

#endif  // VINDREL_PLATFORM_VERSION_PACKAGE_LOOKUP_H
