#include "core/memory_balancer.h"

#include <algorithm>

#include "runtime/lockfree_thread_pool.h"
#include "runtime/thread_pool.h"

namespace dec_hevc_core {

using quorvane::hardware::ObjectRef;
using quorvane::memory::Placement;
using quorvane::software::Thread;

struct MemoryBalancer::ChildTree : quorvane::memory::Object {
    ChildTree(const Object& owner, const ObjectRef& node_key, uint32_t node_level, ChildTree* node_parent,
              const Thread* source)
        : Object(owner),
          key(node_key),
          children(quorvane::memory::Allocator<ChildTree*>(owner)),
          level(node_level),
          parent(node_parent) {
        if (source != nullptr) {
            thread.emplace(*source);
        }
    }
    ~ChildTree() override {
        for (ChildTree* child : children) {
            delete child;
        }
    }
    ChildTree(const ChildTree&) = delete;
    ChildTree& operator=(const ChildTree&) = delete;

    ObjectRef key;
    ChildTreeList children;
    int32_t usage = 0;
    uint32_t level;
    ChildTree* parent;
    std::optional<Thread> thread;
};

MemoryBalancer::MemoryBalancer(const quorvane::memory::Object& owner)
    : Object(owner),
      levels_{ChildTreeList(quorvane::memory::Allocator<ChildTree*>(owner)),
              ChildTreeList(quorvane::memory::Allocator<ChildTree*>(owner)),
              ChildTreeList(quorvane::memory::Allocator<ChildTree*>(owner)),
              ChildTreeList(quorvane::memory::Allocator<ChildTree*>(owner)),
              ChildTreeList(quorvane::memory::Allocator<ChildTree*>(owner))} {
    const quorvane::software::CurrentThread current(*owner.module());
    levels_[level_root].reserve(1);
    root_ = new (*this) ChildTree(*this, owner.placement()[Placement::topologyRoot], level_root, nullptr, &current);
    levels_[level_root].push_back(root_);
}

MemoryBalancer::~MemoryBalancer() {
    delete root_;
}

MemoryBalancer::ChildTree* MemoryBalancer::add_child(ChildTree& parent, const ObjectRef& key, const Thread* thread) {
    // Room first, so that a failed allocation leaves the tree as it was.
    parent.children.reserve(parent.children.size() + 1);
    ChildTreeList& level = levels_[parent.level + 1];
    level.reserve(level.size() + 1);
    ChildTree* child = new (*this) ChildTree(*this, key, parent.level + 1, &parent, thread);
    parent.children.push_back(child);
    level.push_back(child);
    return child;
}

void MemoryBalancer::detach(ChildTree& node) {
    ChildTree* parent = node.parent;
    if (parent == nullptr) {
        return;  // the root stays
    }
    std::erase(parent->children, &node);
    ChildTreeList& level = levels_[node.level];
    level.erase(std::find(level.begin(), level.end(), &node));
    if (parent->children.empty()) {
        detach(*parent);
    }
    // The node's children have left the level lists with their own detach, or it has none.
    delete &node;
}

MemoryBalancer::ChildTree* MemoryBalancer::least_used(const ChildTreeList& nodes) {
    ChildTree* best = nullptr;
    for (ChildTree* node : nodes) {
        if (best == nullptr || node->usage < best->usage) {
            best = node;
        }
    }
    return best;
}

MemoryBalancer::ChildTree* MemoryBalancer::child_for(const ChildTree& parent, const ObjectRef& key) {
    for (ChildTree* child : parent.children) {
        if (child->key == key) {
            return child;
        }
    }
    return nullptr;
}

Thread MemoryBalancer::pick_node() {
    std::lock_guard lock(mutex_);
    ChildTree* node = root_;
    if (!root_->children.empty()) {
        ChildTree* numa = least_used(levels_[level_numa]);
        node = numa;
        if (!numa->children.empty()) {
            node = least_used(numa->children);
            while (!node->children.empty()) {
                node = least_used(node->children);
            }
        }
        if (!node->thread) {
            node = root_;
        }
    }
    for (ChildTree* n = node; n != nullptr; n = n->parent) {
        ++n->usage;
    }
    return *node->thread;
}

void MemoryBalancer::release(const Thread& thread) {
    std::lock_guard lock(mutex_);
    for (ChildTree* node : levels_[level_processor]) {
        if (node->thread && node->thread->sameThread(thread)) {
            for (ChildTree* n = node; n != nullptr; n = n->parent) {
                --n->usage;
            }
            return;
        }
    }
}

void MemoryBalancer::update_topology(quorvane::IThreadPool* pool) {
    if (pool == nullptr) {
        return;
    }
    const uint32_t count = pool->threadCount() & 0xFFFF;
    if (count == worker_count_) {
        return;
    }
    std::lock_guard lock(mutex_);
    worker_count_ = count;
    quorvane::thread::LockfreeThreadPool* workers = pool->lockfreePool();
    if (workers == nullptr) {
        return;
    }
    const auto processor_of = [&](uint32_t worker) {
        return workers->workerThread(worker).placement()[Placement::processor];
    };
    ChildTreeList& processors = levels_[level_processor];
    for (size_t i = 0; i < processors.size();) {
        const ObjectRef key = processors[i]->key;
        bool running = false;
        for (uint32_t w = 0; w < workers->workerCount(); ++w) {
            if (processor_of(w) == key) {
                running = workers->workerRunning(w);
                break;
            }
        }
        if (running) {
            ++i;
        } else {
            detach(*processors[i]);
        }
    }
    // Every running worker counts, wherever the pool keeps it among its slots.
    for (uint32_t w = 0; w < workers->workerCount(); ++w) {
        if (!workers->workerRunning(w)) {
            continue;
        }
        const Thread thread = workers->workerThread(w);
        const Placement& placement = thread.placement();
        ChildTree* numa = child_for(*root_, placement[Placement::numaNode]);
        if (numa == nullptr) {
            numa = add_child(*root_, placement[Placement::numaNode], nullptr);
        }
        ChildTree* core = child_for(*numa, placement[Placement::core]);
        if (core == nullptr) {
            core = add_child(*numa, placement[Placement::core], nullptr);
        }
        if (child_for(*core, placement[Placement::processor]) == nullptr) {
            add_child(*core, placement[Placement::processor], &thread);
        }
    }
}

int32_t MemoryBalancer::usage(uint32_t level, uint32_t index) const {
    std::lock_guard lock(mutex_);
    return levels_[level][index]->usage;
}

uint32_t MemoryBalancer::node_count(uint32_t level) const {
    std::lock_guard lock(mutex_);
    return static_cast<uint32_t>(levels_[level].size());
}

}  // namespace dec_hevc_core
