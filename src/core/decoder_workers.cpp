#include "core/decoder_workers.h"

#include <algorithm>
#include <cstdlib>
#include <new>

#include "core/picture.h"
#include "runtime/cpu_features.h"
#include "runtime/module.h"
#include "runtime/topology.h"

namespace dec_hevc_core {

namespace {

// The picture sizes that the tuning tells apart, in luma samples: a picture is of a class when it is at least that
// wide and that high, and about 1920 x 1080 when each side lies within `near_hd_margin` of that class's.
struct picture_size {
    int width;
    int height;
};
constexpr picture_size uhd_size{3840, 2160};
constexpr picture_size hd_size{1920, 1080};

bool at_least(const hevc_sps_s& sps, picture_size size) {
    return sps.pic_width_in_luma_samples >= size.width && sps.pic_height_in_luma_samples >= size.height;
}

// The wake counts count at most this many cores or processors of a node.
constexpr unsigned most_counted_per_node = 16;

// The idle wait of the processors that are given a shorter one than the pool's own.
constexpr uint32_t short_idle_wait_ms = 8;

// Search limits: the next lane group only, or every group.
constexpr uint16_t search_next_group = 1;
constexpr uint16_t search_every_group = 0xFFFF;

// What the tuning asks of the processor and the machine, once per process.
struct MachineTraits {
    bool sandy_bridge_server = false;  // signature 0x206D0
    bool ivy_bridge_server = false;    // 0x306E0
    bool haswell_server = false;       // 0x306F0
    // The later server signatures (0x406F0, 0x50650).
    bool later_server = false;
    uint16_t cores_per_node = 1;
    uint16_t processors_per_node = 1;
    bool several_nodes = false;
};

const MachineTraits& machine_traits() {
    static const MachineTraits traits = [] {
        MachineTraits t;
        t.sandy_bridge_server = quorvane::cpuIs206d0();
        t.ivy_bridge_server = quorvane::cpuIs306e0();
        t.haswell_server = quorvane::cpuIs306f0();
        t.later_server =
            !quorvane::cpuIsNotServerSignature() && !t.sandy_bridge_server && !t.ivy_bridge_server && !t.haswell_server;
        t.cores_per_node =
            static_cast<uint16_t>(std::min(quorvane::hardware::coresPerNumaNode(), most_counted_per_node));
        t.processors_per_node =
            static_cast<uint16_t>(std::min(quorvane::hardware::processorsPerNumaNode(), most_counted_per_node));
        t.several_nodes = quorvane::hardware::numaNodeCount() > 1;
        return t;
    }();
    return traits;
}

}  // namespace

DecoderWorkers::DecoderWorkers(const quorvane::memory::Object& owner, const hevc_core_settings_s& settings)
    : fibers_(owner),
      host_(static_cast<qvr_host_pool_s*>(settings.external_pool)),
      processors_(std::max<uint32_t>(owner.module()->threads.count(), 1)),
      placement_mode_(quorvane::thread::decoderVariant() == quorvane::thread::Variant::A ? placement_one_group
                                                                                         : placement_per_node) {
    if (settings.external_pool != nullptr) {
        pool_ = &host_;
        // One waiter event for every thread that may block on a task at once: the pool's threads and the
        // put-data thread. Threads beyond that (a host pool that grows) get events made when they first wait.
        fibers_.addEvents(host_.threadCount() + 1);
        return;
    }
    quorvane::thread::LockfreeThreadPool::Settings pool_settings;
    pool_settings.variant = quorvane::thread::decoderVariant();
    pool_settings.requestedWorkers = quorvane::IThreadPool::noThreads;
    if (settings.bind_workers == 0) {
        pool_placement.workerBinding = quorvane::thread::bindNone;
    }
    pool_settings.placement = pool_placement;
    own_ = new (owner) quorvane::thread::LockfreeThreadPool(owner, pool_settings);
    if (own_->takeStatus() != 0) {
        quorvane::destroyPool(own_);
        throw std::bad_alloc();
    }
    pool_ = own_;
    // The pool has no threads yet, so only the put-data thread can wait: one event.
    try {
        fibers_.addEvents(own_->threadCount() + 1);
    } catch (...) {
        quorvane::destroyPool(own_);
        throw;
    }
}

DecoderWorkers::~DecoderWorkers() {
    quorvane::destroyPool(own_);
}

uint32_t DecoderWorkers::wanted_workers(const hevc_core_settings_s& settings) const {
    if (settings.threading_model == threading_single) {
        return 0;
    }
    return settings.threads == 0 || settings.threads == threads_automatic ? processors_ : settings.threads;
}

void DecoderWorkers::tune(const picture_c& picture) {
    if (own_ == nullptr) {
        return;
    }
    const MachineTraits& machine = machine_traits();
    const hevc_sps_s& sps = picture.sps()->record;
    const bool uhd = at_least(sps, uhd_size);
    const bool hd = at_least(sps, hd_size);
    const bool older_server = machine.sandy_bridge_server || machine.ivy_bridge_server || machine.haswell_server;

    // A push looks for a sleeper among the processors of its own node; a consumer wakes nobody.
    quorvane::thread::WakeCounts counts;
    counts.consumerNear = 0;
    counts.consumerFar = 0;
    counts.producerNear = machine.processors_per_node;
    counts.producerFar = 0;
    counts.searchLimit =
        machine.later_server || picture.pipeline_tuning() != 0 ? search_next_group : search_every_group;
    if (machine.several_nodes) {
        if (uhd && !older_server) {
            counts.producerNear = 1;
        } else {
            counts.producerNear = 0;
            counts.producerFar = uhd || hd ? machine.processors_per_node : machine.cores_per_node;
        }
    }
    std::lock_guard lock(pool_lock_);
    own_->setWakeCounts(counts, 0);
    if (machine.haswell_server || (machine.later_server && !uhd)) {
        own_->setIdleWait(short_idle_wait_ms);
    }
}

uint16_t DecoderWorkers::target_group(const picture_c& picture) const {
    return group_for(picture.decode_order(), placement_mode_, worker_count());
}

uint16_t DecoderWorkers::group_for(uint32_t decode_order, uint32_t placement_mode, uint32_t workers) {
    // Variant A keeps one lane group, where any number lands; on several nodes the pictures take the groups in
    // turn. A group the pool does not have stands for the submitter's own.
    const uint32_t modulus = placement_mode == placement_per_node && workers != 0 ? workers : 0xFFFF;
    return static_cast<uint16_t>(decode_order % modulus);
}

bool DecoderWorkers::reserve_stacks(uint32_t added_tasks) {
    quorvane::thread::LockfreeThreadPool* lockfree = pool_->lockfreePool();
    if (lockfree == nullptr || added_tasks == 0) {
        return false;
    }
    try {
        lockfree->reserveFiberStacks(added_tasks);
    } catch (const std::bad_alloc&) {
        // Reserving only spares the tasks' first runs an allocation: a task that finds no stack then conceals
        // its substream, so decoding goes on without the reservation.
        return false;
    }
    return true;
}

void DecoderWorkers::release_stacks(uint32_t tasks, bool free_all) {
    // A host's pool keeps its stacks: other work of the host may be using them.
    free_all = free_all && own_ != nullptr;
    quorvane::thread::LockfreeThreadPool* lockfree = pool_->lockfreePool();
    if (lockfree != nullptr && (tasks != 0 || free_all)) {
        lockfree->releaseFiberStacks(tasks, free_all);
    }
}

void DecoderWorkers::release_spare_memory() {
    fibers_.unreserve(0, true);
    if (own_ == nullptr) {
        return;
    }
    std::lock_guard lock(pool_lock_);
    own_->releaseFiberStacks(0, true);
    const uint32_t threads = own_->threadCount();
    if (threads != 0) {
        own_->setThreadCount(quorvane::IThreadPool::noThreads);
        try {
            own_->setThreadCount(static_cast<int32_t>(threads));
        } catch (...) {
            // The pool is left without threads: the next submission must start them again rather than hand its
            // tasks to nobody.
            requested_ = 0;
            workers_.store(0, std::memory_order_relaxed);
            throw;
        }
    }
    workers_.store(own_->threadCount(), std::memory_order_relaxed);
}

}  // namespace dec_hevc_core
