/*
 * Cuts the diversions text into lines and takes each three in a row as one record of from, to and
 * package, keeping only records whose two paths both begin with '/'.
 */
#include "platform/version/package_diversions.h"

namespace version {

std::vector<Diversion> ParseDiversionsText(std::string_view text)
{
    std::vector<Diversion> diversions;
    std::string_view lines[3];
    int have = 0;
    std::size_t at = 0;
    while (at < text.size()) {
        const std::size_t end = text.find('\n', at);
        if (end == std::string_view::npos)
            break;  // a last line without its end: cut short
        lines[have++] = text.substr(at, end - at);
        at = end + 1;
        if (have < 3)
            continue;
        have = 0;
        Diversion d{std::string(lines[0]), std::string(lines[1]), std::string(lines[2])};
        if (d.package == ":")
            d.package.clear();
        // A dropped record has still used up its three lines, so the records after it stay
        // aligned.
        if (!d.from.empty() && d.from.front() == '/' && !d.to.empty() && d.to.front() == '/')
            diversions.push_back(std::move(d));
    }
    return diversions;
}

}  // namespace version
