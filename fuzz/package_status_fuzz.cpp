// Feeds arbitrary bytes to the package database's text parsers, as a status
// file and as a diversions file, and builds and queries the version block of
// every package the status text names; and, as a file list, to the path
// index, which must find every path added and nothing it was not given. Built by scripts/checks/fuzz_version.sh
// with clang's libFuzzer, without Qt.
#include "platform/version/package_block.h"
#include "platform/version/package_diversions.h"
#include "platform/version/package_index.h"
#include "platform/version/package_status.h"
#include "platform/version/version_block.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace {

const char *const kQueries[] = {
    "\\VarFileInfo\\Translation",
    "\\StringFileInfo\\0409FDE9\\FileDescription",
    "\\StringFileInfo\\0409FDE9\\FileVersion",
};

void QueryBlock(const std::vector<std::uint8_t> &cooked)
{
    // Held in an allocation of exactly its size.
    std::unique_ptr<std::uint8_t[]> block(new std::uint8_t[cooked.size()]);
    std::memcpy(block.get(), cooked.data(), cooked.size());
    for (const char *query : kQueries) {
        const std::uint8_t *value = nullptr;
        std::uint32_t length = 0;
        if (!version::QueryVersionBlock(block.get(), cooked.size(), query, &value, &length))
            __builtin_trap();  // a block we made always answers these
        if (value < block.get() || value + length > block.get() + cooked.size())
            __builtin_trap();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    // An exact copy, so that a read past the end is seen.
    std::unique_ptr<char[]> text(new char[size == 0 ? 1 : size]);
    if (size != 0)
        std::memcpy(text.get(), data, size);
    const std::string_view bytes(text.get(), size);

    std::vector<std::uint8_t> block;
    for (const version::StatusEntry &entry : version::ParseStatusText(bytes)) {
        if (entry.name.empty() || entry.synopsis.size() > version::kMaxStatusValueBytes ||
            entry.version.size() > version::kMaxStatusValueBytes)
            __builtin_trap();
        (void)version::StateHasFilesOnDisk(entry.state);
        version::BuildPackageBlock(entry.synopsis, entry.version, &block);
        QueryBlock(block);
    }
    for (const version::Diversion &d : version::ParseDiversionsText(bytes))
        if (d.from.empty() || d.to.empty())
            __builtin_trap();

    // Every line a path, listed by one of three packages in turn; a second
    // index hashes every name alike.
    std::vector<std::string_view> lines;
    for (std::size_t at = 0; at < bytes.size();) {
        std::size_t end = bytes.find('\n', at);
        if (end == std::string_view::npos)
            end = bytes.size();
        lines.push_back(bytes.substr(at, end - at));
        at = end + 1;
    }
    for (bool sameHash : {false, true}) {
        version::PathIndex index(sameHash);
        for (std::size_t i = 0; i < lines.size(); i++)
            index.Add(lines[i], static_cast<std::uint32_t>(i % 3));
        index.Finish();
        for (std::size_t i = 0; i < lines.size(); i++) {
            const std::uint32_t path = index.Find(lines[i]);
            if (lines[i].empty() || lines[i].front() != '/') {
                if (path != version::PathIndex::kNone)
                    __builtin_trap();
                continue;
            }
            bool listed = false;
            for (std::uint32_t package : index.Owners(path))
                listed = listed || package == i % 3;
            if (!listed)
                __builtin_trap();
            // A path one byte longer is another path, listed or not.
            const std::string longer = std::string(lines[i]) + "x";
            const std::uint32_t other = index.Find(longer);
            if (other == path)
                __builtin_trap();
        }
    }
    return 0;
}
