// The package database's diversions: three lines each, the path a package
// ships, the path other packages' copies of it are put at instead, and the
// package whose own copy stays in place (":" when the administrator diverted
// every package's copy).
#ifndef VINDREL_PLATFORM_VERSION_PACKAGE_DIVERSIONS_H
#define VINDREL_PLATFORM_VERSION_PACKAGE_DIVERSIONS_H

#include <string>
#include <string_view>
#include <vector>

namespace version {

struct Diversion {
    std::string from;
    std::string to;
    std::string package;  // empty for a local diversion
};

// Every complete three-line record; a record cut short at the end is left out.
std::vector<Diversion> ParseDiversionsText(std::string_view text);

}  // namespace version

#endif  // VINDREL_PLATFORM_VERSION_PACKAGE_DIVERSIONS_H
