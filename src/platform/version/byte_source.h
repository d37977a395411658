// Where the version reader takes its bytes from: a file, or memory (tests
// and the fuzz target). Every read is bounded: a range that does not lie
// wholly inside the source fails instead of reading short.
#ifndef VINDREL_PLATFORM_VERSION_BYTE_SOURCE_H
#define VINDREL_PLATFORM_VERSION_BYTE_SOURCE_H

#include <cstddef>
#include <cstdint>
#include <string>

namespace version {

class ByteSource {
public:
    virtual ~ByteSource() = default;
    virtual std::uint64_t Size() const = 0;
    // Fills out with [offset, offset + count); false when that range is not
    // wholly inside the source or cannot be read.
    virtual bool Read(std::uint64_t offset, void *out, std::size_t count) const = 0;
};

class MemorySource : public ByteSource {
public:
    MemorySource(const void *data, std::size_t size) : data_(static_cast<const std::uint8_t *>(data)), size_(size) {}
    std::uint64_t Size() const override { return size_; }
    bool Read(std::uint64_t offset, void *out, std::size_t count) const override;

private:
    const std::uint8_t *data_;
    std::size_t size_;
};

// A regular file opened for reading; anything else (a directory, a FIFO, a
// device) is refused, so a read can neither block nor run without end, and
// a path that passes through a symlink is refused before anything is opened
// for real: a device or FIFO is never opened, not even briefly.
class FileSource : public ByteSource {
public:
    FileSource() = default;
    FileSource(const FileSource &) = delete;
    FileSource &operator=(const FileSource &) = delete;
    ~FileSource() override;
    // 0 on success, else the errno of the failure: EINVAL for a file that is
    // not a regular one, ELOOP for a symlink anywhere on the path, ENOENT
    // for a path that is not absolute.
    int Open(const char *path);
    std::uint64_t Size() const override { return size_; }
    bool Read(std::uint64_t offset, void *out, std::size_t count) const override;
    // Which file was opened (stat's st_dev and st_ino), once open.
    std::uint64_t Device() const { return device_; }
    std::uint64_t Inode() const { return inode_; }

private:
    int fd_ = -1;
    std::uint64_t size_ = 0;
    std::uint64_t device_ = 0;
    std::uint64_t inode_ = 0;
};

}  // namespace version

#endif  // VINDREL_PLATFORM_VERSION_BYTE_SOURCE_H
