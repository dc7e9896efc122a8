/*
 * Tests feature detection on scripted CPUID answers, so that most results do not depend on the
 * machine. The fixture's detect() stores a described processor, points a global at it and runs
 * detectFeatures with a probe that reads through that global. The later tests use the real
 * processor and expect only what holds on any x86-64 machine or follows from its own signature.
 */
#include "runtime/cpu_features.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <utility>

namespace quorvane {
namespace {

// A processor described by its CPUID answers.
struct FakeProcessor {
    bool cpuid = true;
    // Bits 0 to 2 stand for x87, SSE and AVX state, here all enabled by the operating system.
    uint64_t xcr0 = 0x7;
    std::map<std::pair<uint32_t, uint32_t>, CpuidRegisters> leaves;
};
// The probe's lambdas capture nothing and dereference this without a check, so it must be set
// before the probe is used.
FakeProcessor* fake = nullptr;

const CpuProbe fakeProbe{
    [] { return fake->cpuid; },
    [](uint32_t leaf, uint32_t subleaf) {
        // A leaf that was not described answers zeros, so a test gets no feature bit it did not
        // set.
        const auto found = fake->leaves.find({leaf, subleaf});
        return found != fake->leaves.end() ? found->second : CpuidRegisters{};
    },
    [] { return fake->xcr0; },
};

CpuidRegisters vendorLeaf(uint32_t highestLeaf, const char (&vendor)[13]) {
    // CPUID spreads the twelve vendor characters over EBX, EDX and ECX, in that order: "Genu",
    // "ineI", "ntel". The array's thirteenth character is the terminator and is not copied.
    CpuidRegisters leaf{highestLeaf, 0, 0, 0};
    std::memcpy(&leaf.ebx, vendor, 4);
    std::memcpy(&leaf.edx, vendor + 4, 4);
    std::memcpy(&leaf.ecx, vendor + 8, 4);
    return leaf;
}

// A processor with SSE to SSE4.2, AVX, FMA and AVX2 (leaf 1 ECX: SSE3, SSSE3, FMA, SSE4.1, SSE4.2, OSXSAVE, AVX).
FakeProcessor modernProcessor(uint32_t highestLeaf = 7) {
    FakeProcessor processor;
    processor.leaves[{0, 0}] = vendorLeaf(highestLeaf, "GenuineIntel");
    // EDX holds bits 23, 25 and 26: MMX, SSE and SSE2.
    processor.leaves[{1, 0}] = {0x000306F2, 0, 0x18181201, 0x06800000};
    // EBX bit 5 is AVX2.
    processor.leaves[{7, 0}] = {0, 0x20, 0, 0};
    processor.leaves[{0x80000000, 0}] = {0x80000008, 0, 0, 0};
    // ECX bit 5 is LZCNT; EDX bit 22 is AMD's MMXEXT bit.
    processor.leaves[{0x80000001, 0}] = {0, 0, 0x20, 0x00400000};
    return processor;
}

class CpuFeaturesTest : public ::testing::Test {
  protected:
    ~CpuFeaturesTest() override { fake = nullptr; }
    uint32_t detect(FakeProcessor processor) {
        // The fixture keeps its own copy, so a test can change its processor and detect again.
        current = std::move(processor);
        fake = &current;
        return detectFeatures(fakeProbe);
    }
    FakeProcessor current;
};

TEST_F(CpuFeaturesTest, DetectsEveryFlagOfAModernProcessor) {
    // MMXEXT is expected although the vendor is Intel, whose extended bit 22 does not count: SSE
    // includes those instructions.
    const uint32_t expected = CPU_FLAG_MMX | CPU_FLAG_SSE | CPU_FLAG_MMXEXT | CPU_FLAG_SSE2 | CPU_FLAG_SSE3 |
                              CPU_FLAG_SSSE3 | CPU_FLAG_SSE41 | CPU_FLAG_SSE42 | CPU_FLAG_AVX | CPU_FLAG_FMA |
                              CPU_FLAG_AVX2 | CPU_FLAG_LZCNT;
    EXPECT_EQ(detect(modernProcessor()), expected);
}

TEST_F(CpuFeaturesTest, AvxNeedsTheOperatingSystemToSaveItsState) {
    FakeProcessor processor = modernProcessor();
    // Clears bit 2, the AVX state. FMA goes too because it works on the same registers, while
    // SSE4.2 needs only bit 1.
    processor.xcr0 = 0x3;
    const uint32_t features = detect(processor);
    EXPECT_EQ(features & (CPU_FLAG_AVX | CPU_FLAG_AVX2 | CPU_FLAG_FMA), 0u);
    EXPECT_NE(features & CPU_FLAG_SSE42, 0u);
}

TEST_F(CpuFeaturesTest, Leaf7IsReadOnlyWhenReported) {
    // A stale leaf 7 answer beyond the highest leaf must not turn AVX2 on.
    EXPECT_EQ(detect(modernProcessor(5)) & CPU_FLAG_AVX2, 0u);
}

TEST_F(CpuFeaturesTest, NoCpuidMeansNoFeatures) {
    FakeProcessor processor = modernProcessor();
    processor.cpuid = false;
    EXPECT_EQ(detect(processor), 0u);
    // Leaf 1 still describes its features here, but a highest leaf of 0 puts it out of range.
    FakeProcessor noLeaves = modernProcessor();
    noLeaves.leaves[{0, 0}].eax = 0;
    EXPECT_EQ(detect(noLeaves), 0u);
}

TEST_F(CpuFeaturesTest, AmdReportsMmxextInTheExtendedLeaf) {
    FakeProcessor processor;
    processor.leaves[{0, 0}] = vendorLeaf(1, "AuthenticAMD");
    // Only SSE2 is set, without SSE, so MMXEXT can come from nowhere but the extended leaf.
    processor.leaves[{1, 0}] = {0, 0, 0, 1u << 26};
    processor.leaves[{0x80000000, 0}] = {0x80000001, 0, 0, 0};
    processor.leaves[{0x80000001, 0}] = {0, 0, 0, (1u << 22) | (1u << 31)};
    EXPECT_EQ(detect(processor), CPU_FLAG_SSE2 | CPU_FLAG_MMXEXT | CPU_FLAG_3DNOW);
    // With the same bits under another vendor, bit 22 no longer counts but bit 31, 3DNow, still
    // does.
    processor.leaves[{0, 0}] = vendorLeaf(1, "GenuineIntel");
    EXPECT_EQ(detect(processor), CPU_FLAG_SSE2 | CPU_FLAG_3DNOW);
}

TEST(CpuDetectTest, MaskLimitsTheFeaturesOfTheRunningProcessor) {
    cpu_info_s info;
    cpu_info_init(&info);
    EXPECT_EQ(info.features, 0u);
    EXPECT_EQ(info.logical_processors, 1u);
    cpu_detect(&info, CPU_FLAG_SSE2);
    EXPECT_EQ(info.features, uint32_t{CPU_FLAG_SSE2}) << "every x86-64 processor has SSE2";
    EXPECT_GE(info.logical_processors, 1u);
    cpu_info_s all;
    cpu_info_init(&all);
    cpu_detect(&all, 0xFFFFFFFF);
    EXPECT_NE(cpu_has(&all, CPU_FLAG_SSE2 | CPU_FLAG_SSE), 0u);
}

TEST(CpuSignatureTest, SignatureIgnoresSteppingAndType) {
    // The low four bits are the stepping, so 0x306F2 and 0x306F4 share one signature.
    EXPECT_EQ(cpuSignature(0x000306F2), 0x306F0u);
    EXPECT_EQ(cpuSignature(0x000306F4), 0x306F0u);
    EXPECT_EQ(cpuSignature(0x000050654), 0x50650u);
    EXPECT_TRUE(isServerSignature(cpuSignature(0x00050657)));
    EXPECT_FALSE(isServerSignature(cpuSignature(0x000906EA)));
    EXPECT_TRUE(is406e0Or506e0(cpuSignature(0x000406E3)));
    EXPECT_TRUE(is406e0Or506e0(cpuSignature(0x000506E3)));
    EXPECT_FALSE(is406e0Or506e0(cpuSignature(0x000906E9)));
}

// The checks of the running processor agree with its signature, and the processor checks are never off.
TEST(CpuSignatureTest, ChecksOfTheRunningProcessorReadItsSignature) {
    // Both sides of each comparison follow the machine, so the test holds on any model.
    const uint32_t signature = cpuSignature(hardwareProbe().cpuid(1, 0).eax);
    EXPECT_EQ(cpuIs206d0(), signature == 0x206D0);
    EXPECT_EQ(cpuIs306e0(), signature == 0x306E0);
    EXPECT_EQ(cpuIs306f0(), signature == 0x306F0);
    EXPECT_EQ(cpuIs406f0(), signature == 0x406F0);
    EXPECT_EQ(cpuIs406e0Or506e0(), signature == 0x406E0 || signature == 0x506E0);
    EXPECT_EQ(cpuIsNotServerSignature(), !isServerSignature(signature));
    EXPECT_FALSE(cpuCheckDisabled());
}

}  // namespace
}  // namespace quorvane
