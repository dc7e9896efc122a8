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

class MemoryBalancer : public quorvane::memory::Object {
  public:
    // The tree starts with its root alone, keyed by the owner's topology root and holding the calling thread.
    explicit MemoryBalancer(const quorvane::memory::Object& owner);
    ~MemoryBalancer() override;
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
    struct ChildTree;
    using ChildTreeList = std::vector<ChildTree*, quorvane::memory::Allocator<ChildTree*>>;
    static constexpr uint32_t level_root = 1, level_numa = 2, level_core = 3, level_processor = 4, level_count = 5;

    ChildTree* add_child(ChildTree& parent, const quorvane::hardware::ObjectRef& key,
                         const quorvane::software::Thread* thread);
    void detach(ChildTree& node);
    static ChildTree* least_used(const ChildTreeList& nodes);
    static ChildTree* child_for(const ChildTree& parent, const quorvane::hardware::ObjectRef& key);

    mutable std::mutex mutex_;
    uint32_t worker_count_ = 0;
    ChildTree* root_ = nullptr;
    ChildTreeList levels_[level_count];
};

}  // namespace dec_hevc_core
