/*
 * Checks aligned blocks with a header below them, allocator hooks, the fallback to default
 * callbacks, placement construction through an Object, the container allocator and the
 * current-module scope. A CountingAllocator plays the host: tests build a Module on its callbacks
 * and an Object that names the module, so requests made through that owner show up in the host's
 * counters. Hook calls land in a HookLog that the fixture publishes through a thread-local
 * pointer. Several tests end by comparing the live count with 0.
 */
#include "runtime/memory.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <vector>

#include "counting_allocator.h"
#include "runtime/module.h"

namespace quorvane::memory {
namespace {

using testing::CountingAllocator;

// Counts per hook and the last values passed. afterBlock starts non-null, so a null block reported
// by afterAllocate can be told from no report at all.
struct HookLog {
    int beforeAllocate = 0;
    int afterAllocate = 0;
    int beforeFree = 0;
    int afterFree = 0;
    size_t rawSize = 0;
    size_t freedRawSize = 0;
    void* afterBlock = reinterpret_cast<void*>(1);
    bool allowAllocate = true;
    bool allowFree = true;
};
thread_local HookLog* hookLog = nullptr;

// The lambdas capture nothing and reach the log through hookLog, so a hook may run only on the
// thread that built the fixture and while the fixture lives; otherwise the pointer is null.
AllocatorHooks loggingHooks() {
    AllocatorHooks hooks{};
    hooks.beforeAllocate = [](AllocationSite*, size_t rawSize, size_t) {
        ++hookLog->beforeAllocate;
        hookLog->rawSize = rawSize;
        return hookLog->allowAllocate;
    };
    hooks.afterAllocate = [](AllocationSite*, void* block, size_t, size_t) {
        ++hookLog->afterAllocate;
        hookLog->afterBlock = block;
    };
    hooks.beforeFree = [](AllocationSite*, void*, size_t rawSize, size_t) {
        ++hookLog->beforeFree;
        hookLog->freedRawSize = rawSize;
        return hookLog->allowFree;
    };
    hooks.afterFree = [](AllocationSite*, void*, size_t, size_t) { ++hookLog->afterFree; };
    return hooks;
}

class MemoryTest : public ::testing::Test {
  protected:
    MemoryTest() { hookLog = &log; }
    ~MemoryTest() override { hookLog = nullptr; }

    software::Module hookedModule() {
        const HostAllocator words = host.host();
        const AllocatorHooks hooks = loggingHooks();
        return software::Module(AllocatorCallbacks::fromHost(&words, &hooks));
    }

    CountingAllocator host;
    HookLog log;
};

TEST_F(MemoryTest, AlignedBlockKeepsRawAddressAndSizeBelowIt) {
    software::Module module(host.callbacks());
    const Object owner(&module, Placement{});
    struct Case {
        size_t size;
        size_t alignment;
    };
    // Alignment 24 is not a power of two, so masking bits would not round to it. Its raw request
    // is 10 + 24 + 15 = 49 bytes.
    for (const Case c : {Case{1, 1}, Case{100, 16}, Case{3, 64}, Case{4096, 4096}, Case{10, 24}}) {
        void* block = owner.allocateAligned(c.size, c.alignment);
        const auto address = reinterpret_cast<uintptr_t>(block);
        const auto raw = reinterpret_cast<uintptr_t>(host.lastRaw.load());
        EXPECT_EQ(address % c.alignment, 0u) << c.alignment;
        // The 16 bytes below the block hold its header, so it starts at least that far in.
        // Rounding up adds at most alignment - 1 more, which keeps the end inside the raw block.
        EXPECT_GE(address, raw + 16);
        EXPECT_LE(address + c.size, raw + c.size + c.alignment + 15);
        const auto* header = static_cast<const BlockHeader*>(block) - 1;
        EXPECT_EQ(header->rawBlock, host.lastRaw.load());
        EXPECT_EQ(header->rawSize, c.size + c.alignment + 15);
        owner.deallocateAligned(block, c.alignment);
    }
    EXPECT_EQ(host.live, 0);
}

TEST_F(MemoryTest, AlignedAddressWorkedExamples) {
    // Alignment 1: exactly 16 bytes in. A 64-aligned raw block with alignment 64: 64 bytes in.
    EXPECT_EQ(alignedAddress(0x1000, 1), 0x1010u);
    EXPECT_EQ(alignedAddress(0x1000, 64), 0x1040u);
    // 0x1031 + 16 is 0x1041, and the next multiple of 64 is 0x1080.
    EXPECT_EQ(alignedAddress(0x1031, 64), 0x1080u);
}

TEST_F(MemoryTest, ZeroSizeCallsNothingAndDoesNotThrow) {
    software::Module module = hookedModule();
    const Object owner(&module, Placement{});
    EXPECT_EQ(owner.allocate(0), nullptr);
    owner.deallocate(nullptr);
    EXPECT_EQ(host.calls, 0);
    EXPECT_EQ(log.beforeAllocate + log.afterAllocate + log.beforeFree + log.afterFree, 0);
}

TEST_F(MemoryTest, SizesThatWouldWrapFailWithoutCallingTheHost) {
    software::Module module = hookedModule();
    const AllocationSite site{&module, {}};
    const size_t huge = std::numeric_limits<size_t>::max() - 20;
    // Alignment 16 adds 16 + 15 = 31 bytes where only 20 are left, so the raw size would wrap
    // round to 10. alignedAllocate answers null, while the container allocator below throws.
    EXPECT_EQ(alignedAllocate(site, huge, 16), nullptr);
    EXPECT_EQ(alignedAllocate(site, 8, 0), nullptr);
    EXPECT_EQ(host.calls, 0);
    const Allocator<uint64_t> allocator(Object(&module, {}));
    Allocator<uint64_t> copy = allocator;
    EXPECT_THROW(copy.allocate(std::numeric_limits<size_t>::max() / 4), std::bad_alloc);
    EXPECT_EQ(host.calls, 0);
}

TEST_F(MemoryTest, HooksSeeTheRawSizeAndMayVeto) {
    software::Module module = hookedModule();
    const Object owner(&module, Placement{});

    void* block = owner.allocateAligned(100, 64);
    // Hooks see 100 + 64 + 15 = 179 bytes, but afterAllocate is given the aligned address that the
    // caller receives. The release reports 179 again although the caller passes no size.
    EXPECT_EQ(log.rawSize, 100u + 64 + 15);
    EXPECT_EQ(log.afterBlock, block);
    owner.deallocateAligned(block, 64);
    EXPECT_EQ(log.freedRawSize, 100u + 64 + 15);
    EXPECT_EQ(log.afterFree, 1);

    log.allowAllocate = false;
    EXPECT_THROW(owner.allocate(8), std::bad_alloc);
    EXPECT_EQ(log.afterAllocate, 1) << "a refusal skips afterAllocate";
    log.allowAllocate = true;

    host.failAt = host.calls + 1;
    EXPECT_THROW(owner.allocate(8), std::bad_alloc);
    EXPECT_EQ(log.afterAllocate, 2) << "a failed host allocation still reports, with a null block";
    EXPECT_EQ(log.afterBlock, nullptr);

    block = owner.allocate(8);
    // After a refused release the caller still owns the block and has to release it again once the
    // hook allows it, or the live count stays at 1.
    log.allowFree = false;
    const int freedBefore = log.afterFree;
    owner.deallocate(block);
    EXPECT_EQ(host.live, 1) << "a vetoed release keeps the block";
    EXPECT_EQ(log.afterFree, freedBefore);
    log.allowFree = true;
    owner.deallocate(block);
    EXPECT_EQ(host.live, 0);
}

TEST_F(MemoryTest, HostCallbacksAreTakenOnlyAsAPair) {
    const HostAllocator onlyAllocate{&host, &CountingAllocator::allocate, nullptr};
    const HostAllocator onlyFree{&host, nullptr, &CountingAllocator::free};
    // One function alone is dropped and both defaults are used, since a block from one allocator
    // cannot go to another's free. The context word is kept all the same.
    for (const HostAllocator& words : {onlyAllocate, onlyFree}) {
        const AllocatorCallbacks record = AllocatorCallbacks::fromHost(&words, nullptr);
        EXPECT_EQ(record.allocate, &defaultAllocate);
        EXPECT_EQ(record.free, &defaultFree);
        EXPECT_EQ(record.context, &host);
    }
    const AllocatorCallbacks none = AllocatorCallbacks::fromHostRecord(nullptr, nullptr);
    EXPECT_EQ(none.allocate, &defaultAllocate);
    EXPECT_EQ(none.context, nullptr);

    // The host's record is read as its first three words.
    void* record[28] = {&host, reinterpret_cast<void*>(&CountingAllocator::allocate),
                        reinterpret_cast<void*>(&CountingAllocator::free)};
    const AllocatorCallbacks fromRecord = AllocatorCallbacks::fromHostRecord(record, nullptr);
    EXPECT_EQ(fromRecord.allocate, &CountingAllocator::allocate);
    EXPECT_EQ(fromRecord.free, &CountingAllocator::free);
}

struct Node : Object {
    explicit Node(const Object& owner, int initial) : Object(owner), value(initial) {}
    int value;
};

struct Mixin {
    virtual ~Mixin() = default;
    char padding[24] = {};
};

// Object is not the first base here, so its address differs from the storage's.
struct Shifted : Mixin, Object {
    explicit Shifted(const Object& owner) : Object(owner) {}
};

// The object is never complete, so its own destructor does not run; the new expression has to
// return the storage through the matching placement delete.
struct Throwing : Object {
    explicit Throwing(const Object& owner) : Object(owner) { throw std::runtime_error("constructor"); }
};

// 64 is above the alignment plain new gives on common platforms, so the new expression passes it
// to operator new as a std::align_val_t.
struct alignas(64) Wide : Object {
    explicit Wide(const Object& owner) : Object(owner) {}
};

TEST_F(MemoryTest, ObjectsReleaseTheirOwnStorageThroughTheirModule) {
    software::Module module(host.callbacks());
    const Object owner(&module, Placement{});

    Owned<Node> node(new (owner) Node(owner, 7));
    EXPECT_EQ(node->module(), &module);
    EXPECT_EQ(host.live, 1);
    node.reset();

    // The pointer held is to the Object base, not to the start of the storage, so deletion has to
    // find the start before it frees.
    Owned<Object> shifted(new (owner) Shifted(owner));
    shifted.reset();

    EXPECT_THROW((void)new (owner) Throwing(owner), std::runtime_error);

    Owned<Wide> wide(new (owner) Wide(owner));
    EXPECT_EQ(reinterpret_cast<uintptr_t>(wide.get()) % 64, 0u);
    wide.reset();

    EXPECT_EQ(host.live, 0);
}

TEST_F(MemoryTest, ContainersDrawOnTheOwnersModule) {
    software::Module module(host.callbacks());
    const Object owner(&module, Placement{});
    {
        std::vector<uint32_t, Allocator<uint32_t>> values{Allocator<uint32_t>(owner)};
        for (uint32_t i = 0; i < 1000; ++i) {
            values.push_back(i);
        }
        EXPECT_GT(host.live, 0);
    }
    EXPECT_EQ(host.live, 0);
}

TEST_F(MemoryTest, FailingTheNthHostCallLeaksNothing) {
    // Every call of a growing container's allocations is made to fail in turn.
    for (long n = 1; n <= 12; ++n) {
        // With doubling growth, 2000 items take 12 allocations, for capacities 1, 2, 4 and so on
        // to 2048, so each n hits one. The vector lives inside the try block: unwinding has
        // released its older buffer by the time live is checked.
        CountingAllocator counting;
        counting.failAt = n;
        software::Module module(counting.callbacks());
        const Object owner(&module, Placement{});
        try {
            std::vector<uint64_t, Allocator<uint64_t>> values{Allocator<uint64_t>(owner)};
            for (uint64_t i = 0; i < 2000; ++i) {
                values.push_back(i);
            }
            ADD_FAILURE() << "call " << n << " did not fail";
        } catch (const std::bad_alloc&) {
        }
        EXPECT_EQ(counting.live, 0) << n;
    }
}

TEST(ModuleTest, CurrentModuleScopeRestoresThePreviousModule) {
    software::Module outer(AllocatorCallbacks::defaults());
    software::Module inner(AllocatorCallbacks::defaults());
    EXPECT_EQ(software::currentModule(), nullptr);
    {
        // The scopes act as a stack: b puts back outer, then a puts back null. Nested blocks make
        // them end in that order.
        software::CurrentModuleScope a(&outer);
        {
            software::CurrentModuleScope b(&inner);
            EXPECT_EQ(software::currentModule(), &inner);
        }
        EXPECT_EQ(software::currentModule(), &outer);
    }
    EXPECT_EQ(software::currentModule(), nullptr);
    EXPECT_EQ(&software::Process::instance(), &software::Process::instance());
    EXPECT_EQ(software::Process::instance().module(), &software::Process::processModule());
}

}  // namespace
}  // namespace quorvane::memory
