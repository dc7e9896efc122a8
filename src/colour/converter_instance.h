// One converter instance: the state of one conversion at a time. It keeps the last request as the caller passed
// it, the validated copies, the plan and the work buffers that later frames reuse. Owned by a converter handle;
// one thread at a time.
#pragma once

#include <memory>

#include "colour/callbacks.h"
#include "colour/job_pool.h"
#include "colour/pool_jobs.h"
#include "colour/records.h"
#include "colour/route.h"
#include "colour/route_execution.h"
#include "colour/work_image.h"

namespace quorvane::colour {

// One conversion's state: the last request as the caller passed it, the validated working copies, the plan and
// the work buffers that later frames reuse.
class pxc_instance {
  public:
    explicit pxc_instance(const pxc_callbacks& callbacks) : callbacks_(callbacks) {
        for (work_plane& plane : image_.planes) {
            plane.use(&callbacks_);
        }
        buffers_.scratch.use(&callbacks_);
        forget();
    }
    pxc_instance(const pxc_instance&) = delete;
    pxc_instance& operator=(const pxc_instance&) = delete;

    int convert(pxc_frame_t& destination, pxc_frame_t& source, pxc_settings_t& settings);
    void forget();

  private:
    int plan(pxc_frame_t& destination, pxc_frame_t& source, pxc_settings_t& settings);
    int run(const pxc_frame_t& destination, const pxc_frame_t& source);
    bool changed(const pxc_frame_t& destination, const pxc_frame_t& source, const pxc_settings_t& settings) const;
    int job_count(std::uint32_t destination_height, std::uint32_t source_height) const;

    pxc_callbacks callbacks_;
    inline_job_pool inline_pool_;
    std::unique_ptr<pool_jobs> pool_jobs_;
    // The request as the caller passed it, compared with the next one.
    pxc_frame_t passed_destination_{}, passed_source_{};
    pxc_settings_t passed_settings_{};
    bool have_plan_ = false;
    // Validated, completed copies.
    pxc_frame_t destination_{}, source_{};
    pxc_settings_t settings_{};
    pxc_format_desc_t source_desc_{}, destination_desc_{};
    route route_;
    work_image image_;
    execution_buffers buffers_;
};

// Converts with round-to-nearest set and allocation failures answered as 1; the instance then plans anew.
int pxc_instance_convert(pxc_instance& instance, pxc_frame_t& destination, pxc_frame_t& source,
                         pxc_settings_t& settings);

}  // namespace quorvane::colour
