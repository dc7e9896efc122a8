// The two-plane stage: a format with interleaved chroma (NV24, P210, P216, NV12, P010 and kin) to the planar
// format of its samples, or back. Luma is copied as it stands; the chroma plane is split into, or made from, the
// two chroma planes through the kernel table's cell of the pair, in the order the interleaved plane names.
#pragma once

#include "colour/route.h"
#include "colour/stages.h"

namespace quorvane::colour {

// Whether the step is such a pair, at full height on both sides, with a kernel for its chroma.
bool pxc_two_plane_frame_step(const route_step& step);

// Whether the step is such a pair whose chroma has half the rows of luma on both sides (NV12, NV21, P010 and P016
// against their planar 4:2:0 formats). Its planes then run at two rates: job building gives luma a copy stage and
// the chroma planes a stage of their own.
bool pxc_two_plane_chroma_step(const route_step& step);

// The stage's run function and block, from the job's memory; its links and plane buffers are in place. It runs
// the cell's portable kernel. 0, or 1 out of memory.
int pxc_build_two_plane_stage(pxc_stage_t& stage, pxc_job_t& job, const route_step& step);

// The same for the chroma planes alone of a step of `pxc_two_plane_chroma_step`: its links are those of planes 1
// and up, in slots from 0.
int pxc_build_two_plane_chroma_stage(pxc_stage_t& stage, pxc_job_t& job, const route_step& step);

}  // namespace quorvane::colour
