/*
 * Keeps a usage-counted tree of the processors that the worker threads run on and hands out
 * placement threads from its least used branch. update_topology adds and removes processor nodes
 * as workers come and go, pick_node walks down by usage and counts the whole path up, and release
 * finds the processor again by its thread and counts the same path down. A node is owned by its
 * parent's child list, while the level lists only refer to it, so both must change together under
 * the balancer's mutex.
 */
#include "core/memory_balancer.h"

#include <algorithm>

#include "runtime/lockfree_thread_pool.h"
#include "runtime/thread_pool.h"

namespace dec_hevc_core {

using quorvane::hardware::ObjectRef;
using quorvane::memory::Placement;
using quorvane::software::Thread;

namespace {

// The strict comparison keeps the earlier node on a tie; an empty list gives null.
ChildTree* least_used(const ChildTreeList& nodes) {
    ChildTree* best = nullptr;
    for (ChildTree* node : nodes) {
        if (best == nullptr || node->usage < best->usage) {
            best = node;
        }
    }
    return best;
}

}  // namespace

Tree::Tree(const quorvane::memory::Object& owner)
    : Object(owner),
      levels{ChildTreeList(quorvane::memory::Allocator<ChildTree*>(owner)),
             ChildTreeList(quorvane::memory::Allocator<ChildTree*>(owner)),
             ChildTreeList(quorvane::memory::Allocator<ChildTree*>(owner)),
             ChildTreeList(quorvane::memory::Allocator<ChildTree*>(owner)),
             ChildTreeList(quorvane::memory::Allocator<ChildTree*>(owner))} {}

ChildTree* Tree::create_root(const ObjectRef& key) {
    const quorvane::software::CurrentThread current(*module());
    // With room made beforehand, push_back cannot throw and leak the new node.
    levels[level_root].reserve(levels[level_root].size() + 1);
    ChildTree* root = new (*this) ChildTree(key, *this, level_root, nullptr, &current);
    levels[level_root].push_back(root);
    return root;
}

void Tree::clear() {
    // Deleting the root deletes its descendants through the destructors, so the level lists then
    // hold dangling pointers and are only emptied.
    if (ChildTree* first = root()) {
        delete first;
    }
    for (ChildTreeList& level : levels) {
        level.clear();
    }
}

ChildTree::ChildTree(const ObjectRef& node_key, Tree& owner, uint32_t node_level, ChildTree* node_parent,
                     const Thread* source)
    : Object(owner),
      key(node_key),
      children(quorvane::memory::Allocator<ChildTree*>(owner)),
      level(node_level),
      parent(node_parent),
      tree(&owner) {
    if (source != nullptr) {
        thread.emplace(*source);
    }
}

ChildTree::~ChildTree() {
    for (ChildTree* child : children) {
        delete child;
    }
}

ChildTree* ChildTree::add_child(const ObjectRef& child_key, const Thread* source) {
    children.reserve(children.size() + 1);
    // The level list is indexed one below this node, so a processor node must not be given
    // children.
    ChildTreeList& list = tree->levels[level + 1];
    list.reserve(list.size() + 1);
    auto* child = new (*tree) ChildTree(child_key, *tree, level + 1, this, source);
    children.push_back(child);
    list.push_back(child);
    return child;
}

ChildTree* ChildTree::least_used_leaf() {
    ChildTree* node = this;
    while (!node->children.empty()) {
        node = least_used(node->children);
    }
    return node;
}

void ChildTree::detach() {
    if (parent == nullptr) {
        return;  // the root stays
    }
    // Unlinking comes first: if the parent is deleted by its own detach, its destructor must not
    // find this node among its children and delete it a second time.
    std::erase(parent->children, this);
    ChildTreeList& list = tree->levels[level];
    list.erase(std::find(list.begin(), list.end(), this));
    if (parent->children.empty()) {
        parent->detach();
    }
    // The node's children have left the level lists with their own detach, or it has none.
    delete this;
}

ChildTree* ChildTree::child_for(const ObjectRef& child_key) const {
    for (ChildTree* child : children) {
        if (child->key == child_key) {
            return child;
        }
    }
    return nullptr;
}

MemoryBalancer::MemoryBalancer(const quorvane::memory::Object& owner) : Object(owner), tree_(owner) {
    tree_.create_root(owner.placement()[Placement::topologyRoot]);
}

Thread MemoryBalancer::pick_node() {
    std::lock_guard lock(mutex_);
    ChildTree* root = tree_.root();
    ChildTree* node = root;
    if (!root->children.empty()) {
        ChildTree* numa = least_used(tree_.levels[Tree::level_numa]);
        // With NUMA usages 2 and 1 the second node is taken; if its cores stand at 1 and 0, the
        // second core is taken, then that core's least used processor.
        node = numa->children.empty() ? numa : least_used(numa->children)->least_used_leaf();
        // NUMA and core nodes hold no thread. One can be a leaf when an allocation failed before
        // its processor was added, and the root's thread then serves instead.
        if (!node->thread) {
            node = root;
        }
    }
    // The ancestors are counted too, since the next choice compares NUMA nodes and cores by their
    // own totals.
    for (ChildTree* n = node; n != nullptr; n = n->parent) {
        ++n->usage;
    }
    return *node->thread;
}

void MemoryBalancer::release(const Thread& thread) {
    std::lock_guard lock(mutex_);
    for (ChildTree* node : tree_.levels[Tree::level_processor]) {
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
    // The count is stored before the pool's kind is known, so a pool without lock-free workers is
    // not examined again until its count changes.
    worker_count_ = count;
    quorvane::thread::LockfreeThreadPool* workers = pool->lockfreePool();
    if (workers == nullptr) {
        return;
    }
    const auto processor_of = [&](uint32_t worker) {
        return workers->workerThread(worker).placement()[Placement::processor];
    };
    ChildTreeList& processors = tree_.levels[Tree::level_processor];
    for (size_t i = 0; i < processors.size();) {
        const ObjectRef key = processors[i]->key;
        // This stays false when no worker slot names the processor, so such a node leaves just
        // like one whose worker has stopped.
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
            // detach erases the entry from this very list and the next one moves into position i,
            // so the index must not advance.
            processors[i]->detach();
        }
    }
    // Every running worker counts, wherever the pool keeps it among its slots.
    for (uint32_t w = 0; w < workers->workerCount(); ++w) {
        if (!workers->workerRunning(w)) {
            continue;
        }
        const Thread thread = workers->workerThread(w);
        const Placement& placement = thread.placement();
        ChildTree* root = tree_.root();
        if (root == nullptr) {
            root = tree_.create_root(placement[Placement::topologyRoot]);
        }
        // Each step down looks for an existing node before adding one, so known nodes keep their
        // usage counts and two workers on one processor share a node.
        ChildTree* numa = root->child_for(placement[Placement::numaNode]);
        if (numa == nullptr) {
            numa = root->add_child(placement[Placement::numaNode], nullptr);
        }
        ChildTree* core = numa->child_for(placement[Placement::core]);
        if (core == nullptr) {
            core = numa->add_child(placement[Placement::core], nullptr);
        }
        if (core->child_for(placement[Placement::processor]) == nullptr) {
            core->add_child(placement[Placement::processor], &thread);
        }
    }
}

int32_t MemoryBalancer::usage(uint32_t level, uint32_t index) const {
    std::lock_guard lock(mutex_);
    // The index must be below node_count(level); it is used as it comes.
    return tree_.levels[level][index]->usage;
}

uint32_t MemoryBalancer::node_count(uint32_t level) const {
    std::lock_guard lock(mutex_);
    return static_cast<uint32_t>(tree_.levels[level].size());
}

}  // namespace dec_hevc_core
