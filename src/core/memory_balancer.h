// Chooses where the memory of each picture goes. Every picture allocates its large buffer block through a
// placement thread of its own; the balancer picks that thread so that pictures spread evenly over the NUMA nodes,
// and over the cores within a node, that the decoder's workers cover. It keeps a tree of the machine as the
// workers cover it (topology root, NUMA nodes, cores, processors) and counts the pictures placed at each node and
// below it.
//
// One balancer belongs to each decoded picture buffer. Every operation takes the balancer's mutex, except the
// worker-count comparison at the start of update_topology, which only the put-data thread makes.
#pragma once

#include <cstdint>
#include <mutex>
#include <optional>
#include <vector>

#include "runtime/memory.h"
#include "runtime/module.h"
#include "runtime/placement.h"

namespace quorvane {
class IThreadPool;
}

namespace dec_hevc_core {

struct ChildTree;
using ChildTreeList = std::vector<ChildTree*, quorvane::memory::Allocator<ChildTree*>>;

// The machine as the workers cover it: the topology root (level 1), NUMA nodes (2), cores (3) and processors (4).
// Every node stands in its parent's child list and in the list of its level, both in the order of creation.
class Tree : public quorvane::memory::Object {
  public:
    static constexpr uint32_t level_root = 1, level_numa = 2, level_core = 3, level_processor = 4, level_count = 5;

    explicit Tree(const quorvane::memory::Object& owner);
    ~Tree() override { clear(); }
    Tree(const Tree&) = delete;
    Tree& operator=(const Tree&) = delete;

    // The root, keyed by `key` and holding the calling thread. Throws std::bad_alloc.
    ChildTree* create_root(const quorvane::hardware::ObjectRef& key);
    // Deletes every node; the lists keep their storage.
    void clear();
    ChildTree* root() const { return levels[level_root].empty() ? nullptr : levels[level_root].front(); }

    ChildTreeList levels[level_count];
};

struct ChildTree : quorvane::memory::Object {
    // `source` is the thread the node holds a copy of (null for NUMA and core nodes).
    ChildTree(const quorvane::hardware::ObjectRef& node_key, Tree& owner, uint32_t node_level, ChildTree* node_parent,
              const quorvane::software::Thread* source);
    ~ChildTree() override;
    ChildTree(const ChildTree&) = delete;
    ChildTree& operator=(const ChildTree&) = delete;

    // A new child of this node, in both lists; room is made first, so that a failed allocation leaves the tree
    // as it was. Throws std::bad_alloc.
    ChildTree* add_child(const quorvane::hardware::ObjectRef& child_key, const quorvane::software::Thread* source);
    // From this node down, the least used child at every step (the earlier on a tie), to a node without children.
    ChildTree* least_used_leaf();
    // Takes the node out of the tree and deletes it; a parent left without children goes too. The root stays.
    void detach();
    // The child standing for `child_key`, or null.
    ChildTree* child_for(const quorvane::hardware::ObjectRef& child_key) const;

    quorvane::hardware::ObjectRef key;
    ChildTreeList children;
    int32_t usage = 0;
    uint32_t level;
    ChildTree* parent;
    std::optional<quorvane::software::Thread> thread;
    Tree* tree;
};

class MemoryBalancer : public quorvane::memory::Object {
  public:
    // The tree starts with its root alone, keyed by the owner's topology root and holding the calling thread.
    explicit MemoryBalancer(const quorvane::memory::Object& owner);
    MemoryBalancer(const MemoryBalancer&) = delete;
    MemoryBalancer& operator=(const MemoryBalancer&) = delete;

    // Brings the tree in line with the pool's running workers when its thread count changed: processors whose
    // worker stopped leave (with a core or NUMA node left empty), processors of new workers join. A pool that is
    // no lock-free worker pool (or none) leaves the tree as it is. Throws std::bad_alloc; the tree stays whole.
    void update_topology(quorvane::IThreadPool* pool);
    // The processor of the least used core of the least used NUMA node (the root when no worker is known), its
    // usage and that of its ancestors counted up; the result is a copy of the thread placed there.
    quorvane::software::Thread pick_node();
    // Counts a picture placed on that thread's processor out again; a thread of no processor node changes nothing.
    void release(const quorvane::software::Thread& thread);

    // What the tests look at: the usage of a node by level and position in that level, and the node counts.
    int32_t usage(uint32_t level, uint32_t index) const;
    uint32_t node_count(uint32_t level) const;

  private:
    mutable std::mutex mutex_;
    uint32_t worker_count_ = 0;
    Tree tree_;
};

}  // namespace dec_hevc_core
