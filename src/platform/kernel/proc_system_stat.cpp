#include "platform/kernel/proc_system_stat.h"

namespace vdplat {

namespace {

// The decimal value of the line that begins with `key` (a name and a
// space), at the start of the text or after a newline.
bool ParseLineValue(std::string_view text, std::string_view key, unsigned long long &value)
{
    std::size_t at = 0;
    for (;;) {
        if (text.compare(at, key.size(), key) == 0)
            break;
        at = text.find('\n', at);
        if (at == std::string_view::npos)
            return false;
        at++;
    }
    unsigned long long result = 0;
    std::size_t digits = 0;
    for (std::size_t i = at + key.size(); i < text.size() && text[i] >= '0' && text[i] <= '9'; i++, digits++) {
        if (result > (~0ULL - 9) / 10)
            return false;
        result = result * 10 + static_cast<unsigned long long>(text[i] - '0');
    }
    if (digits == 0)
        return false;
    value = result;
    return true;
}

}  // namespace

unsigned long long ParseBootSeconds(std::string_view text)
{
    unsigned long long seconds = 0;
    return ParseLineValue(text, "btime ", seconds) ? seconds : 0;
}

bool ParseForkCount(std::string_view text, unsigned long long &count)
{
    return ParseLineValue(text, "processes ", count);
}

}  // namespace vdplat
