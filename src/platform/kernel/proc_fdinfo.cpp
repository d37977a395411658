/*
 * Finds the first line that begins with "Pid:" and parses its value: spaces or tabs, an optional
 * minus sign, then one to nine digits with nothing after them. Anything else on that line gives
 * nothing, and later lines are not tried.
 */
#include "platform/kernel/proc_fdinfo.h"

namespace vdplat {

std::optional<long> PidFromFdinfoText(std::string_view text)
{
    while (!text.empty()) {
        size_t eol = text.find('\n');
        std::string_view line = text.substr(0, eol);
        text.remove_prefix(eol == std::string_view::npos ? text.size() : eol + 1);
        constexpr std::string_view field = "Pid:";
        if (line.substr(0, field.size()) != field)
            continue;
        line.remove_prefix(field.size());
        while (!line.empty() && (line.front() == ' ' || line.front() == '\t'))
            line.remove_prefix(1);
        bool negative = !line.empty() && line.front() == '-';
        if (negative)
            line.remove_prefix(1);
        // Nine digits keep the value under a billion, so the loop below cannot overflow a long.
        if (line.empty() || line.size() > 9)
            return std::nullopt;
        long value = 0;
        for (char c : line) {
            if (c < '0' || c > '9')
                return std::nullopt;
            value = value * 10 + (c - '0');
        }
        return negative ? -value : value;
    }
    return std::nullopt;
}

}  // namespace vdplat
