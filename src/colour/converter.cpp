// Handle, instance and the frame conversion driver.
#include "colour/converter.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>
#include <type_traits>

#include "colour/async_conversion.h"
#include "colour/converter_instance.h"
#include "colour/instance_pool.h"
#include "colour/kernels/kernel_table.h"
#include "colour/maths/colour_maths.h"
#include "colour/maths/resample_filters.h"
#include "colour/plan/format_desc.h"
#include "colour/plan/request_validation.h"
#include "colour/plan/route.h"
#include "colour/plan/work_image.h"
#include "colour/stages/black_stripes.h"
#include "colour/support/aligned_alloc.h"
#include "colour/support/nearest_rounding.h"

namespace quorvane::colour {

class pxc_master_t {
  public:
    pxc_master_t(const pxc_callbacks_t& callbacks, const pxc_completion_t& completion,
                 const pxc_master_settings_t& settings)
        : callbacks_(callbacks),
          completion_(completion),
          instances_(callbacks_, settings.asynchronous != 0 ? settings.instance_count : 1u,
                     settings.asynchronous != 0) {
        if (settings.asynchronous != 0) {
            queue_ = host_new<async_queue>(&callbacks_, callbacks_, completion, settings, instances_);
        }
    }

    const pxc_callbacks_t& callbacks() const { return callbacks_; }
    const pxc_completion_t& completion() const { return completion_; }
    bool asynchronous() const { return queue_ != nullptr; }
    pxc_t& instance() { return instances_.first(); }
    async_queue* queue() { return queue_.get(); }
    // Synchronous conversions of one handle run one at a time, whichever thread asks.
    std::mutex& lock() { return lock_; }

    // Every handle of the process that is alive, so that a pointer which is none of them is told apart without
    // being read. Links in the handles themselves: the list never allocates.
    static void enlist(pxc_master_t& handle);
    static void delist(pxc_master_t& handle);
    static bool alive(const pxc_master_t* handle);

  private:
    static std::mutex& registry_lock();
    static pxc_master_t* registry_head;

    pxc_callbacks_t callbacks_;
    pxc_completion_t completion_;
    instance_pool instances_;
    std::mutex lock_;
    // Destroyed first: it waits for every request in flight before the instances go.
    host_unique_ptr<async_queue> queue_;
    pxc_master_t* registry_previous_ = nullptr;
    pxc_master_t* registry_next_ = nullptr;
};

pxc_master_t* pxc_master_t::registry_head = nullptr;

std::mutex& pxc_master_t::registry_lock() {
    static std::mutex lock;
    return lock;
}

void pxc_master_t::enlist(pxc_master_t& handle) {
    const std::lock_guard lock(registry_lock());
    handle.registry_next_ = registry_head;
    if (registry_head != nullptr) {
        registry_head->registry_previous_ = &handle;
    }
    registry_head = &handle;
}

void pxc_master_t::delist(pxc_master_t& handle) {
    const std::lock_guard lock(registry_lock());
    (handle.registry_previous_ != nullptr ? handle.registry_previous_->registry_next_ : registry_head) =
        handle.registry_next_;
    if (handle.registry_next_ != nullptr) {
        handle.registry_next_->registry_previous_ = handle.registry_previous_;
    }
    handle.registry_previous_ = handle.registry_next_ = nullptr;
}

bool pxc_master_t::alive(const pxc_master_t* handle) {
    if (handle == nullptr) {
        return false;
    }
    const std::lock_guard lock(registry_lock());
    for (const pxc_master_t* h = registry_head; h != nullptr; h = h->registry_next_) {
        if (h == handle) {
            return true;
        }
    }
    return false;
}

pxc_t& pxc_master_instance(pxc_master_t& master) {
    return master.instance();
}

namespace {

constexpr std::uint32_t max_jobs = 128;

bool same_bytes(const void* a, const void* b, std::size_t n) {
    return std::memcmp(a, b, n) == 0;
}

// Compares everything but the plane addresses, of which only nullness and the offset from a 16-byte boundary
// count: a new buffer placed alike keeps the plan, one placed otherwise is checked and planned again (its kernels'
// load/store forms follow the alignment of their lines).
bool same_frame(const pxc_frame_t& a, const pxc_frame_t& b) {
    if (a.format != b.format || a.width != b.width || a.height != b.height ||
        !same_bytes(a.stride, b.stride, sizeof(a.stride)) || !same_bytes(&a.colour, &b.colour, sizeof(a.colour)) ||
        !same_bytes(a.luma_phase_shift, b.luma_phase_shift, sizeof(a.luma_phase_shift)) ||
        !same_bytes(a.chroma_phase_shift, b.chroma_phase_shift, sizeof(a.chroma_phase_shift)) ||
        a.progressive != b.progressive) {
        return false;
    }
    for (int k = 0; k < 4; ++k) {
        const std::uint8_t *pa = a.plane[k], *pb = b.plane[k];  // the record is packed: read its members by value
        if ((pa == nullptr) != (pb == nullptr) ||
            reinterpret_cast<std::uintptr_t>(pa) % 16 != reinterpret_cast<std::uintptr_t>(pb) % 16) {
            return false;
        }
    }
    return true;
}

void reconcile_ranges(pxc_frame_t& destination, pxc_frame_t& source) {
    std::uint32_t& s = source.colour.signal_range;
    std::uint32_t& d = destination.colour.signal_range;
    if (s == 0 && d == 0) {
        s = d = pxc_range_full;
    } else if (s == 0) {
        s = d;
    } else if (d == 0) {
        d = s;
    }
}

// Bytes of one row of plane k of a frame, as the frame checks guarantee them.
std::size_t row_bytes(const pxc_format_desc_t& desc, const pxc_frame_t& f, std::uint32_t k) {
    if (k == 0) {
        return static_cast<std::size_t>(fourcc_default_pitch(f.width, pxc_format_fourcc(f.format, false)));
    }
    const std::uint64_t samples = slot_width(desc, static_cast<int>(k), f.width);
    return static_cast<std::size_t>((samples * desc.storage[k].bytes + desc.storage[k].pixels - 1) /
                                    desc.storage[k].pixels);
}

// Runs body(part) for every band of `parts` on the pool.
template <typename Body>
void run_bands(job_pool& pool, int parts, Body&& body) {
    pool.run(
        parts, [](void* p, int index) { (*static_cast<std::remove_reference_t<Body>*>(p))(index); },
        const_cast<void*>(static_cast<const void*>(&body)));
}

}  // namespace

void pxc_t::forget() {
    have_plan_ = false;
    frame_jobs_.clear();
    route_.steps.clear();
}

// Whether the route has no step: every plane of the source is copied as it stands.
bool pxc_t::copies_planes() const {
    return route_.plain_copy && route_.steps.empty();
}

// Whether the route only interleaves an 8-bit planar picture's chroma planes into one plane of the same sampling
// (YV12 to NV12 and the like), which a job does straight from the source frame to the destination frame.
bool pxc_t::packs_chroma_only(const pxc_format_desc_t& destination_desc) const {
    if (route_.steps.size() != 1 || route_.steps.front().kind != step_kind::format_pair) {
        return false;
    }
    const pxc_format_desc_t& s = source_desc_;
    const pxc_format_desc_t& d = destination_desc;
    if (s.model != d.model || s.interleaved != 0 || d.interleaved == 0 || s.plane_count != 3 || d.plane_count != 2 ||
        s.planes[0] == plane_code::packed || d.planes[0] == plane_code::packed) {
        return false;
    }
    for (int k = 0; k < 3; ++k) {
        const int dk = k == 0 ? 0 : 1;
        if (s.storage[k].bytes != 1 || s.storage[k].pixels != 1 || d.storage[dk].bytes != (k == 0 ? 1u : 2u) ||
            s.bits[k] != d.bits[k] || s.lower[k] != d.lower[k] || s.upper[k] != d.upper[k] ||
            s.sampling[k].horizontal != d.sampling[k].horizontal || s.sampling[k].vertical != d.sampling[k].vertical) {
            return false;
        }
    }
    return true;
}

// The planes of band `part` of a frame job: the band of the full-height rows, each plane's share at its own
// vertical rate. Bands start on multiples of 8 rows, so every plane's band starts on a whole line of it. Returns
// the number of destination planes.
int pxc_t::frame_planes(const pxc_frame_t& source, const pxc_frame_t& destination,
                        const pxc_format_desc_t& destination_desc, bool pack, int part, int parts,
                        pxc_frame_plane (&planes)[4]) const {
    const row_band band = band_of(source.height, part, parts);
    const std::uint32_t count = pack ? 2 : std::min<std::uint32_t>(source_desc_.plane_count, 4);
    for (std::uint32_t k = 0; k < count; ++k) {
        const std::uint32_t f = std::max<std::uint32_t>(source_desc_.sampling[k].vertical, 1);
        const std::uint32_t rows = slot_height(source_desc_, static_cast<int>(k), source.height);
        pxc_frame_plane& p = planes[k];
        p = {};
        p.source[0] = source.plane[k];
        p.source_stride[0] = source.stride[k];
        if (pack && k == 1) {
            // Slot 1 holds V and slot 2 U; the destination names which comes first.
            const bool u_first = destination_desc.planes[1] == plane_code::uv;
            const std::uint32_t first = u_first ? 2 : 1, second = u_first ? 1 : 2;
            p.sources = 2;
            p.source[0] = source.plane[first], p.source_stride[0] = source.stride[first];
            p.source[1] = source.plane[second], p.source_stride[1] = source.stride[second];
            p.count = slot_width(source_desc_, 1, source.width);
        } else {
            p.count = static_cast<std::uint32_t>(
                std::min(row_bytes(source_desc_, source, k), row_bytes(destination_desc, destination, k)));
        }
        p.source_rows = rows;
        p.first = std::min(band.first / f, rows);
        p.last = std::min((band.last + f - 1) / f, rows);
        p.destination = destination.plane[k] + static_cast<std::int64_t>(p.first) * destination.stride[k];
        p.destination_stride = destination.stride[k];
        p.vertical_factor = f;
    }
    return static_cast<int>(count);
}

// The band `part` of `parts` of a job built from the route, in full-height rows; a destination plane with fewer
// rows starts at its own share of them. A scaled route makes the visible height, not the source's.
pxc_job_frames pxc_t::job_frames(const pxc_frame_t& source, const pxc_frame_t& destination, int part, int parts) const {
    const row_band band = band_of(destination_desc_.plane_height[0], part, parts);
    pxc_job_frames f;
    for (std::uint32_t k = 0; k < pxc_stage_planes; ++k) {
        f.source[k] = source.plane[k];
        f.source_stride[k] = source.stride[k];
        const std::uint32_t rows = std::max<std::uint32_t>(destination_desc_.sampling[k].vertical, 1);
        f.destination[k] =
            destination.plane[k] == nullptr
                ? nullptr
                : destination.plane[k] + static_cast<std::int64_t>(band.first / rows) * destination.stride[k];
        f.destination_stride[k] = destination.stride[k];
    }
    f.source_rows = source.height;
    f.first = band.first;
    f.last = band.last;
    return f;
}

// A job per band: a chroma pack with a copy of luma, or the stages of the route.
int pxc_t::run_frame_jobs(const pxc_frame_t& source, const pxc_frame_t& destination,
                          const pxc_format_desc_t& destination_desc, frame_job kind, pxc_job_owner_t* owner,
                          bool* started) {
    const int jobs = static_cast<int>(jobs_);
    const std::uint32_t f = settings_.flags;
    const std::uint32_t select = ((f >> 2) & 1u) | (((f >> 3) & 1u) << 1) | (((f >> 8) & 1u) << 2);
    const pxc_resample_context resampling{&source_, &destination_, &settings_,
                                          pxc_filter_for_type(settings_.resampling_filter), &callbacks_};
    const pxc_job_request request{&route_,    &source_.colour, &destination_.colour, f, &resampling,
                                  &settings_, &buffers_};
    pxc_frame_plane band[4];
    // The offset of every plane from a 32-byte boundary, the widest alignment a kernel's load/store form assumes.
    std::uint64_t alignment = 0;
    for (const pxc_frame_t* frame : {&source, &destination}) {
        for (int k = 0; k < 4; ++k) {  // the record is packed: its members are read one at a time
            alignment = alignment << 5 | reinterpret_cast<std::uintptr_t>(frame->plane[k]) % 32;
        }
    }
    if (frame_jobs_.size() != static_cast<std::size_t>(jobs) || alignment != frame_job_alignment_) {
        frame_job_alignment_ = alignment;
        frame_jobs_.clear();
        frame_jobs_.reserve(static_cast<std::size_t>(jobs));
        for (int j = 0; j < jobs; ++j) {
            auto& job = frame_jobs_.emplace_back(host_new<pxc_job_t>(&callbacks_, &callbacks_));
            job->run_record.job_index = j;
            int r = 0;
            if (kind == frame_job::route) {
                r = pxc_build_job(*job, request, job_frames(source, destination, j, jobs));
            } else {
                const int planes =
                    frame_planes(source, destination, destination_desc, kind == frame_job::pack, j, jobs, band);
                r = pxc_build_frame_job(*job, band, planes, select);
            }
            if (r != 0) {
                frame_jobs_.clear();
                return pxc_out_of_memory;
            }
        }
    }
    for (int j = 0; j < jobs; ++j) {
        pxc_job_t& job = *frame_jobs_[static_cast<std::size_t>(j)];
        if (kind == frame_job::route) {
            pxc_job_planes(job, job_frames(source, destination, j, jobs));
        } else {
            const int planes =
                frame_planes(source, destination, destination_desc, kind == frame_job::pack, j, jobs, band);
            pxc_frame_job_planes(job, band, planes);
        }
    }
    if (owner != nullptr) {
        const int r = start_frame_jobs(*owner);
        *started = r == pxc_ok;
        return r;
    }
    for (const host_unique_ptr<pxc_job_t>& job : frame_jobs_) {
        job->run_record.owner = nullptr;
    }
    run_bands(runner_, jobs, [&](int part) { pxc_job_run(frame_jobs_[static_cast<std::size_t>(part)]->run_record); });
    return pxc_ok;
}

namespace {

std::uint32_t run_job_item(void* record) {
    const nearest_rounding rounding;
    pxc_job_run(*static_cast<pxc_job_run_t*>(record));
    return taskFinished;
}

}  // namespace

int pxc_t::start_frame_jobs(pxc_job_owner_t& owner) {
    const std::size_t jobs = frame_jobs_.size();
    // Items that their pools have given back, new ones where too few are. An item still out may be the one running
    // the last job of the previous request, which is starting this one: it is never waited for here.
    chosen_items_.clear();
    chosen_items_.reserve(jobs);
    for (const host_unique_ptr<job_item>& it : job_items_) {
        if (chosen_items_.size() == jobs) {
            break;
        }
        if (it->outstanding && it->done->wait(0)) {
            it->outstanding = false;
        }
        if (!it->outstanding) {
            chosen_items_.push_back(it.get());
        }
    }
    while (chosen_items_.size() < jobs) {
        job_items_.push_back(host_new<job_item>(&callbacks_));
        job_item& it = *job_items_.back();
        it.done.emplace(platform::Event::Reset::automatic, false);
        chosen_items_.push_back(&it);
    }
    owner.jobs_left.exchange(static_cast<std::uint32_t>(jobs), std::memory_order_acq_rel);
    for (std::size_t j = 0; j < jobs; ++j) {
        frame_jobs_[j]->run_record.owner = &owner;
        job_item& it = *chosen_items_[j];
        it.item = {};
        it.item.run = run_job_item;
        it.item.argument = &frame_jobs_[j]->run_record;
        it.item.doneEvent = it.done->handle();
        it.outstanding = true;
    }
    IThreadPool* pool = runner_.pool();
    // The last job may complete the request, and the instance may take its next one, before this loop ends; the
    // items to hand over are copied first.
    job_item* items[max_jobs];
    std::copy(chosen_items_.begin(), chosen_items_.end(), items);
    for (std::size_t j = 0; j < jobs; ++j) {
        pool->submit(&items[j]->item);
    }
    return pxc_ok;
}

pxc_t::~pxc_t() {
    // A pool may still hold the items of the last asynchronous request.
    for (const host_unique_ptr<job_item>& it : job_items_) {
        if (it->outstanding) {
            it->done->wait();
        }
    }
}

bool pxc_t::changed(const pxc_frame_t& d, const pxc_frame_t& s, const pxc_settings_t& t) const {
    return !have_plan_ || !same_frame(d, passed_destination_) || !same_frame(s, passed_source_) ||
           !same_bytes(&t, &passed_settings_, sizeof(t));
}

std::uint32_t pxc_t::job_count() const {
    if ((settings_.flags & pxc_flag_single_job) != 0) {
        return 1;
    }
    std::uint32_t threads = settings_.thread_count;
    if (threads == 0) {
        threads = std::max(1u, std::min(std::thread::hardware_concurrency(), max_jobs));
    }
    threads = std::min(threads, max_jobs);
    // Bands of at least 8 destination rows; an enlarged picture leaves each job about 8 source rows or more.
    const std::uint32_t destination_height = destination_.height - settings_.stripe_top - settings_.stripe_bottom;
    const std::uint32_t source_height = source_.height;
    std::uint32_t jobs = std::min(std::max(destination_height / 8, 1u), threads);
    if (source_height < destination_height) {
        jobs = std::min(source_height / 8 > 1 ? source_height / 8 - 1 : 1u, jobs);
    }
    return jobs;
}

// The caller's pool, else the instance's own when more than one job is wanted (or, asynchronously, any job, as the
// conversion itself runs in an item of the pool); 1 when the own pool is not to be had.
int pxc_t::choose_pool() {
    const std::uint32_t own_threads = asynchronous_ ? jobs_ : jobs_ - 1;
    if (settings_.thread_pool != nullptr || (own_pool_.threads() != 0 && own_pool_.threads() != own_threads)) {
        own_pool_.release();
    }
    if (settings_.thread_pool != nullptr) {
        runner_.use(jobs_ > 1 || asynchronous_ ? settings_.thread_pool : nullptr);
        return pxc_ok;
    }
    if (own_threads == 0) {
        runner_.use(nullptr);
        return pxc_ok;
    }
    IThreadPool* own =
        own_pool_.acquire(own_threads, std::max(1u, std::min(std::thread::hardware_concurrency(), max_jobs)));
    runner_.use(own);
    return own != nullptr ? pxc_ok : pxc_out_of_memory;
}

int pxc_t::plan(pxc_frame_t& d, pxc_frame_t& s, pxc_settings_t& t) {
    const int validated = pxc_validate_conversion(callbacks_, &d, &s, &t, 0);
    if (validated != pxc_ok) {
        return validated;
    }
    // Validation may have filled unset code points from the other frame; derive their numbers again.
    pxc_colour_desc_derive(s.colour);
    pxc_colour_desc_derive(d.colour);
    destination_ = d;
    source_ = s;
    settings_ = t;
    pxc_format_describe(source_desc_, s.format, describe_role::source, s.colour.signal_range == pxc_range_full);
    pxc_format_describe(destination_desc_, d.format, describe_role::destination,
                        d.colour.signal_range == pxc_range_full);
    const std::uint32_t visible_width = d.width - t.stripe_left - t.stripe_right;
    const std::uint32_t visible_height = d.height - t.stripe_top - t.stripe_bottom;
    for (int k = 0; k < 4; ++k) {
        source_desc_.plane_width[k] = s.width;
        source_desc_.plane_height[k] = s.height;
        destination_desc_.plane_width[k] = visible_width;
        destination_desc_.plane_height[k] = visible_height;
    }
    const route_request request{source_desc_, destination_desc_, &source_,       &destination_, s.width,
                                s.height,     visible_width,     visible_height, &settings_};
    if (const int r = pxc_plan_route(request, route_); r != pxc_ok) {
        if (r == pxc_refused && route_.refusal != nullptr) {
            callbacks_.report_error(route_.refusal);
        }
        return r;
    }
    if (copies_planes() || packs_chroma_only(destination_desc_)) {
        return pxc_ok;
    }
    // A route that no stage can carry out is refused, with the step or plane that decides it.
    const pxc_stage_refusal refusal = pxc_route_stage_refusal(route_, settings_);
    switch (refusal.reason) {
        case stage_refusal_reason::none:
            return pxc_ok;
        case stage_refusal_reason::plane_neither_written_nor_copied:
            callbacks_.report_error(
                "Frame conversion was refused: no step writes destination plane %u, and it "
                "cannot be copied.",
                static_cast<unsigned>(refusal.index));
            return pxc_refused;
        default:
            callbacks_.report_error("Frame conversion was refused: no stage carries out step %u of the route.",
                                    static_cast<unsigned>(refusal.index));
            return pxc_refused;
    }
}

int pxc_t::run(const pxc_frame_t& caller_destination, const pxc_frame_t& caller_source, pxc_job_owner_t* owner,
               bool* started) {
    if (owner != nullptr) {
        // Only jobs on a pool go out an item each.
        if (runner_.pool() == nullptr) {
            *started = false;
            return pxc_ok;
        }
    }
    pxc_frame_t source = source_;
    pxc_frame_t destination = destination_;
    for (int k = 0; k < 4; ++k) {
        source.plane[k] = caller_source.plane[k];
        destination.plane[k] = caller_destination.plane[k];
    }
    pxc_format_desc_t destination_desc = destination_desc_;
    const bool stripes = settings_.stripe_left != 0 || settings_.stripe_top != 0 || settings_.stripe_right != 0 ||
                         settings_.stripe_bottom != 0;
    if (stripes) {
        pxc_black_stripes_paint(settings_, destination_desc, destination);
    }
    if (settings_.vertical_flip != 0) {
        for (std::uint32_t k = 0; k < destination_desc.plane_count; ++k) {
            const std::uint32_t rows = slot_height(destination_desc, static_cast<int>(k), destination.height);
            destination.plane[k] += static_cast<std::int64_t>(rows - 1) * destination.stride[k];
            destination.stride[k] = -destination.stride[k];
        }
    }
    if (copies_planes()) {
        return run_frame_jobs(source, destination, destination_desc, frame_job::copy, owner, started);
    }
    if (packs_chroma_only(destination_desc)) {
        return run_frame_jobs(source, destination, destination_desc, frame_job::pack, owner, started);
    }
    return run_frame_jobs(source, destination, destination_desc, frame_job::route, owner, started);
}

int pxc_t::prepare(pxc_frame_t& d, pxc_frame_t& s, pxc_settings_t& t) {
    const pxc_frame_t passed_destination = d, passed_source = s;
    const pxc_settings_t passed_settings = t;
    // The driver's own flag goes into the stored copy, never into the caller's record, so that a caller who keeps
    // one record for every frame sends the same request each time.
    pxc_settings_t settings = t;
    settings.flags |= pxc_flag_driver;
    pxc_colour_desc_derive(s.colour);
    pxc_colour_desc_derive(d.colour);
    reconcile_ranges(d, s);
    pxc_format_desc_t probe;
    if (pxc_format_describe(probe, s.format, describe_role::source, true) != pxc_ok ||
        pxc_format_describe(probe, d.format, describe_role::destination, true) != pxc_ok) {
        return pxc_invalid;
    }
    if (changed(passed_destination, passed_source, passed_settings)) {
        forget();
        const int r = plan(d, s, settings);
        if (r != pxc_ok) {
            if (r == pxc_invalid || r == pxc_adjusted) {
                callbacks_.report_error("Frame conversion was interrupted due to invalid input frames or settings.");
            }
            return r;
        }
        jobs_ = job_count();
        if (choose_pool() != pxc_ok) {
            forget();
            return pxc_out_of_memory;
        }
        passed_destination_ = passed_destination;
        passed_source_ = passed_source;
        passed_settings_ = passed_settings;
        have_plan_ = true;
    } else if (t.vertical_flip != 0) {
        // A flipped request is checked on every call, so its warnings come with every frame; the plan stays.
        if (const int r = pxc_validate_conversion(callbacks_, &d, &s, &settings, 0); r != pxc_ok) {
            callbacks_.report_error("Frame conversion was interrupted due to invalid input frames or settings.");
            forget();
            return r;
        }
    } else {
        // Only the overlay list's address is compared; what it points to may have changed since.
        for (pxc_overlay_t* o = t.overlays; o != nullptr; o = o->next) {
            if (pxc_overlay_validate(callbacks_, *o, s, false) != pxc_ok) {
                callbacks_.report_error("Frame conversion was interrupted due to invalid input frames or settings.");
                forget();
                return pxc_invalid;
            }
        }
    }
    // The next request's buffers are compared with these.
    for (int k = 0; k < 4; ++k) {
        passed_destination_.plane[k] = passed_destination.plane[k];
        passed_source_.plane[k] = passed_source.plane[k];
    }
    return pxc_ok;
}

int pxc_t::convert(pxc_frame_t& d, pxc_frame_t& s, pxc_settings_t& t) {
    if (const int r = prepare(d, s, t); r != pxc_ok) {
        return r;
    }
    const int r = run(d, s);
    if (r != pxc_ok) {
        forget();
    }
    return r;
}

namespace {

// Allocation failures leave the instance to plan again.
template <typename Step>
int guarded(pxc_t& instance, Step step) {
    const nearest_rounding rounding;
    try {
        return step();
    } catch (const std::bad_alloc&) {
        instance.forget();
        return pxc_out_of_memory;
    }
}

}  // namespace

int pxc_instance_prepare(pxc_t& instance, pxc_frame_t& destination, pxc_frame_t& source, pxc_settings_t& settings) {
    return guarded(instance, [&] { return instance.prepare(destination, source, settings); });
}

int pxc_instance_run(pxc_t& instance, const pxc_frame_t& destination, const pxc_frame_t& source, pxc_job_owner_t* owner,
                     bool* started) {
    return guarded(instance, [&] {
        const int r = instance.run(destination, source, owner, started);
        if (r != pxc_ok) {
            instance.forget();
        }
        return r;
    });
}

int pxc_instance_convert(pxc_t& instance, pxc_frame_t& destination, pxc_frame_t& source, pxc_settings_t& settings) {
    return guarded(instance, [&] { return instance.convert(destination, source, settings); });
}

int pxc_submit_frame(pxc_master_t* master, const pxc_frame_t* destination, const pxc_frame_t* source,
                     const pxc_settings_t* settings, std::uint64_t user, bool skip) {
    if (!pxc_master_t::alive(master) || destination == nullptr || source == nullptr || settings == nullptr) {
        return pxc_invalid;
    }
    if (!master->asynchronous()) {
        return pxc_refused;
    }
    return master->queue()->submit(*destination, *source, *settings, user, skip);
}

int pxc_receive_frame(pxc_master_t* master, std::uint64_t* user, int* result) {
    if (!pxc_master_t::alive(master) || user == nullptr || result == nullptr) {
        return pxc_invalid;
    }
    if (!master->asynchronous()) {
        return pxc_refused;
    }
    return master->queue()->receive(*user, *result);
}

void pxc_global_init() {
    // The table is a function-local static, so concurrent first creations wait for one filling.
    static_cast<void>(pxc_kernel_table());
}

pxc_master_t* pxc_master_create(const pxc_host_callbacks* host, const pxc_completion_t* completion,
                                const pxc_master_settings_t* settings) {
    pxc_master_settings_t s{};
    if (settings != nullptr) {
        s = *settings;
    }
    if (s.asynchronous != 0) {
        if (s.queue_capacity == 0) {
            return nullptr;
        }
        if (s.instance_count == 0) {
            s.instance_count = s.queue_capacity;
        }
        if (s.queue_capacity < s.instance_count) {
            return nullptr;
        }
    }
    pxc_completion_t c{};
    if (completion != nullptr) {
        c = *completion;
    }
    pxc_global_init();
    const pxc_callbacks_t callbacks = pxc_callbacks_from_host(host);
    // The handle lives in the host's memory, as every block of the converter does.
    void* place =
        pxc_aligned_alloc(callbacks.allocate, callbacks.context, static_cast<std::uint32_t>(sizeof(pxc_master_t)),
                          static_cast<std::uint32_t>(alignof(pxc_master_t)));
    if (place == nullptr) {
        return nullptr;
    }
    try {
        pxc_master_t* master = new (place) pxc_master_t(callbacks, c, s);
        pxc_master_t::enlist(*master);
        return master;
    } catch (const std::bad_alloc&) {
        pxc_aligned_free(callbacks.release, callbacks.context, place);
        return nullptr;
    } catch (const std::system_error&) {
        pxc_aligned_free(callbacks.release, callbacks.context, place);
        return nullptr;
    }
}

pxc_master_t* pxc_create_for_decoder(const pxc_host_callbacks* host) {
    pxc_master_settings_t settings{};
    settings.instance_count = 1;
    return pxc_master_create(host, nullptr, &settings);
}

void pxc_master_destroy(pxc_master_t* master) {
    if (!pxc_master_t::alive(master)) {
        return;
    }
    pxc_master_t::delist(*master);
    const pxc_callbacks_t callbacks = master->callbacks();
    master->~pxc_master_t();
    pxc_aligned_free(callbacks.release, callbacks.context, master);
}

int pxc_convert_decoded_frame(pxc_master_t* master, pxc_frame_t* destination, pxc_frame_t* source,
                              pxc_settings_t* settings) {
    if (!pxc_master_t::alive(master)) {
        return pxc_invalid;
    }
    if (master->asynchronous()) {
        return pxc_refused;
    }
    int result = pxc_invalid;
    if (destination != nullptr && source != nullptr && settings != nullptr) {
        const std::lock_guard lock(master->lock());
        result = pxc_instance_convert(master->instance(), *destination, *source, *settings);
    }
    if (master->completion().callback != nullptr) {
        master->completion().callback(master->callbacks().context, destination, source, 0, result);
    }
    return result;
}

}  // namespace quorvane::colour
