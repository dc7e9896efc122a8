// The exported decoder functions: creation and the information function.
#include <cstring>
#include <new>

#include "api/colour_presets.h"
#include "api/decoder_handle.h"
#include "colour/converter.h"
#include "pipeline/picture_export.h"
#include "quorvane/hevc.h"
#include "runtime/host_messages.h"
#include "runtime/module.h"
#include "runtime/session.h"
#include "runtime/topology.h"

namespace {

constexpr char version_text[9] = {'1', '2', '.', '2', '.', '0', '.', '6', '4'};
constexpr char platform_text[14] = {'Q', 'V', 'P', 'L', 'A', 'T', 'F', 'O', 'R', 'M', '_', 'X', '6', '4'};

uint32_t decoderGetInfo(uint32_t id, void* out) {
    if (out == nullptr) {
        return 1;
    }
    switch (id) {
        case HEVC_INFO_API_VERSION: {
            const uint32_t version = 1;
            std::memcpy(out, &version, sizeof version);
            return 0;
        }
        case HEVC_INFO_VERSION:
            std::memcpy(out, version_text, sizeof version_text);
            return 0;
        case HEVC_INFO_PLATFORM:
            std::memcpy(out, platform_text, sizeof platform_text);
            return 0;
        default:
            return 1;
    }
}

void report_creation_failure(const hevc_host_callbacks_s* host, const hevc_event_callbacks_s* events) {
    if (events != nullptr && events->status != nullptr) {
        events->status(host != nullptr ? host->context : nullptr, nullptr, HEVC_STATUS_CREATE_FAILED);
    }
}

// Why the host's worker pool cannot serve, or null when it can (or there is none). The decoder calls a host pool's
// submit and thread_count; a missing one would crash a worker long after creation, so the pool is refused here.
const char* host_pool_problem(const qvr_host_pool_s* pool) {
    if (pool == nullptr) {
        return nullptr;
    }
    // A pool made by threadpoolCreate has no function table of its own to call: calling into it would crash.
    if (quorvane::session::SessionContext::isContext(pool)) {
        return "ERROR: The thread pool of the create settings was made by threadpoolCreate; the decoder takes a "
               "host pool (qvr_host_pool_s) only.";
    }
    if (pool->functions == nullptr) {
        return "ERROR: The host thread pool of the create settings has no function table.";
    }
    if (pool->functions->submit == nullptr || pool->functions->thread_count == nullptr) {
        return "ERROR: The host thread pool of the create settings lacks its submit or thread_count function.";
    }
    // A pool that names a lock-free queue behind it would have the decoder's tasks queued there, where no worker of
    // the host's takes them: decoding would wait for ever.
    if (pool->functions->lockfree_pool != nullptr &&
        pool->functions->lockfree_pool(const_cast<qvr_host_pool_s*>(pool)) != nullptr) {
        return "ERROR: The host thread pool of the create settings answers lockfree_pool with a queue; a host pool "
               "answers null.";
    }
    return nullptr;
}

}  // namespace

QVR_API hevc_dec_api_s* createDecoderHEVC(const hevc_host_callbacks_s* host, const hevc_event_callbacks_s* events,
                                          const hevc_create_settings_s* settings) {
    const auto* hooks =
        events != nullptr ? static_cast<const quorvane::memory::AllocatorHooks*>(events->allocator_hooks) : nullptr;
    const bool bind_workers = settings == nullptr || (settings->flags & HEVC_CREATE_UNBOUND_WORKERS) == 0;
    void* external_pool = settings != nullptr && settings->ext != nullptr ? settings->ext->thread_pool : nullptr;
    if (const char* problem = host_pool_problem(static_cast<const qvr_host_pool_s*>(external_pool))) {
        if (host != nullptr) {
            quorvane::software::send_host_message(host->message, host->context, "%s", problem);
        }
        report_creation_failure(host, events);
        return nullptr;
    }
    quorvane::software::Module* module = nullptr;
    try {
        const uint64_t nodes = settings != nullptr ? settings->numa_nodes : quorvane::hardware::NumaNodes::allNodes;
        module = new quorvane::software::Module(quorvane::hardware::Topology::process(), host, hooks, nodes);
        const quorvane::memory::Object root(module, quorvane::memory::Placement{});
        dec_hevc_core::hevc_dec_wrapper* handle = nullptr;
        {
            quorvane::software::CurrentModuleScope scope(module);
            handle =
                new (root) dec_hevc_core::hevc_dec_wrapper(root, module, host, events, external_pool, bind_workers);
        }
        // The colour converter writes pictures into hosts' own layouts; a decoder without one is not made.
        const quorvane::colour::pxc_host_callbacks callbacks = quorvane::pipeline::converter_callbacks(host);
        quorvane::colour::pxc_master_t* converter = quorvane::colour::pxc_create_for_decoder(&callbacks);
        if (converter == nullptr) {
            report_creation_failure(host, events);
            hevc_dec_api_s* api = handle->api();
            api->release(api);
            return nullptr;
        }
        handle->set_converter(converter);
        return handle->api();
    } catch (...) {
        report_creation_failure(host, events);
        delete module;
        return nullptr;
    }
}

QVR_API void* getApiDecoderHEVC(int32_t id) {
    return id == HEVC_GET_API_INFO ? reinterpret_cast<void*>(&decoderGetInfo) : nullptr;
}
