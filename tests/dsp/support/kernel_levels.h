// The instruction-set levels a kernel table can be registered at on this machine, so that one oracle test
// holds the portable kernels and every SIMD kernel a registrar stores to the same reference.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "runtime/cpu_features.h"

namespace quorvane::dsp::test {

struct kernel_level {
    std::string name;
    cpu_info_s cpu;
};

// Portable, then each level of the registrars' gates that this processor has.
inline std::vector<kernel_level> runnable_levels() {
    cpu_info_s detected{};
    cpu_info_init(&detected);
    cpu_detect(&detected, 0xFFFFFFFFu);
    std::vector<kernel_level> levels;
    std::uint32_t features = 0;
    auto add = [&](const char* name, std::uint32_t flag) {
        if (flag != 0 && cpu_has(&detected, flag) == 0) {
            return;
        }
        features |= flag;
        cpu_info_s cpu = detected;
        cpu.features = features;
        levels.push_back({name, cpu});
    };
    add("portable", 0);
    add("sse2", CPU_FLAG_SSE2);
    add("ssse3", CPU_FLAG_SSSE3);
    add("sse4", CPU_FLAG_SSE42);
    return levels;
}

// The portable table with the kernels of one level stored over it, as the registrar does for the process.
template <class Table>
Table table_at(const kernel_level& level, Table (*portable)(), void (*registrar)(Table&, const cpu_info_s*)) {
    Table table = portable();
    registrar(table, &level.cpu);
    return table;
}

// Runs `body` once per runnable level with `kernels` holding that level's table, then restores the portable one.
template <class Table, class Body>
void for_each_level(Table& kernels, Table (*portable)(), void (*registrar)(Table&, const cpu_info_s*), Body body) {
    for (const auto& level : runnable_levels()) {
        SCOPED_TRACE(level.name);
        kernels = table_at(level, portable, registrar);
        body();
        if (::testing::Test::HasFatalFailure()) {
            break;
        }
    }
    kernels = portable();
}

}  // namespace quorvane::dsp::test
