// The output chain: read-backs run in parallel on the workers, deliveries keep the hand-over order, each
// picture's extra reference lives until the next picture was delivered, and draining leaves no reference behind.
#include "hardware/output_chain.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <numeric>
#include <thread>
#include <vector>

#include "runtime/lockfree_thread_pool.h"
#include "runtime/module.h"

namespace {

using hevc::decoder::hardware::HardwareAccelerationException;
using hevc::decoder::hardware::OutputChain;

struct Picture {
    uint8_t index = 0;
    std::atomic<int> references{1};
    uint8_t id() const { return index; }
    uint32_t add_ref() { return static_cast<uint32_t>(++references); }
    uint32_t release() { return static_cast<uint32_t>(--references); }
};

// Read-backs take longer for earlier pictures, so later ones finish first; every third one fails.
struct Steps final : OutputChain<Picture>::Steps {
    std::mutex mutex;
    std::vector<int> delivered;
    std::vector<int> references_at_delivery;  // of the picture handed over before, when delivered
    std::vector<Picture>* pictures = nullptr;
    std::atomic<int> read_backs{0};
    bool slow = true;

    void read_back(Picture& picture) override {
        ++read_backs;
        if (slow) {
            std::this_thread::sleep_for(std::chrono::milliseconds(picture.index < 4 ? 8 - 2 * picture.index : 0));
        }
        if (picture.index % 3 == 2) {
            throw HardwareAccelerationException("Failed to acquire frame buffer lock");
        }
    }
    std::atomic<bool> delivering{false};
    std::atomic<int> overlaps{0};

    void deliver(Picture& picture) override {
        if (delivering.exchange(true)) {
            ++overlaps;
        }
        std::this_thread::yield();
        delivering = false;
        std::lock_guard lock(mutex);
        delivered.push_back(picture.index);
        if (picture.index > 0) {
            references_at_delivery.push_back((*pictures)[picture.index - 1u].references.load());
        }
    }
};

class OutputChainTest : public ::testing::Test {
  protected:
    OutputChainTest() {
        quorvane::thread::LockfreeThreadPool::Settings settings;
        settings.requestedWorkers = 3;
        pool = new (owner) quorvane::thread::LockfreeThreadPool(owner, settings);
    }
    ~OutputChainTest() override { quorvane::destroyPool(pool); }

    quorvane::hardware::Topology topology{"numa:1 core:2 pu:2"};
    quorvane::software::Module module{topology, nullptr, nullptr};
    quorvane::software::Thread owner{module};
    quorvane::IThreadPool* pool = nullptr;
};

TEST_F(OutputChainTest, DeliversInHandOverOrderAndDropsEachReferenceOnce) {
    for (const bool asynchronous : {true, false}) {
        std::vector<Picture> pictures(12);
        Steps steps;
        steps.pictures = &pictures;
        {
            OutputChain<Picture> chain(owner, *pool, steps, asynchronous);
            for (size_t i = 0; i < pictures.size(); ++i) {
                pictures[i].index = static_cast<uint8_t>(i);
                chain.hand_over(pictures[i], true);
            }
            for (;;) {
                std::lock_guard lock(steps.mutex);
                if (steps.delivered.size() == pictures.size()) {
                    break;
                }
            }
            // The last picture keeps its extra reference until the chain is drained.
            EXPECT_EQ(pictures.back().references.load(), asynchronous ? 2 : 1);
            chain.drain();
            std::vector<int> expected(12);
            std::iota(expected.begin(), expected.end(), 0);
            EXPECT_EQ(steps.delivered, expected) << asynchronous;
            // Each task drops the extra reference of the picture before it before it delivers its own...
            EXPECT_EQ(steps.references_at_delivery, std::vector<int>(11, 1)) << asynchronous;
            // ...and the drain drops the last one.
            for (const Picture& picture : pictures) {
                EXPECT_EQ(picture.references.load(), 1) << asynchronous;
            }
            // Failed read-backs were delivered too.
            EXPECT_EQ(steps.read_backs.load(), 12);
            // The chain goes on after a drain.
            steps.delivered.clear();
            chain.hand_over(pictures[0], true);
        }
        EXPECT_EQ(steps.delivered, std::vector<int>{0});
        EXPECT_EQ(pictures[0].references.load(), 1);
    }
}

TEST_F(OutputChainTest, ASynchronousHandOverWaitsForTheTasksBeforeIt) {
    std::vector<Picture> pictures(6);
    Steps steps;
    steps.pictures = &pictures;
    OutputChain<Picture> chain(owner, *pool, steps, true);
    for (size_t i = 0; i < pictures.size(); ++i) {
        pictures[i].index = static_cast<uint8_t>(i);
        // Pictures 3 on go out on the calling thread: the pool runs no tasks, or the chain became synchronous.
        if (i == 4) {
            chain.make_synchronous();
        }
        chain.hand_over(pictures[i], i < 3);
        if (i == 3) {
            EXPECT_EQ(steps.delivered.size(), 4u);
        }
    }
    EXPECT_EQ(steps.delivered, (std::vector<int>{0, 1, 2, 3, 4, 5}));
    for (const Picture& picture : pictures) {
        EXPECT_EQ(picture.references.load(), 1);
    }
}

// Identifiers come back to the chain as soon as their pictures went through it.
TEST_F(OutputChainTest, ReusedIdentifiersWaitForTheirTask) {
    std::vector<Picture> pictures(2);
    Steps steps;
    steps.slow = false;
    steps.pictures = &pictures;
    OutputChain<Picture> chain(owner, *pool, steps, true);
    pictures[0].index = 0;
    pictures[1].index = 1;
    for (int round = 0; round < 200; ++round) {
        // As in the picture pool: an identifier comes back once the chain gave up its picture.
        Picture& picture = pictures[static_cast<size_t>(round % 2)];
        while (picture.references.load() != 1) {
            std::this_thread::yield();
        }
        chain.hand_over(picture, true);
    }
    chain.drain();
    ASSERT_EQ(steps.delivered.size(), 200u);
    for (int round = 0; round < 200; ++round) {
        EXPECT_EQ(steps.delivered[static_cast<size_t>(round)], round % 2);
    }
    EXPECT_EQ(pictures[0].references.load(), 1);
    EXPECT_EQ(pictures[1].references.load(), 1);
}

// The decoder drains from its put-data thread while its output thread hands over: deliveries still never overlap
// and keep their order, and no reference is left behind.
TEST_F(OutputChainTest, DrainingBesideHandOversKeepsTheChain) {
    std::vector<Picture> pictures(8);
    Steps steps;
    steps.slow = false;
    steps.pictures = &pictures;
    for (size_t i = 0; i < pictures.size(); ++i) {
        pictures[i].index = static_cast<uint8_t>(i);
    }
    OutputChain<Picture> chain(owner, *pool, steps, true);
    std::atomic<bool> done{false};
    std::thread drainer([&] {
        while (!done) {
            chain.drain();
        }
    });
    constexpr int rounds = 400;
    for (int round = 0; round < rounds; ++round) {
        Picture& picture = pictures[static_cast<size_t>(round) % pictures.size()];
        while (picture.references.load() != 1) {
            std::this_thread::yield();
        }
        chain.hand_over(picture, true);
    }
    done = true;
    drainer.join();
    chain.drain();
    EXPECT_EQ(steps.overlaps.load(), 0);
    ASSERT_EQ(steps.delivered.size(), static_cast<size_t>(rounds));
    for (int round = 0; round < rounds; ++round) {
        EXPECT_EQ(steps.delivered[static_cast<size_t>(round)], round % 8);
    }
    for (const Picture& picture : pictures) {
        EXPECT_EQ(picture.references.load(), 1);
    }
}

}  // namespace
