// Every path the package database's file lists name, and which packages list
// each. A path is kept as a chain of its components ("/usr/bin/bash": usr,
// bin, bash), each component once under its folder, so the hundred thousand
// and more paths of a real database share their folders and take a few MB.
// A component is found by a hash of its folder and its name, and is the one
// asked for only when its name's bytes are equal: a path answers only when
// every component, and so the whole path, is equal to one listed.
#ifndef VINDREL_PLATFORM_VERSION_PACKAGE_INDEX_H
#define VINDREL_PLATFORM_VERSION_PACKAGE_INDEX_H

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace version {

class PathIndex {
public:
    static const std::uint32_t kNone = 0xFFFFFFFFu;

    // sameHashForAll gives every component the same hash, for tests to show
    // that the answer rests on the names themselves.
    explicit PathIndex(bool sameHashForAll = false);

    void Clear();
    // Adds an absolute path as listed by `package`; packages are added in
    // the order they own a path in. A path listed twice by one package is
    // kept once.
    void Add(std::string_view path, std::uint32_t package);
    // After the last Add: places the owners and gives back what building took.
    void Finish();

    // The listed path equal to `path`, or kNone.
    std::uint32_t Find(std::string_view path) const;
    // The packages that list the path, in the order they were added.
    std::span<const std::uint32_t> Owners(std::uint32_t path) const;
    // How many (path, package) pairs are held.
    std::size_t Pairs() const { return m_owners.size(); }

private:
    struct Node {
        std::uint32_t parent;
        std::uint32_t nameAt;
        std::uint32_t nameLength;
    };

    std::uint64_t HashOf(std::uint32_t parent, std::string_view name) const;
    std::string_view NameOf(const Node &node) const { return {m_names.data() + node.nameAt, node.nameLength}; }
    // The child of `parent` named `name`: its slot in m_slots when present,
    // else the empty slot it would take.
    std::size_t SlotOf(std::uint32_t parent, std::string_view name) const;
    std::uint32_t Child(std::uint32_t parent, std::string_view name);
    void Grow();

    bool m_sameHash;
    std::uint64_t m_seed;
    std::vector<Node> m_nodes;          // 0 is the root folder
    std::vector<char> m_names;          // every component's name, one after another
    std::vector<std::uint32_t> m_slots; // node numbers by hash; 0 is an empty slot
    // Built when finished: node n's owners are m_owners[m_ownerStart[n] .. m_ownerStart[n+1]).
    std::vector<std::uint32_t> m_ownerStart;
    std::vector<std::uint32_t> m_owners;

    // While building.
    struct Pair {
        std::uint32_t node, package;
    };
    std::vector<Pair> m_pairs;
    std::vector<std::uint32_t> m_lastPackage;  // per node, the last package that listed it, plus one
    std::string m_previous;                    // the path added last, and the node of each of its components
    std::vector<std::uint32_t> m_previousNodes;
    std::vector<std::uint32_t> m_walk;
};

}  // namespace version

#endif  // VINDREL_PLATFORM_VERSION_PACKAGE_INDEX_H
