#include "platform/version/package_index.h"

#include <cstring>
#include <random>

namespace version {

namespace {

const std::uint64_t kMultiplier = 0x9E3779B97F4A7C15ull;
const std::size_t kFirstSlots = 1024;

// Murmur's finaliser: every input bit reaches every output bit.
std::uint64_t Mix(std::uint64_t h)
{
    h ^= h >> 33;
    h *= 0xff51afd7ed558ccdull;
    h ^= h >> 33;
    h *= 0xc4ceb9fe1a85ec53ull;
    h ^= h >> 33;
    return h;
}

// Calls f(begin, end) for each component of an absolute path: what lies
// between one '/' and the next or the end ("/" has one empty component).
template <typename F> void ForEachComponent(std::string_view path, F f)
{
    std::size_t begin = 1;
    for (;;) {
        std::size_t end = path.find('/', begin);
        if (end == std::string_view::npos)
            end = path.size();
        f(begin, end);
        if (end == path.size())
            return;
        begin = end + 1;
    }
}

}  // namespace

PathIndex::PathIndex(bool sameHashForAll) : m_sameHash(sameHashForAll)
{
    // Seeded afresh for each index, so that no list can be written to make
    // its names share slots and slow every question down.
    std::random_device random;
    m_seed = (static_cast<std::uint64_t>(random()) << 32) ^ random();
    Clear();
}

void PathIndex::Clear()
{
    m_nodes.assign(1, Node{kNone, 0, 0});
    m_names.clear();
    m_slots.assign(kFirstSlots, 0);
    m_ownerStart.clear();
    m_owners.clear();
    m_pairs.clear();
    m_lastPackage.assign(1, 0);
    m_previous.clear();
    m_previousNodes.clear();
}

std::uint64_t PathIndex::HashOf(std::uint32_t parent, std::string_view name) const
{
    if (m_sameHash)
        return 0;
    std::uint64_t h = Mix(m_seed ^ (parent * kMultiplier) ^ name.size());
    std::size_t at = 0;
    for (; at + 8 <= name.size(); at += 8) {
        std::uint64_t word;
        std::memcpy(&word, name.data() + at, 8);
        h = (h ^ word) * kMultiplier;
        h ^= h >> 29;
    }
    std::uint64_t tail = 0;
    std::memcpy(&tail, name.data() + at, name.size() - at);
    return Mix((h ^ tail) * kMultiplier);
}

std::size_t PathIndex::SlotOf(std::uint32_t parent, std::string_view name) const
{
    const std::size_t mask = m_slots.size() - 1;
    for (std::size_t slot = HashOf(parent, name) & mask;; slot = (slot + 1) & mask) {
        const std::uint32_t node = m_slots[slot];
        if (node == 0)
            return slot;
        const Node &n = m_nodes[node];
        if (n.parent == parent && NameOf(n) == name)
            return slot;
    }
}

void PathIndex::Grow()
{
    std::vector<std::uint32_t> slots(m_slots.size() * 2, 0);
    m_slots.swap(slots);
    const std::size_t mask = m_slots.size() - 1;
    for (std::uint32_t node = 1; node < m_nodes.size(); node++) {
        std::size_t slot = HashOf(m_nodes[node].parent, NameOf(m_nodes[node])) & mask;
        while (m_slots[slot] != 0)
            slot = (slot + 1) & mask;
        m_slots[slot] = node;
    }
}

std::uint32_t PathIndex::Child(std::uint32_t parent, std::string_view name)
{
    std::size_t slot = SlotOf(parent, name);
    if (m_slots[slot] != 0)
        return m_slots[slot];
    // At most three quarters full, so that a search soon meets an empty slot.
    if ((m_nodes.size() + 1) * 4 > m_slots.size() * 3) {
        Grow();
        slot = SlotOf(parent, name);
    }
    const auto node = static_cast<std::uint32_t>(m_nodes.size());
    m_nodes.push_back(Node{parent, static_cast<std::uint32_t>(m_names.size()), static_cast<std::uint32_t>(name.size())});
    m_names.insert(m_names.end(), name.begin(), name.end());
    m_lastPackage.push_back(0);
    m_slots[slot] = node;
    return node;
}

void PathIndex::Add(std::string_view path, std::uint32_t package)
{
    if (path.empty() || path.front() != '/')
        return;
    // Lists name a folder and then what it holds: the components this path
    // shares with the one before are not looked up again.
    std::size_t common = 0;
    const std::size_t most = std::min(path.size(), m_previous.size());
    while (common < most && path[common] == m_previous[common])
        common++;
    m_walk.clear();
    std::uint32_t node = 0;
    bool same = true;
    ForEachComponent(path, [&](std::size_t begin, std::size_t end) {
        const std::size_t depth = m_walk.size();
        if (same && end <= common && depth < m_previousNodes.size() &&
            (end == m_previous.size() || m_previous[end] == '/')) {
            node = m_previousNodes[depth];
        } else {
            same = false;
            node = Child(node, path.substr(begin, end - begin));
        }
        m_walk.push_back(node);
    });
    m_previous.assign(path);
    m_previousNodes.swap(m_walk);
    if (m_lastPackage[node] != package + 1) {
        m_lastPackage[node] = package + 1;
        m_pairs.push_back(Pair{node, package});
    }
}

void PathIndex::Finish()
{
    // Each node's owners together, in the order they were added.
    std::vector<std::uint32_t> starts(m_nodes.size() + 1, 0);
    for (const Pair &p : m_pairs)
        starts[p.node + 1]++;
    for (std::size_t i = 1; i < starts.size(); i++)
        starts[i] += starts[i - 1];
    std::vector<std::uint32_t> owners(m_pairs.size());
    {
        std::vector<std::uint32_t> next(starts.begin(), starts.end() - 1);
        for (const Pair &p : m_pairs)
            owners[next[p.node]++] = p.package;
    }
    m_ownerStart.swap(starts);
    m_owners.swap(owners);
    std::vector<Pair>().swap(m_pairs);
    std::vector<std::uint32_t>().swap(m_lastPackage);
    std::vector<std::uint32_t>().swap(m_previousNodes);
    std::vector<std::uint32_t>().swap(m_walk);
    std::string().swap(m_previous);
    m_nodes.shrink_to_fit();
    m_names.shrink_to_fit();
}

std::uint32_t PathIndex::Find(std::string_view path) const
{
    if (path.empty() || path.front() != '/' || m_ownerStart.empty())
        return kNone;
    std::uint32_t node = 0;
    ForEachComponent(path, [&](std::size_t begin, std::size_t end) {
        if (node == kNone)
            return;
        const std::uint32_t found = m_slots[SlotOf(node, path.substr(begin, end - begin))];
        node = found != 0 ? found : kNone;
    });
    return node;
}

std::span<const std::uint32_t> PathIndex::Owners(std::uint32_t path) const
{
    if (path == kNone || path + 1 >= m_ownerStart.size())
        return {};
    return {m_owners.data() + m_ownerStart[path], m_ownerStart[path + 1] - m_ownerStart[path]};
}

}  // namespace version
