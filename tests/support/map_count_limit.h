// The machine's limit on mappings per process (vm.max_map_count), raised for
// the life of a MapCountLimit where it is below what a child that maps many
// files needs and this process may raise it (as root), and put back after.
// For the tests and benchmarks of processes of tens of thousands of mappings.
#ifndef VINDREL_TESTS_SUPPORT_MAP_COUNT_LIMIT_H
#define VINDREL_TESTS_SUPPORT_MAP_COUNT_LIMIT_H

#include <fstream>

namespace vdtest {

class MapCountLimit {
public:
    explicit MapCountLimit(long needed)
    {
        std::ifstream(kPath) >> m_old;
        if (m_old >= needed) {
            m_enough = true;
        } else if (m_old > 0) {
            std::ofstream out(kPath);
            out << needed;
            out.flush();
            m_raised = m_enough = static_cast<bool>(out);
        }
    }
    ~MapCountLimit()
    {
        if (m_raised)
            std::ofstream(kPath) << m_old;
    }
    MapCountLimit(const MapCountLimit &) = delete;
    MapCountLimit &operator=(const MapCountLimit &) = delete;

    // Whether the limit is at least what was needed now.
    bool Enough() const { return m_enough; }
    // The limit as it was; -1 when it could not be read.
    long Old() const { return m_old; }

private:
    static constexpr const char *kPath = "/proc/sys/vm/max_map_count";
    long m_old = -1;
    bool m_raised = false;
    bool m_enough = false;
};

}  // namespace vdtest

#endif
