// Reads one file of the package database whole, bounded: the database is
// outside input, so a link, a file that is not a regular one, or one larger
// than anything the database writes, is refused rather than followed or read
// without end.
#ifndef VINDREL_PLATFORM_VERSION_PACKAGE_FILE_READ_H
#define VINDREL_PLATFORM_VERSION_PACKAGE_FILE_READ_H

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

namespace version {

// The folder `name` in the open folder `at` (AT_FDCWD for the working
// folder), opened to read files in; a link is followed only when asked.
// -1 when it cannot be opened.
int OpenDatabaseFolder(int at, const char *name, bool followLink);

// One buffer read into again and again: a thousand file lists are read in a
// row, and neither growing nor clearing it for each should cost anything.
class DatabaseFile {
public:
    enum class Outcome { Read, Failed, TooLarge };
    // The file `name` in the open folder `folder`: Read, and its bytes held
    // afterwards (a file that shrank meanwhile gives what it still held);
    // TooLarge when it holds more than maxBytes; Failed when it is missing,
    // a link, not a regular file, grew while it was read, or fails to read.
    // Only Read leaves bytes held.
    Outcome Read(int folder, const char *name, std::size_t maxBytes);
    std::string_view Text() const { return {m_data.get(), m_size}; }
    // Gives the buffer back.
    void Release();

private:
    std::unique_ptr<char[]> m_data;
    std::size_t m_capacity = 0;
    std::size_t m_size = 0;
};

}  // namespace version

#endif  // VINDREL_PLATFORM_VERSION_PACKAGE_FILE_READ_H
