// Reads one file of the package database whole, bounded: the database is
// outside input, so a file that is not a regular one, or is larger than
// anything the database writes, is refused rather than read without end.
#ifndef VINDREL_PLATFORM_VERSION_PACKAGE_FILE_READ_H
#define VINDREL_PLATFORM_VERSION_PACKAGE_FILE_READ_H

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

namespace version {

// One buffer read into again and again: a thousand file lists are read in a
// row, and neither growing nor clearing it for each should cost anything.
class DatabaseFile {
public:
    // Holds the file's bytes afterwards. False (and holds nothing) when the
    // file is missing, not a regular file, over maxBytes, grew while it was
    // read, or fails to read; a file that shrank gives what it still held.
    bool Read(const std::string &path, std::size_t maxBytes);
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
