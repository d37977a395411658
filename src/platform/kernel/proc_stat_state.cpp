/*
 * Finds the state letter without parsing any other field of the stat line.
 */
#include "platform/kernel/proc_stat_state.h"

namespace vdplat {

char StateFromStatText(std::string_view text)
{
    size_t close = text.rfind(')');
    // Requires a space and one more byte after the last ')'.
    if (close == std::string_view::npos || close + 3 > text.size() || text[close + 1] != ' ')
        return 0;
    char state = text[close + 2];
    if (state < 'A' || state > 'z')
        return 0;
    return state;
}

}  // namespace vdplat
