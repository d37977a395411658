#include "platform/kernel/proc_cmdline.h"

namespace vdplat {

std::string_view CmdlineArgv0(std::string_view cmdline)
{
    std::size_t end = cmdline.find('\0');
    return end == std::string_view::npos ? cmdline : cmdline.substr(0, end);
}

std::string_view PathBaseName(std::string_view path)
{
    std::size_t slash = path.rfind('/');
    return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

std::string FallbackExecutableName(std::string_view statName, std::string_view cmdline)
{
    std::string_view base = PathBaseName(CmdlineArgv0(cmdline));
    if (!base.empty() && base.substr(0, statName.size()) == statName)
        return std::string(base);
    // Any process may name itself "/dev/watchdog": a name is never handed on
    // as an absolute path, which a description lookup would take for a file.
    if (!statName.empty() && statName[0] == '/')
        return "[" + std::string(statName) + "]";
    return std::string(statName);
}

}  // namespace vdplat
