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

// The slot a hash begins its search at, in a table of any size: the hash
// scaled to it, so that the table can be sized to what it holds.
std::size_t Home(std::uint32_t hash, std::size_t slots)
{
    return static_cast<std::size_t>((static_cast<std::uint64_t>(hash) * slots) >> 32);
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
    // Everything given back: what a large database took is not kept for
    // a small one, or for none.
    std::vector<Node>(1, Node{kNone, 0, kNone}).swap(m_nodes);
    std::vector<char>().swap(m_names);
    std::vector<Slot>(kFirstSlots, Slot{0, 0}).swap(m_slots);
    std::vector<std::uint32_t>().swap(m_many);
    m_pairs = 0;
    m_finished = false;
    std::vector<std::vector<std::uint32_t>>().swap(m_building);
    std::string().swap(m_previous);
    std::vector<std::uint32_t>().swap(m_previousNodes);
}

void PathIndex::Reserve(std::size_t listBytes)
{
    // A real system's lists hold a path in every 60 bytes or so, and as
    // many bytes of names as a quarter of theirs; twice that is reserved.
    m_nodes.reserve(listBytes / 30 + 16);
    m_names.reserve(listBytes / 2 + 256);
    std::size_t slots = m_slots.size();
    while (slots * 3 < listBytes / 60 * 4)
        slots *= 2;
    if (slots > m_slots.size())
        m_slots.assign(slots, Slot{0, 0});
}

std::uint32_t PathIndex::HashOf(std::uint32_t parent, std::string_view name) const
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
    return static_cast<std::uint32_t>(Mix((h ^ tail) * kMultiplier));
}

std::size_t PathIndex::SlotOf(std::uint32_t parent, std::string_view name, std::uint32_t hash) const
{
    const std::size_t count = m_slots.size();
    for (std::size_t slot = Home(hash, count);; slot = slot + 1 == count ? 0 : slot + 1) {
        const Slot &s = m_slots[slot];
        if (s.node == 0)
            return slot;
        if (s.hash == hash && m_nodes[s.node].parent == parent && NameOf(s.node) == name)
            return slot;
    }
}

void PathIndex::Rehash(std::size_t count)
{
    std::vector<Slot> slots(count, Slot{0, 0});
    for (const Slot &s : m_slots) {
        if (s.node == 0)
            continue;
        std::size_t slot = Home(s.hash, count);
        while (slots[slot].node != 0)
            slot = slot + 1 == count ? 0 : slot + 1;
        slots[slot] = s;
    }
    m_slots.swap(slots);
}

std::uint32_t PathIndex::Child(std::uint32_t parent, std::string_view name)
{
    const std::uint32_t hash = HashOf(parent, name);
    std::size_t slot = SlotOf(parent, name, hash);
    if (m_slots[slot].node != 0)
        return m_slots[slot].node;
    // At most three quarters full, so that a search soon meets an empty slot.
    if ((m_nodes.size() + 1) * 4 > m_slots.size() * 3) {
        Rehash(m_slots.size() * 2);
        slot = SlotOf(parent, name, hash);
    }
    const auto node = static_cast<std::uint32_t>(m_nodes.size());
    m_nodes.push_back(Node{parent, static_cast<std::uint32_t>(m_names.size()), kNone});
    m_names.insert(m_names.end(), name.begin(), name.end());
    m_slots[slot] = Slot{node, hash};
    return node;
}

void PathIndex::Add(std::string_view path, std::uint32_t package)
{
    if (path.empty() || path.front() != '/' || package >= kMany)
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

    // Packages come in order, so a package that listed the node already is
    // the last one noted.
    std::uint32_t &owner = m_nodes[node].owner;
    if (owner == kNone) {
        owner = package;
    } else if (owner < kMany) {
        if (owner == package)
            return;
        m_building.push_back({owner, package});
        owner = kMany + static_cast<std::uint32_t>(m_building.size() - 1);
    } else {
        std::vector<std::uint32_t> &owners = m_building[owner - kMany];
        if (owners.back() == package)
            return;
        owners.push_back(package);
    }
    m_pairs++;
}

void PathIndex::Finish()
{
    std::size_t total = 0;
    for (const auto &owners : m_building)
        total += 1 + owners.size();
    m_many.clear();
    m_many.reserve(total);
    for (Node &node : m_nodes) {
        if (node.owner == kNone || node.owner < kMany)
            continue;
        const std::vector<std::uint32_t> &owners = m_building[node.owner - kMany];
        node.owner = kMany + static_cast<std::uint32_t>(m_many.size());
        m_many.push_back(static_cast<std::uint32_t>(owners.size()));
        m_many.insert(m_many.end(), owners.begin(), owners.end());
    }
    std::vector<std::vector<std::uint32_t>>().swap(m_building);
    std::vector<std::uint32_t>().swap(m_previousNodes);
    std::vector<std::uint32_t>().swap(m_walk);
    std::string().swap(m_previous);
    // Built by doubling, the table may be anything from three eighths to
    // three quarters full; sized now to be three quarters full, it takes 11
    // bytes a node rather than up to 21.
    Rehash(m_nodes.size() * 4 / 3 + 1);
    m_finished = true;
}

std::uint32_t PathIndex::Find(std::string_view path) const
{
    if (path.empty() || path.front() != '/' || !m_finished)
        return kNone;
    std::uint32_t node = 0;
    ForEachComponent(path, [&](std::size_t begin, std::size_t end) {
        if (node == kNone)
            return;
        const std::string_view name = path.substr(begin, end - begin);
        const std::uint32_t found = m_slots[SlotOf(node, name, HashOf(node, name))].node;
        node = found != 0 ? found : kNone;
    });
    return node;
}

std::span<const std::uint32_t> PathIndex::Owners(std::uint32_t path) const
{
    if (path == kNone || path >= m_nodes.size() || m_nodes[path].owner == kNone)
        return {};
    const std::uint32_t owner = m_nodes[path].owner;
    if (owner < kMany)
        return {&m_nodes[path].owner, 1};
    return {m_many.data() + (owner - kMany) + 1, m_many[owner - kMany]};
}

}  // namespace version
