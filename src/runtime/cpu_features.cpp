/*
 * Turns CPUID and XCR0 readings into the CPU_FLAG_* word and compares the processor's signature
 * with known values. detectFeatures reads through the CpuProbe it is given, while cpu_detect and
 * the signature checks query the running processor. Detection asks for CPUID support first, then
 * for the highest leaf, then for the leaves themselves, because each answer tells whether the next
 * query may run. The AVX family also depends on what the operating system saves, read through
 * xgetbv. No result is cached here, so each signature comparison runs CPUID again.
 */
#include "runtime/cpu_features.h"

#include <cpuid.h>

#include <cstring>

#include "platform/processors.h"

namespace quorvane {

namespace {

// Bits of CPUID leaf 1 and leaf 0x80000001 that map directly onto feature flags.
struct FeatureBit {
    uint32_t bit;
    uint32_t flags;
};
// Bit 25 sets two flags, since SSE includes the extended MMX instructions: EDX 0x02000000 gives
// 0x10000 | 0x200 = 0x10200.
constexpr FeatureBit leaf1Edx[] = {{23, CPU_FLAG_MMX}, {25, CPU_FLAG_SSE | CPU_FLAG_MMXEXT}, {26, CPU_FLAG_SSE2}};
constexpr FeatureBit leaf1Ecx[] = {{0, CPU_FLAG_SSE3}, {9, CPU_FLAG_SSSE3}, {19, CPU_FLAG_SSE41}, {20, CPU_FLAG_SSE42}};

constexpr uint32_t osxsaveBit = 27;
constexpr uint32_t avxBit = 28;
constexpr uint32_t fmaBit = 12;
constexpr uint32_t avx2Leaf7EbxBit = 5;
// Bits 1 and 2, the XMM and YMM states. Both must be set: an XCR0 of 0x3 leaves 0x2 after masking
// and fails.
constexpr uint64_t xcr0SseAndAvxState = 0x6;
constexpr uint32_t extendedBase = 0x80000000;
constexpr uint32_t amdMmxextBit = 22;
constexpr uint32_t threeDNowBit = 31;
constexpr uint32_t lzcntBit = 5;

constexpr bool has(uint32_t word, uint32_t bit) {
    return ((word >> bit) & 1) != 0;
}

uint32_t mapBits(uint32_t word, const auto& table) {
    uint32_t flags = 0;
    for (const FeatureBit& entry : table) {
        if (has(word, entry.bit)) {
            flags |= entry.flags;
        }
    }
    return flags;
}

// The order of the tests matters: xgetbv raises an invalid-opcode fault unless OSXSAVE is set, so
// the short-circuit must reach it last.
bool osSavesAvxState(const CpuProbe& probe, const CpuidRegisters& leaf1) {
    return has(leaf1.ecx, osxsaveBit) && has(leaf1.ecx, avxBit) &&
           (probe.xgetbv() & xcr0SseAndAvxState) == xcr0SseAndAvxState;
}

// The ID flag of EFLAGS: a processor with CPUID lets software toggle it.
constexpr uint64_t eflagsIdBit = 0x200000;

// Pushes the flags twice: one copy is restored at the end, the other is written back with the ID
// bit flipped. If the flip survives being read again, before and after differ in that bit.
bool cpu_has_cpuid() {
    uint64_t before = 0;
    uint64_t after = 0;
    asm volatile(
        "pushfq\n\t"
        "pushfq\n\t"
        "pop %0\n\t"
        "mov %0, %1\n\t"
        "xor %2, %1\n\t"
        "push %1\n\t"
        "popfq\n\t"
        "pushfq\n\t"
        "pop %1\n\t"
        "popfq"
        : "=&r"(before), "=&r"(after)
        : "i"(eflagsIdBit)
        : "cc");
    return ((before ^ after) & eflagsIdBit) != 0;
}

CpuidRegisters cpu_cpuid(uint32_t leaf, uint32_t subleaf) {
    CpuidRegisters registers;
    __cpuid_count(leaf, subleaf, registers.eax, registers.ebx, registers.ecx, registers.edx);
    return registers;
}

uint64_t hardwareXgetbv() {
    uint32_t low = 0;
    uint32_t high = 0;
    // ECX 0 selects XCR0, which comes back split over EDX and EAX.
    asm volatile("xgetbv" : "=a"(low), "=d"(high) : "c"(0));
    return (static_cast<uint64_t>(high) << 32) | low;
}

// The stepping is dropped, so an EAX of 0x406F1 yields 0x406F0.
uint32_t leaf1Signature() {
    return cpuSignature(cpu_cpuid(1, 0).eax);
}

}  // namespace

const CpuProbe& hardwareProbe() {
    static constexpr CpuProbe probe{cpu_has_cpuid, cpu_cpuid, hardwareXgetbv};
    return probe;
}

bool cpu_has_avx(const CpuProbe& probe) {
    return osSavesAvxState(probe, probe.cpuid(1, 0));
}

bool cpu_has_fma(const CpuProbe& probe) {
    const CpuidRegisters leaf1 = probe.cpuid(1, 0);
    return has(leaf1.ecx, fmaBit) && osSavesAvxState(probe, leaf1);
}

bool cpu_has_avx2(const CpuProbe& probe) {
    // Leaf 7 exists only when leaf 0 reports it as reachable.
    if (probe.cpuid(0, 0).eax < 7) {
        return false;
    }
    return osSavesAvxState(probe, probe.cpuid(1, 0)) && has(probe.cpuid(7, 0).ebx, avx2Leaf7EbxBit);
}

uint32_t detectFeatures(const CpuProbe& probe) {
    if (!probe.hasCpuid()) {
        return 0;
    }
    const CpuidRegisters leaf0 = probe.cpuid(0, 0);
    if (leaf0.eax == 0) {
        return 0;
    }
    // The vendor string comes in the order EBX, EDX, ECX and has no terminating zero, hence memcmp
    // over exactly 12 bytes.
    char vendor[12];
    std::memcpy(vendor, &leaf0.ebx, 4);
    std::memcpy(vendor + 4, &leaf0.edx, 4);
    std::memcpy(vendor + 8, &leaf0.ecx, 4);
    const bool amd = std::memcmp(vendor, "AuthenticAMD", sizeof(vendor)) == 0;

    const CpuidRegisters leaf1 = probe.cpuid(1, 0);
    uint32_t features = mapBits(leaf1.edx, leaf1Edx) | mapBits(leaf1.ecx, leaf1Ecx);
    if (cpu_has_avx(probe)) {
        features |= CPU_FLAG_AVX;
    }
    if (cpu_has_fma(probe)) {
        features |= CPU_FLAG_FMA;
    }
    if (cpu_has_avx2(probe)) {
        features |= CPU_FLAG_AVX2;
    }
    // Leaf 0x80000000 reports the highest extended leaf, so 0x80000001 may be read only when the
    // answer is larger.
    if (probe.cpuid(extendedBase, 0).eax > extendedBase) {
        const CpuidRegisters extended = probe.cpuid(extendedBase + 1, 0);
        if (has(extended.edx, threeDNowBit)) {
            features |= CPU_FLAG_3DNOW;
        }
        if (has(extended.ecx, lzcntBit)) {
            features |= CPU_FLAG_LZCNT;
        }
        // For other vendors this bit is ignored, and CPU_FLAG_MMXEXT can come only from leaf 1.
        if (amd && has(extended.edx, amdMmxextBit)) {
            features |= CPU_FLAG_MMXEXT;
        }
    }
    return features;
}

void cpu_info_init(cpu_info_s* info) {
    *info = {0, 1};
}

void cpu_detect(cpu_info_s* info, uint32_t mask) {
    info->logical_processors = platform::logicalProcessorCount();
    const CpuProbe& probe = hardwareProbe();
    if (!probe.hasCpuid() || probe.cpuid(0, 0).eax == 0) {
        return;
    }
    // The mask also applies to flags set earlier: 0x20 already present and 0x2000 detected, with
    // mask 0x2000, leave 0x2000.
    info->features = (info->features | detectFeatures(probe)) & mask;
}

uint32_t processorSignature() {
    return leaf1Signature();
}

bool cpuIs206d0() {
    return leaf1Signature() == 0x206D0;
}
bool cpuIs306e0() {
    return leaf1Signature() == 0x306E0;
}
bool cpuIs306f0() {
    return leaf1Signature() == 0x306F0;
}
bool cpuIs406f0() {
    return leaf1Signature() == 0x406F0;
}
bool cpuIs406e0Or506e0() {
    return is406e0Or506e0(leaf1Signature());
}
bool cpuCheckDisabled() {
    return false;
}
// Signature 0x50650 also counts as a server, so this is not simply the negation of the four single
// checks above.
bool cpuIsNotServerSignature() {
    return !isServerSignature(leaf1Signature());
}

}  // namespace quorvane
