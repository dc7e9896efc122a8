// What the processor offers: the SIMD feature word that gates the kernel registrars, the number of logical
// processors the process may use, and a few checks of the processor's CPUID signature that steer layout and
// scheduling choices. The decoder fills its record once per process under its process mutex; the colour converter
// keeps one of its own. Filling is not synchronised; reading a filled record is.
#pragma once

#include <cstdint>

namespace quorvane {

enum : uint32_t {
    CPU_FLAG_MMX = 0x20,
    CPU_FLAG_3DNOW = 0x80,
    CPU_FLAG_MMXEXT = 0x200,
    CPU_FLAG_SSE2 = 0x2000,
    CPU_FLAG_SSE3 = 0x8000,
    CPU_FLAG_SSE = 0x10000,
    CPU_FLAG_SSSE3 = 0x20000,
    // Also gates the SSE4.1 kernels of the decoder.
    CPU_FLAG_SSE42 = 0x40000,
    CPU_FLAG_SSE41 = 0x80000,
    CPU_FLAG_LZCNT = 0x100000,
    CPU_FLAG_AVX = 0x200000,
    CPU_FLAG_FMA = 0x400000,
    CPU_FLAG_AVX2 = 0x800000,
};

struct cpu_info_s {
    uint32_t features;            // CPU_FLAG_* bits
    uint32_t logical_processors;  // processors the process may use
};

// features 0, one processor.
void cpu_info_init(cpu_info_s* info);
// Counts the processors, detects the features and keeps only those in mask (0xFFFFFFFF for all). Without CPUID
// the features stay as they were and the mask is not applied.
void cpu_detect(cpu_info_s* info, uint32_t mask);
// Non-zero when any of the flags is present.
inline uint32_t cpu_has(const cpu_info_s* info, uint32_t flags) {
    return info->features & flags;
}

// The registers of one CPUID query.
struct CpuidRegisters {
    uint32_t eax = 0;
    uint32_t ebx = 0;
    uint32_t ecx = 0;
    uint32_t edx = 0;
};

// Where detection reads the processor from; tests stand in for the hardware with their own.
struct CpuProbe {
    bool (*hasCpuid)();
    CpuidRegisters (*cpuid)(uint32_t leaf, uint32_t subleaf);
    // XCR0: which register states the operating system saves.
    uint64_t (*xgetbv)();
};
const CpuProbe& hardwareProbe();

// The feature word the probe describes (without the mask); 0 without CPUID.
uint32_t detectFeatures(const CpuProbe& probe);
bool cpu_has_avx(const CpuProbe& probe);
bool cpu_has_avx2(const CpuProbe& probe);
bool cpu_has_fma(const CpuProbe& probe);

// Family and model of a CPUID leaf 1 EAX, with stepping and processor type removed.
constexpr uint32_t cpuSignature(uint32_t leaf1Eax) {
    return leaf1Eax & 0x0FFF0FF0;
}
// The two generations whose built-in graphics the Direct3D 11 output treats with care.
constexpr bool is406e0Or506e0(uint32_t signature) {
    return signature == 0x406E0 || signature == 0x506E0;
}
constexpr bool isServerSignature(uint32_t signature) {
    return signature == 0x206D0 || signature == 0x306E0 || signature == 0x306F0 || signature == 0x406F0 ||
           signature == 0x50650;
}

// The running processor's signature (cpuSignature of its leaf 1 EAX), and checks of it; pure, callable from any
// thread.
uint32_t processorSignature();
bool cpuIs206d0();
bool cpuIs306e0();
bool cpuIs306f0();
bool cpuIs406f0();
bool cpuIs406e0Or506e0();
bool cpuIsNotServerSignature();
// Whether the checks of the processor's signature that guard the hardware paths are switched off: never.
bool cpuCheckDisabled();

}  // namespace quorvane
