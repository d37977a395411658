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
    // Makes room for the paths of lists of this many bytes in all, so that
    // building seldom moves what it built. Room never used costs address
    // space only.
    void Reserve(std::size_t listBytes);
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
    std::size_t Pairs() const { return m_pairs; }

private:
    struct Node {
        std::uint32_t parent;
        std::uint32_t nameAt;  // its name ends where the next node's begins
        std::uint32_t owner;   // a package; kMany: see m_many; kNone: listed by none
    };
    // A slot of the hash table: a node, and the low half of its hash, so
    // that most slots that are not the one sought are passed over without
    // reading the node.
    struct Slot {
        std::uint32_t node;  // 0: empty
        std::uint32_t hash;
    };
    static const std::uint32_t kMany = 0x80000000u;

    std::uint32_t HashOf(std::uint32_t parent, std::string_view name) const;
    std::string_view NameOf(std::uint32_t node) const
    {
        const std::uint32_t end =
            node + 1 < m_nodes.size() ? m_nodes[node + 1].nameAt : static_cast<std::uint32_t>(m_names.size());
        return {m_names.data() + m_nodes[node].nameAt, end - m_nodes[node].nameAt};
    }
    // The child of `parent` named `name`: its slot when present, else the
    // empty slot it would take.
    std::size_t SlotOf(std::uint32_t parent, std::string_view name, std::uint32_t hash) const;
    std::uint32_t Child(std::uint32_t parent, std::string_view name);
    // Moves every slot into a table of `count` slots.
    void Rehash(std::size_t count);

    bool m_sameHash;
    std::uint64_t m_seed;
    std::vector<Node> m_nodes;  // 0 is the root folder
    std::vector<char> m_names;  // every component's name, one after another
    std::vector<Slot> m_slots;
    // The owners of the nodes listed by more than one package: for such a
    // node, m_many[owner - kMany] is the count, the packages follow.
    std::vector<std::uint32_t> m_many;
    std::size_t m_pairs = 0;
    bool m_finished = false;

    // While building: the owners of nodes listed by more than one package.
    std::vector<std::vector<std::uint32_t>> m_building;
    std::string m_previous;  // the path added last, and the node of each of its components
    std::vector<std::uint32_t> m_previousNodes;
    std::vector<std::uint32_t> m_walk;
};

}  // namespace version

#endif  // VINDREL_PLATFORM_VERSION_PACKAGE_INDEX_H
