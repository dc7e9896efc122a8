// Puts the process-wide kernel tables at one instruction-set level for the lifetime of the object, so that whole
// decodes can be compared level by level; restores the kernels registered for this processor afterwards.
//
// Only for tests that run no decoder on another thread while the tables change.
#pragma once

#include "dsp/deblock/deblock_table.h"
#include "dsp/inter/inter_table.h"
#include "dsp/intra/intra_table.h"
#include "dsp/kernel_registration.h"
#include "dsp/residual/residual_table.h"
#include "dsp/sao/sao_table.h"
#include "kernel_levels.h"

namespace quorvane::dsp::test {

class process_kernel_level {
  public:
    explicit process_kernel_level(const kernel_level& level) {
        // Registration runs once per process; done first, it cannot later overwrite the tables set here.
        register_decoder_kernels(&detected().cpu);
        set(level);
    }
    ~process_kernel_level() { set(detected()); }
    process_kernel_level(const process_kernel_level&) = delete;
    process_kernel_level& operator=(const process_kernel_level&) = delete;

  private:
    static const kernel_level& detected() {
        static const kernel_level all = runnable_levels().back();
        return all;
    }
    static void set(const kernel_level& level) {
        intra_table = table_at(level, portable_intra_table, init_intra_kernels);
        inter_tables = table_at(level, portable_inter_tables, init_inter_kernels);
        residual_table = table_at(level, portable_residual_table, init_residual_kernels);
        deblock_table = table_at(level, portable_deblock_table, init_deblock_kernels);
        sao_table = table_at(level, portable_sao_table, init_sao_kernels);
    }
};

}  // namespace quorvane::dsp::test
