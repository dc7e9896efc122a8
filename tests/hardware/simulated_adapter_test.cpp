// The simulated adapters' COM objects, written against the C form of the Direct3D declarations so that each
// vtable can be filled slot by slot. No test lives here; the tests that use the machine include
// simulated_adapter.h.
#ifdef _WIN32

#define CINTERFACE
#define COBJMACROS
// clang-format off
#include <windows.h>
#include <d3d10.h>
#include <d3d11_1.h>
#include <dxgi1_2.h>
#include <d3d9.h>
#include <dxva2api.h>
// clang-format on

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <mutex>
#include <string>
#include <utility>

#include "hardware/d3d9ex/entry_points.h"
#include "hardware/decoder_profiles.h"
#include "hardware/dxva_hevc_structures.h"
#include "runtime/fiber_task.h"
#include "simulated_adapter.h"

namespace qvr_test::simulated {
namespace {

namespace dxva = hevc::decoder::hardware::dxva;

// check_decoder_format ties this profile to NV12 and the next one to P010, and render_targets
// gives P010 for main10_profile and NV12 for any other identifier.
const GUID main_profile = {0x5b11d51b, 0x2f4c, 0x4452, {0xbc, 0xc3, 0x09, 0xf2, 0xa1, 0x16, 0x0c, 0xc0}};
const GUID main10_profile = {0x107af0e0, 0xef1a, 0x4d19, {0xab, 0xa8, 0x67, 0xa1, 0x63, 0x07, 0x3d, 0x13}};
// The video processor service, whose identifier the toolchain's libraries lack.
const GUID processor_service_id = {0xfc51a552, 0xd5e7, 0x11d9, {0xaf, 0x55, 0x00, 0x05, 0x4e, 0x43, 0xff, 0x02}};
// Listed first by both profile and decoder_guids, so an adapter with Profiles::none still reports
// one entry. check_decoder_format supports no format for it, so a host that takes the first entry
// without comparing identifiers is caught.
const GUID other_profile = {0x1b81be68, 0xa0c7, 0x11d3, {0xb9, 0x84, 0x00, 0xc0, 0x4f, 0x2e, 0x73, 0xc5}};

// Any slot the backend should never call.
void __stdcall trap() {
    // Ending the process keeps an unexpected call from passing as an ordinary failure code. It
    // also means the trap never returns, so it does not matter that the slots calling it have
    // other parameter lists.
    std::abort();
}

// Treats the table as a flat array of pointers, so Vtbl must be a C interface table that holds
// function pointers and nothing else. It overwrites the whole table and so has to run before a
// real method is put in; as_unknown keeps that order.
template <class Vtbl>
void fill_with_trap(Vtbl& vtbl) {
    void (*slot)() = reinterpret_cast<void (*)()>(&trap);
    auto* slots = reinterpret_cast<void (**)()>(&vtbl);
    for (size_t i = 0; i < sizeof(Vtbl) / sizeof(void*); ++i) {
        slots[i] = slot;
    }
}

// Declared ahead because a Node points to its adapter while Adapter itself is made of Nodes.
struct Adapter;
// Declared ahead because expect_acquired and the blit checks report mismatches, and the first of
// them stands before the World that stores them.
void world_mismatch(const std::string& text);

// Every simulated object: the vtable pointer first, as COM lays it out, then its state. The machine holds one
// reference on each of its fixed objects; objects made on request belong to their callers alone.
struct Node {
    // Must stay the first member, and Node must stay without virtual functions: the address of a
    // Node is what callers hold as an interface pointer, and they fetch the method table from its
    // first word.
    const void* vtbl = nullptr;
    // The first reference belongs to the machine for fixed objects and to the caller for objects
    // made on request. The faces of a texture are the exception and are set to 0 in
    // create_texture.
    LONG references = 1;
    // Chooses the lowest count release accepts: 0 for an object its callers own alone, 1 for one
    // on which the machine keeps its own reference.
    bool made_on_request = false;
    // Set by bind for the objects that belong to an adapter. It stays null for the factory, the
    // Direct3D 9 object, the device manager and the objects made on request, so their methods must
    // not follow it.
    Adapter* adapter = nullptr;
};

struct Texture;

// Another interface of a texture (its DXGI resource, its keyed mutex), counted on its own.
struct Face : Node {
    // The way back from a face to its texture, set in create_texture. It carries no reference:
    // holding a face does not raise the texture's own count.
    Texture* texture = nullptr;
};

// One texture with its pixels in plain memory. Decoder targets, staging copies and video processor
// surfaces all use it; the description decides which calls accept it.
struct Texture : Node {
    D3D11_TEXTURE2D_DESC description{};
    uint32_t pitch = 0;
    uint32_t slice_bytes = 0;
    // Holds all array slices one after another, so slice n starts at n * slice_bytes. Within a
    // slice of a planar format the chroma begins after description.Height luma rows, not after the
    // rows a picture happens to use.
    std::vector<uint8_t> memory;
    bool mapped = false;
    // Textures made with a keyed mutex: the mutex is held (by whichever device) while `acquired`.
    Face resource;
    // Starts without a reference; the first one is given out when the texture is queried for this
    // interface.
    Face keyed_mutex;
    bool acquired = false;
    int maps_still_drawing = 0;  // answers of WAS_STILL_DRAWING the next map gets
    // A texture of its own per surface (shared textures): the surfaces of a decoder are made in order.
    uint32_t surface_index = 0;

    // Derived from the description instead of stored, so the flag the host passed at creation is
    // the single source for the checks that depend on it.
    bool keyed() const { return (description.MiscFlags & D3D11_RESOURCE_MISC_SHARED_KEYEDMUTEX) != 0; }
};

// A keyed texture the caller must hold the mutex of; records a mismatch otherwise.
void expect_acquired(const Texture& texture, const char* use) {
    // Textures without a keyed mutex pass straight through, so copy, blit and decode calls can use
    // this check on whatever source or target they get.
    if (texture.keyed() && !texture.acquired) {
        world_mismatch(std::string(use) + " without the texture's keyed mutex");
    }
}

// Serves as the decoder's output view and as the video processor's input and output views. The
// vtable tells them apart; the state is the same pair of texture and array slice.
struct OutputView : Node {
    Texture* texture = nullptr;
    uint32_t slice = 0;
};

// The buffers an HEVC decoder takes, and how large the simulated driver makes them.
enum buffer_slot { SLOT_PARAMETERS, SLOT_MATRICES, SLOT_SLICE_CONTROL, SLOT_BITSTREAM, SLOT_COUNT };
// In the order of buffer_slot. These are the sizes get_buffer offers, for example 4 << 20 =
// 4194304 bytes of bitstream; the size the host really filled arrives later with the descriptors
// and replaces them.
constexpr UINT slot_capacity[SLOT_COUNT] = {232, 1000, 10 * 4096, 4 << 20};

// Maps a driver buffer type to an index into the buffers arrays. The DXVA2 methods cast their own
// type to this enumeration, which works because both APIs number these four buffers alike. A type
// outside the four gives -1, which callers must reject before indexing.
int slot_of(D3D11_VIDEO_DECODER_BUFFER_TYPE type) {
    switch (type) {
        case D3D11_VIDEO_DECODER_BUFFER_PICTURE_PARAMETERS:
            return SLOT_PARAMETERS;
        case D3D11_VIDEO_DECODER_BUFFER_INVERSE_QUANTIZATION_MATRIX:
            return SLOT_MATRICES;
        case D3D11_VIDEO_DECODER_BUFFER_SLICE_CONTROL:
            return SLOT_SLICE_CONTROL;
        case D3D11_VIDEO_DECODER_BUFFER_BITSTREAM:
            return SLOT_BITSTREAM;
        default:
            return -1;
    }
}

// The Direct3D 11 decoder's state through one picture: begin_frame sets the target and empties the
// buffers, get_buffer fills them to capacity, submit_buffers cuts them to the reported sizes,
// end_frame decodes, and extension reports the status.
struct DecoderObject : Node {
    // A plain pointer without a reference. It stays set after end_frame and is replaced by the
    // next begin_frame.
    OutputView* target = nullptr;
    std::vector<uint8_t> buffers[SLOT_COUNT];
    // True between a submit_buffers call that succeeded and the next end_frame or begin_frame, so
    // a frame that is ended without data decodes nothing.
    bool submitted = false;
    dxva::Status status{};
};

// A Direct3D 9 surface in plain memory, laid out like a texture slice: luma rows first, chroma
// from row `height` on. Each surface stands alone; there are no array slices here.
struct Surface9 : Node {
    uint32_t width = 0;
    uint32_t height = 0;
    D3DFORMAT format = D3DFMT_UNKNOWN;
    uint32_t pitch = 0;
    std::vector<uint8_t> memory;
    bool locked = false;
};

struct Decoder9 : Node {
    // In the order the host passed them to create_decoder9. The position is the surface number
    // that picture parameters must use in CurrPic and in the reference list.
    std::vector<Surface9*> surfaces;
    Surface9* target = nullptr;
    std::vector<uint8_t> buffers[SLOT_COUNT];
};

// The fixed objects of one graphics adapter. Each interface has its own Node and count, although
// in COM several of them belong to one device, so outstanding_references adds them up separately.
struct Adapter {
    AdapterSpec spec;
    Node device9;
    Node decoder_service;
    Node processor_service;
    Node dxgi;
    Node device;
    Node context;
    Node video;
    Node video_context;
    Node dxgi_device;
    Node multithread;
};

// The state behind all simulated objects. It is one global because COM methods get nothing but
// their own object pointer; install puts it back to the start for each test.
struct World {
    Machine machine;
    Node factory;
    Node direct3d9;
    Node device_manager;
    // The adapter whose device was last reset into the device manager. open_handle gives this very
    // pointer out as the device handle, and refuses while it is null.
    Adapter* reset_device = nullptr;
    // Deques, here and below, because adding at the end leaves earlier elements where they are.
    // Hosts hold raw addresses of these nodes, which a growing vector would move.
    std::deque<Surface9> surfaces9;
    std::deque<Decoder9> decoders9;
    std::deque<Node> processors9;
    std::deque<Node> processor_objects;  // enumerators and video processors
    std::deque<OutputView> processor_views;
    std::vector<int> stream_filters;
    int blits = 0;
    // Handles opened and not yet closed; outstanding_references counts each as a reference left
    // behind.
    int open_handles = 0;
    std::deque<Adapter> adapters;
    std::deque<Texture> textures;
    std::deque<OutputView> views;
    std::deque<DecoderObject> decoders;
    int devices_created = 0;
    // Output tasks read surfaces back on other threads than the one that decodes.
    std::atomic<int> calls{0};
    // The multithread lock of every simulated device is one lock, held as a driver would hold it.
    std::recursive_mutex device_lock;
    // A plain number although several threads change it, because enter and leave touch it only
    // while they hold device_lock.
    long lock_depth = 0;
    std::atomic<int> maps_in_tasks{0};
    int maps = 0;
    // The number the next keyed texture gets as its surface_index. create_decoder sets it back to
    // 0, so a decoder has to be made before its shared surfaces for their numbers to start at 0.
    uint32_t next_keyed_surface = 0;  // counted from the last decoder made
    // The next expected slice segment and, below it, the next expected picture. They advance
    // independently: one picture may take several slice segments.
    size_t next_unit = 0;
    size_t next_picture = 0;
    // The picture order count last decoded into each surface. An entry means something only where
    // surface_written is true, and that is why install clears the flags alone.
    int32_t surface_poc[256] = {};
    bool surface_written[256] = {};
    std::vector<std::string> mismatches;
} world;

// A function of its own so that code above the definition of World can report too. Reporting does
// not stop the call; the test looks at the list afterwards.
void world_mismatch(const std::string& text) {
    world.mismatches.push_back(text);
}

// Counts a call that can fail; true when it is the one to fail.
bool fails_now() {
    // The increment and the read are one atomic step, so two threads cannot both get the same
    // number. With fail_call = 3, the third counted call fails and the fourth works again.
    // Counting goes on when fail_call is 0, so calls() can tell how many failure points a run has.
    const int call = ++world.calls;
    return world.machine.fail_call != 0 && call == world.machine.fail_call;
}

// Turns an interface pointer back into the simulated object. The step over Node is needed because
// the pointer given out is the address of the Node base. The type is not checked: T must be what
// the object was created as.
template <class T = Node>
T* node(void* object) {
    return static_cast<T*>(static_cast<Node*>(object));
}

// Interlocked, since interface pointers may be taken and dropped on worker threads as well as on
// the decoding one.
ULONG __stdcall add_ref(void* self) {
    return static_cast<ULONG>(InterlockedIncrement(&node(self)->references));
}

// Reaching 0 frees nothing: the object stays in its deque until the next install, so its count can
// still be read. A request-made object may go from 1 to 0, while a fixed object going from 1 to 0
// would use up the machine's own reference and aborts.
ULONG __stdcall release(void* self) {
    const LONG left = InterlockedDecrement(&node(self)->references);
    if (left < (node(self)->made_on_request ? 0 : 1)) {
        std::abort();  // released more often than referenced
    }
    return static_cast<ULONG>(left);
}

// Takes the reference before the pointer is handed out, as COM wants it: whoever receives the
// result owes one Release.
void* share(Node& target) {
    add_ref(&target);
    return &target;
}

// Answers for the interfaces in `ids` with `target`, and IUnknown always.
HRESULT answer(Node& target, REFIID id, std::initializer_list<const IID*> ids, void** out) {
    // The object queried answers for IUnknown itself and does not need it in the list; callers
    // with nothing else to offer pass an empty list.
    if (IsEqualIID(id, IID_IUnknown)) {
        *out = share(target);
        return S_OK;
    }
    for (const IID* candidate : ids) {
        if (IsEqualIID(id, *candidate)) {
            *out = share(target);
            return S_OK;
        }
    }
    *out = nullptr;
    // The out pointer is cleared before this return, so a caller that ignores the result holds
    // null and not an old pointer.
    return E_NOINTERFACE;
}

// A vtable of traps but for the IUnknown slots.
template <class Vtbl, class Query>
void as_unknown(Vtbl& vtbl, Query query) {
    // The traps go in first; setting a method before this call would lose it. A table that gets
    // nothing more than as_unknown therefore allows reference counting and queries and aborts on
    // the rest.
    fill_with_trap(vtbl);
    vtbl.QueryInterface = query;
    // add_ref and release take a void pointer so that one pair serves all interfaces; the casts
    // adapt them to the self type each table declares.
    vtbl.AddRef = reinterpret_cast<decltype(vtbl.AddRef)>(add_ref);
    vtbl.Release = reinterpret_cast<decltype(vtbl.Release)>(release);
}

// Factory
HRESULT __stdcall factory_query(IDXGIFactory2* self, REFIID id, void** out) {
    return answer(*node(self), id, {&IID_IDXGIFactory, &IID_IDXGIFactory1, &IID_IDXGIFactory2}, out);
}
HRESULT __stdcall enum_adapters(IDXGIFactory2*, UINT n, IDXGIAdapter1** out) {
    *out = nullptr;
    // The end of the list is answered before fails_now, so the closing call of an enumeration does
    // not use up a number in the count of failable calls.
    if (n >= world.adapters.size()) {
        return world.machine.enumeration_fails_at_end ? E_FAIL : DXGI_ERROR_NOT_FOUND;
    }
    if (fails_now()) {
        return E_FAIL;
    }
    *out = static_cast<IDXGIAdapter1*>(share(world.adapters[n].dxgi));
    return S_OK;
}
WINBOOL __stdcall is_current(IDXGIFactory2*) {
    return TRUE;
}

// DXGI adapter
HRESULT __stdcall adapter_query(IDXGIAdapter2* self, REFIID id, void** out) {
    return answer(*node(self), id, {&IID_IDXGIAdapter, &IID_IDXGIAdapter1, &IID_IDXGIAdapter2}, out);
}
HRESULT __stdcall get_desc2(IDXGIAdapter2* self, DXGI_ADAPTER_DESC2* description) {
    // The description is zeroed before a failure can be returned, so a host that overlooks the
    // failure sees vendor 0 and an empty name.
    const AdapterSpec& spec = node(self)->adapter->spec;
    std::memset(description, 0, sizeof *description);
    if (fails_now()) {
        return E_FAIL;
    }
    // Copies at most 127 characters into a field of 128 that was zeroed above, so even a longer
    // name stays terminated.
    wcsncpy(description->Description, spec.name, 127);
    description->VendorId = spec.vendor;
    description->Flags = spec.software ? UINT{DXGI_ADAPTER_FLAG_SOFTWARE} : 0u;
    return S_OK;
}

// Device
HRESULT __stdcall device_query(ID3D11Device1* self, REFIID id, void** out) {
    // The video, DXGI and multithread interfaces are nodes of their own and get their own
    // reference, so a leak shows up on the interface that was really kept. The remaining device
    // interfaces share the device node.
    Adapter& adapter = *node(self)->adapter;
    if (IsEqualIID(id, IID_ID3D11VideoDevice)) {
        *out = share(adapter.video);
        return S_OK;
    }
    if (IsEqualIID(id, IID_IDXGIDevice) || IsEqualIID(id, IID_IDXGIDevice1)) {
        *out = share(adapter.dxgi_device);
        return S_OK;
    }
    if (IsEqualIID(id, IID_ID3D10Multithread)) {
        *out = share(adapter.multithread);
        return S_OK;
    }
    return answer(adapter.device, id, {&IID_ID3D11Device, &IID_ID3D11Device1}, out);
}
// As in Direct3D, the context comes with a reference the caller has to release.
void __stdcall get_immediate_context(ID3D11Device1* self, ID3D11DeviceContext** out) {
    *out = static_cast<ID3D11DeviceContext*>(share(node(self)->adapter->context));
}
D3D_FEATURE_LEVEL __stdcall get_feature_level(ID3D11Device1* self) {
    return static_cast<D3D_FEATURE_LEVEL>(node(self)->adapter->spec.feature_level);
}

// Bytes per luma sample of a row; YUY2 carries its chroma in the same row, two bytes for each pixel.
uint32_t sample_bytes(DXGI_FORMAT format) {
    // For a width of 1920 a row takes 1920 bytes in NV12 and 3840 in P010 or YUY2. A chroma row of
    // the planar formats is just as long: half as many positions, two samples at each.
    return format == DXGI_FORMAT_P010 || format == DXGI_FORMAT_YUY2 ? 2 : 1;
}
// Rows of one slice: the planar formats have their interleaved chroma rows below the luma rows.
uint32_t slice_rows(DXGI_FORMAT format, uint32_t height) {
    // A height of 1080 gives 1080 + 540 = 1620 rows in NV12 or P010 and 1080 in YUY2.
    return format == DXGI_FORMAT_YUY2 ? height : height + height / 2;
}

// Declared ahead because the tables can be filled only after all methods are defined, while the
// methods that create objects already need their addresses.
const ID3D11Texture2DVtbl* texture_vtable();
const IDXGIResource1Vtbl* resource_vtable();
const IDXGIKeyedMutexVtbl* keyed_mutex_vtable();

HRESULT __stdcall create_texture(ID3D11Device1*, const D3D11_TEXTURE2D_DESC* description, const D3D11_SUBRESOURCE_DATA*,
                                 ID3D11Texture2D** out) {
    *out = nullptr;
    // Checked before the texture is added, so a failed creation leaves no object that
    // outstanding_references would count.
    if (fails_now()) {
        return E_OUTOFMEMORY;
    }
    Texture& texture = world.textures.emplace_back();
    texture.vtbl = texture_vtable();
    texture.made_on_request = true;
    texture.description = *description;
    // Rows are padded, as a driver's would be.
    texture.pitch = (description->Width * sample_bytes(description->Format) + 63) / 64 * 64;
    // An NV12 texture of 1000 by 720 gets a pitch of (1000 + 63) / 64 * 64 = 1024 bytes and a
    // slice of 1024 * 1080 = 1105920 bytes. A host that takes the width for the pitch reads
    // shifted rows.
    texture.slice_bytes = texture.pitch * slice_rows(description->Format, description->Height);
    // The first factor is widened so that a large array of slices is multiplied in size_t. The
    // non-zero fill makes bytes nobody wrote differ from plain zeros when a test compares
    // pictures.
    texture.memory.assign(size_t{texture.slice_bytes} * description->ArraySize, 0x5a);
    texture.maps_still_drawing = world.machine.still_drawing;
    // The other textures have no number here; for them decode uses the array slice of the view.
    if (texture.keyed()) {
        texture.surface_index = world.next_keyed_surface++;
    }
    // The faces start with no references because the caller has been given the texture only.
    // texture_query hands them out with share, and as objects made on request they may return to
    // 0.
    for (Face* face : {&texture.resource, &texture.keyed_mutex}) {
        face->vtbl = face == &texture.resource ? static_cast<const void*>(resource_vtable()) : keyed_mutex_vtable();
        face->references = 0;
        face->made_on_request = true;
        face->texture = &texture;
    }
    *out = reinterpret_cast<ID3D11Texture2D*>(static_cast<Node*>(&texture));
    return S_OK;
}

// Shared textures: the handle names the texture, and opening it gives another reference to the same object.
HRESULT __stdcall open_shared(ID3D11Device1*, HANDLE handle, REFIID id, void** out) {
    *out = nullptr;
    if (fails_now()) {
        return E_FAIL;
    }
    // The handle is the texture's own address, as given out by shared_handle. The opening device
    // plays no part, so two devices work on one object and see the same pixels and the same mutex
    // state.
    auto* texture = static_cast<Texture*>(handle);
    if (!IsEqualIID(id, IID_ID3D11Texture2D) || !texture->keyed()) {
        world.mismatches.push_back("OpenSharedResource of a texture that is not shared");
        return E_INVALIDARG;
    }
    *out = share(*texture);
    return S_OK;
}

HRESULT __stdcall resource_query(IDXGIResource1* self, REFIID id, void** out) {
    return answer(*node(self), id, {&IID_IDXGIResource, &IID_IDXGIResource1}, out);
}
// Like the legacy shared handles of DXGI, this one carries no reference and needs no closing.
HRESULT __stdcall shared_handle(IDXGIResource1* self, HANDLE* out) {
    *out = nullptr;
    if (fails_now()) {
        return E_FAIL;
    }
    *out = node<Face>(self)->texture;
    return S_OK;
}
HRESULT __stdcall keyed_mutex_query(IDXGIKeyedMutex* self, REFIID id, void** out) {
    return answer(*node(self), id, {&IID_IDXGIKeyedMutex}, out);
}
HRESULT __stdcall acquire_sync(IDXGIKeyedMutex* self, UINT64 key, DWORD) {
    Texture& texture = *node<Face>(self)->texture;
    // A failed acquire returns before the state changes, so the caller must not release the mutex
    // afterwards.
    if (fails_now()) {
        return E_FAIL;
    }
    // Only key 0 is in use; another key is reported under the same message. The call goes on to
    // succeed, so the host continues and the test finds the mismatch in the list. There is no
    // waiting: the timeout argument is ignored.
    if (key != 0 || texture.acquired) {
        world.mismatches.push_back("AcquireSync of a keyed mutex already held");
    }
    texture.acquired = true;
    return S_OK;
}
HRESULT __stdcall release_sync(IDXGIKeyedMutex* self, UINT64 key) {
    Texture& texture = *node<Face>(self)->texture;
    if (key != 0 || !texture.acquired) {
        world.mismatches.push_back("ReleaseSync of a keyed mutex not held");
    }
    // Cleared before the failure is decided, so a release that reports E_FAIL still leaves the
    // mutex free and does not count as held in outstanding_references.
    texture.acquired = false;
    return fails_now() ? E_FAIL : S_OK;
}

// Texture
HRESULT __stdcall texture_query(ID3D11Texture2D* self, REFIID id, void** out) {
    Texture& texture = *node<Texture>(self);
    // Without a keyed mutex these two queries fall through to answer and end in E_NOINTERFACE.
    if (texture.keyed() && (IsEqualIID(id, IID_IDXGIResource) || IsEqualIID(id, IID_IDXGIResource1))) {
        *out = share(texture.resource);
        return S_OK;
    }
    if (texture.keyed() && IsEqualIID(id, IID_IDXGIKeyedMutex)) {
        *out = share(texture.keyed_mutex);
        return S_OK;
    }
    return answer(texture, id, {&IID_ID3D11Texture2D, &IID_ID3D11Resource}, out);
}
void __stdcall texture_desc(ID3D11Texture2D* self, D3D11_TEXTURE2D_DESC* description) {
    *description = node<Texture>(self)->description;
}

// Immediate context
HRESULT __stdcall context_query(ID3D11DeviceContext1* self, REFIID id, void** out) {
    Adapter& adapter = *node(self)->adapter;
    if (IsEqualIID(id, IID_ID3D11VideoContext)) {
        *out = share(adapter.video_context);
        return S_OK;
    }
    return answer(adapter.context, id, {&IID_ID3D11DeviceContext, &IID_ID3D11DeviceContext1}, out);
}
void __stdcall context_get_device(ID3D11DeviceContext1* self, ID3D11Device** out) {
    *out = static_cast<ID3D11Device*>(share(node(self)->adapter->device));
}
void __stdcall copy_region(ID3D11DeviceContext1*, ID3D11Resource* target, UINT target_slice, UINT x, UINT y, UINT z,
                           ID3D11Resource* source, UINT source_slice, const D3D11_BOX* box) {
    Texture& to = *node<Texture>(target);
    const Texture& from = *node<Texture>(source);
    // The simulation accepts one use: a box from any source slice to the top left corner of slice
    // 0. The box must start at even coordinates because a 4:2:0 chroma sample covers two by two
    // luma samples. The method returns nothing, so a violation can be told through the mismatch
    // list alone.
    if (target_slice != 0 || x != 0 || y != 0 || z != 0 || box == nullptr || box->left > box->right ||
        box->top > box->bottom || box->left % 2 != 0 || box->top % 2 != 0 || box->right > from.description.Width ||
        box->bottom > from.description.Height || box->right - box->left > to.description.Width ||
        box->bottom - box->top > to.description.Height || source_slice >= from.description.ArraySize ||
        from.description.Format != to.description.Format) {
        world.mismatches.push_back("CopySubresourceRegion outside the textures");
        return;
    }
    expect_acquired(from, "CopySubresourceRegion");
    // Both planes of the box: luma rows, then the interleaved chroma rows below them.
    const uint32_t bytes = sample_bytes(from.description.Format);
    // Good for both planes. A box from 8 to 1928 in NV12 copies 1920 bytes per luma row, and also
    // 960 chroma pairs of two bytes per chroma row.
    const uint32_t row_bytes = (box->right - box->left) * bytes;
    const uint32_t rows = box->bottom - box->top;
    // Covers the slice and the left edge but not the top edge, since that is box->top rows in the
    // luma plane and half as many in the chroma plane.
    const uint8_t* base = from.memory.data() + size_t{source_slice} * from.slice_bytes + size_t{box->left} * bytes;
    for (uint32_t row = 0; row < rows; ++row) {
        std::memcpy(to.memory.data() + size_t{row} * to.pitch, base + size_t{box->top + row} * from.pitch, row_bytes);
    }
    // The chroma goes below the target's full height, not below the rows just copied, so a target
    // taller than the box keeps its plane layout. With a box top of 8 the source chroma starts 4
    // rows into its plane.
    for (uint32_t row = 0; row < rows / 2; ++row) {
        std::memcpy(to.memory.data() + size_t{to.pitch} * (to.description.Height + row),
                    base + size_t{from.pitch} * (from.description.Height + box->top / 2 + row), row_bytes);
    }
}
void __stdcall copy_resource(ID3D11DeviceContext1*, ID3D11Resource* target, ID3D11Resource* source) {
    Texture& to = *node<Texture>(target);
    const Texture& from = *node<Texture>(source);
    // Equal size, format and slice count also mean equal pitch and memory size, because
    // create_texture computes them from those values. The single copy below relies on that.
    if (to.description.Width != from.description.Width || to.description.Height != from.description.Height ||
        to.description.Format != from.description.Format || to.description.ArraySize != from.description.ArraySize) {
        world.mismatches.push_back("CopyResource between textures of different sizes");
        return;
    }
    expect_acquired(from, "CopyResource");
    std::copy(from.memory.begin(), from.memory.end(), to.memory.begin());
}
HRESULT __stdcall map(ID3D11DeviceContext1*, ID3D11Resource* resource, UINT slice, D3D11_MAP, UINT flags,
                      D3D11_MAPPED_SUBRESOURCE* mapped) {
    Texture& texture = *node<Texture>(resource);
    std::memset(mapped, 0, sizeof *mapped);
    // Counted ahead of all the exits, so polling for a busy texture is visible in maps().
    ++world.maps;
    // Answered before fails_now, so polls do not shift the numbers of failable calls. With
    // still_drawing = 2, two maps with the no-wait flag are turned away, the third goes through,
    // and the counter is set to 2 again for the next round. A map without the flag is not held up.
    if ((flags & D3D11_MAP_FLAG_DO_NOT_WAIT) != 0 && texture.maps_still_drawing > 0) {
        --texture.maps_still_drawing;
        return DXGI_ERROR_WAS_STILL_DRAWING;
    }
    texture.maps_still_drawing = world.machine.still_drawing;
    if (fails_now()) {
        return E_FAIL;
    }
    // Slice 0 of an unmapped staging texture is the one thing that can be mapped. Mapping twice
    // without an Unmap between is reported as a mismatch.
    if (slice != 0 || texture.mapped || texture.description.Usage != D3D11_USAGE_STAGING) {
        world.mismatches.push_back("Map of a texture that cannot be mapped");
        return E_INVALIDARG;
    }
    texture.mapped = true;
    // There is a current fiber task only when the call comes from inside one, which tells
    // read-backs on the workers from those on the decoding thread.
    if (quorvane::thread::FiberTask::current() != nullptr) {
        ++world.maps_in_tasks;
    }
    // The memory itself is handed out, not a copy. The chroma plane starts at RowPitch * Height
    // from here.
    mapped->pData = texture.memory.data();
    mapped->RowPitch = texture.pitch;
    mapped->DepthPitch = texture.slice_bytes;
    return S_OK;
}
void __stdcall unmap(ID3D11DeviceContext1*, ID3D11Resource* resource, UINT) {
    Texture& texture = *node<Texture>(resource);
    if (!texture.mapped) {
        world.mismatches.push_back("Unmap of a texture that is not mapped");
    }
    texture.mapped = false;
}

// The Direct3D 11 video processor: one enumerator and processors with blend and bob deinterlacing; a blit scales
// the input view's slice to the output texture by repeating lines, in NV12 or P010 only.
const void* processor_object_vtable(int kind);  // 0 enumerator, 1 processor, 2 input view, 3 output view

HRESULT __stdcall check_format_support(ID3D11Device1*, DXGI_FORMAT, UINT* support) {
    *support = D3D11_FORMAT_SUPPORT_TEXTURE2D | D3D11_FORMAT_SUPPORT_RENDER_TARGET |
               (world.machine.d3d11_video_processor ? D3D11_FORMAT_SUPPORT_VIDEO_PROCESSOR_OUTPUT : 0);
    // The support flags are written before the failure is decided. Several methods below do the
    // same, so a host must go by the result and not by what the out parameter holds.
    return fails_now() ? E_FAIL : S_OK;
}
template <class Out>
HRESULT make_processor_object(int kind, Out** out) {
    *out = nullptr;
    if (fails_now()) {
        return E_FAIL;
    }
    // A bare Node is enough, since enumerators and processors have no state of their own; what
    // they offer is read from the machine's settings when asked. `kind` picks the method table.
    Node& object = world.processor_objects.emplace_back();
    object.vtbl = processor_object_vtable(kind);
    object.made_on_request = true;
    *out = reinterpret_cast<Out*>(&object);
    return S_OK;
}
HRESULT __stdcall create_enumerator(ID3D11VideoDevice*, const D3D11_VIDEO_PROCESSOR_CONTENT_DESC* content,
                                    ID3D11VideoProcessorEnumerator** out) {
    // Reported but not refused: the enumerator is still made, so the rest of the host's path runs
    // too.
    if (content->InputFrameFormat != D3D11_VIDEO_FRAME_FORMAT_INTERLACED_TOP_FIELD_FIRST) {
        world.mismatches.push_back("video processor content is not top field first");
    }
    return make_processor_object(0, out);
}
HRESULT __stdcall create_processor(ID3D11VideoDevice*, ID3D11VideoProcessorEnumerator*, UINT,
                                   ID3D11VideoProcessor** out) {
    return make_processor_object(1, out);
}
template <class Description, class Out>
HRESULT make_processor_view(int kind, ID3D11Resource* resource, const Description* description, UINT slice, Out** out) {
    *out = nullptr;
    if (fails_now()) {
        return E_FAIL;
    }
    const Texture& texture = *node<Texture>(resource);
    // Input and output view descriptions are different types that share the ViewDimension field,
    // and in both enumerations 1 is the plain 2D texture view.
    if (description->ViewDimension != 1 || slice >= texture.description.ArraySize) {
        world.mismatches.push_back("video processor view outside its texture");
        return E_INVALIDARG;
    }
    // Unlike create_view, no reference is taken on the texture, which is why these views keep the
    // common release in their tables.
    OutputView& view = world.processor_views.emplace_back();
    view.vtbl = processor_object_vtable(kind);
    view.made_on_request = true;
    view.texture = node<Texture>(resource);
    view.slice = slice;
    *out = reinterpret_cast<Out*>(static_cast<Node*>(&view));
    return S_OK;
}
HRESULT __stdcall create_input_view(ID3D11VideoDevice*, ID3D11Resource* resource, ID3D11VideoProcessorEnumerator*,
                                    const D3D11_VIDEO_PROCESSOR_INPUT_VIEW_DESC* description,
                                    ID3D11VideoProcessorInputView** out) {
    // A FourCC of 0 leaves the format to the texture and always passes. For a texture in some
    // other format the expected value is 0, so any explicit FourCC is then a mismatch.
    const DXGI_FORMAT format = node<Texture>(resource)->description.Format;
    const UINT fourcc = format == DXGI_FORMAT_NV12   ? MAKEFOURCC('N', 'V', '1', '2')
                        : format == DXGI_FORMAT_P010 ? MAKEFOURCC('P', '0', '1', '0')
                        : format == DXGI_FORMAT_YUY2 ? MAKEFOURCC('Y', 'U', 'Y', '2')
                                                     : 0;
    if (description->FourCC != 0 && description->FourCC != fourcc) {
        world.mismatches.push_back("video processor input view with another FourCC than its texture's");
    }
    return make_processor_view(2, resource, description, description->Texture2D.ArraySlice, out);
}
HRESULT __stdcall create_output_view(ID3D11VideoDevice*, ID3D11Resource* resource, ID3D11VideoProcessorEnumerator*,
                                     const D3D11_VIDEO_PROCESSOR_OUTPUT_VIEW_DESC* description,
                                     ID3D11VideoProcessorOutputView** out) {
    // Compared as a whole, not as a bit: a texture that is a render target and something else
    // besides is reported as well.
    if (node<Texture>(resource)->description.BindFlags != D3D11_BIND_RENDER_TARGET) {
        world.mismatches.push_back("video processor output view on a texture that is no render target");
    }
    return make_processor_view(3, resource, description, 0, out);
}
template <class Interface>
HRESULT __stdcall processor_object_query(Interface* self, REFIID id, void** out) {
    return answer(*node(self), id, {}, out);
}
HRESULT __stdcall check_processor_format(ID3D11VideoProcessorEnumerator*, DXGI_FORMAT format, UINT* flags) {
    // Normally NV12 and P010 are both input and output. With yuy2_only they are input alone and
    // YUY2 becomes both, which forces a host to go through an intermediate YUY2 texture.
    const bool yuy2_only = world.machine.d3d11_yuy2_output_only;
    *flags = 0;
    if (format == DXGI_FORMAT_NV12 || format == DXGI_FORMAT_P010) {
        *flags =
            D3D11_VIDEO_PROCESSOR_FORMAT_SUPPORT_INPUT | (yuy2_only ? 0 : D3D11_VIDEO_PROCESSOR_FORMAT_SUPPORT_OUTPUT);
    } else if (format == DXGI_FORMAT_YUY2 && yuy2_only) {
        *flags = D3D11_VIDEO_PROCESSOR_FORMAT_SUPPORT_INPUT | D3D11_VIDEO_PROCESSOR_FORMAT_SUPPORT_OUTPUT;
    }
    return fails_now() ? E_FAIL : S_OK;
}
HRESULT __stdcall enumerator_caps(ID3D11VideoProcessorEnumerator*, D3D11_VIDEO_PROCESSOR_CAPS* caps) {
    std::memset(caps, 0, sizeof *caps);
    // Two entries, so the host has to look through them: rate_conversion_caps gives blend at index
    // 0 and bob at index 1.
    caps->RateConversionCapsCount = 2;
    caps->FilterCaps = world.machine.d3d11_filter_caps;
    return fails_now() ? E_FAIL : S_OK;
}
// The default depends on the filter, 10 + filter, so filter 3 has the default 13. A host that sets
// one filter to another's default is then noticed by set_stream_filter.
HRESULT __stdcall filter_range(ID3D11VideoProcessorEnumerator*, D3D11_VIDEO_PROCESSOR_FILTER filter,
                               D3D11_VIDEO_PROCESSOR_FILTER_RANGE* range) {
    *range = {0, 100, 10 + filter, 1.0f};
    return fails_now() ? E_FAIL : S_OK;
}
void __stdcall set_stream_filter(ID3D11VideoContext*, ID3D11VideoProcessor*, UINT stream,
                                 D3D11_VIDEO_PROCESSOR_FILTER filter, WINBOOL enable, int level) {
    if (stream != 0 || enable != TRUE || level != 10 + filter) {
        world.mismatches.push_back("stream filter set otherwise than to its default");
    }
    // Recorded even when the level was wrong, so the list shows all calls in their order.
    world.stream_filters.push_back(filter);
}
HRESULT __stdcall rate_conversion_caps(ID3D11VideoProcessorEnumerator*, UINT index,
                                       D3D11_VIDEO_PROCESSOR_RATE_CONVERSION_CAPS* caps) {
    std::memset(caps, 0, sizeof *caps);
    // Without deinterlacing both entries exist but stay zero, so the host finds two rate
    // conversions of which neither is usable.
    if (world.machine.d3d11_deinterlaces) {
        caps->ProcessorCaps = index == 0 ? D3D11_VIDEO_PROCESSOR_PROCESSOR_CAPS_DEINTERLACE_BLEND
                                         : D3D11_VIDEO_PROCESSOR_PROCESSOR_CAPS_DEINTERLACE_BOB;
    }
    return fails_now() ? E_FAIL : S_OK;
}
// These two settings do not change what a blit writes, so they are accepted without effect. They
// need a method all the same, since an empty slot would be a trap.
void __stdcall set_auto_processing(ID3D11VideoContext*, ID3D11VideoProcessor*, UINT, WINBOOL) {}
void __stdcall set_output_colour_space(ID3D11VideoContext*, ID3D11VideoProcessor*,
                                       const D3D11_VIDEO_PROCESSOR_COLOR_SPACE*) {}
// Scales the source slice to the target's height by repeating rows. YUY2 rows carry the chroma of the 4:2:0 row
// pair they stand in, and a 4:2:0 chroma row is taken from the first YUY2 row of its pair, so a field through a
// YUY2 target ends up as it would have been scaled directly.
void blit_rows(const Texture& from, uint32_t slice, Texture& to) {
    const uint8_t* base = from.memory.data() + size_t{slice} * from.slice_bytes;
    const uint32_t rows = to.description.Height;
    const uint32_t source_rows = from.description.Height;
    const uint32_t width = to.description.Width;
    const bool from_yuy2 = from.description.Format == DXGI_FORMAT_YUY2;
    const bool to_yuy2 = to.description.Format == DXGI_FORMAT_YUY2;
    // Same format on both sides: whole rows are copied, plane by plane. Going from 540 rows to
    // 1080, target rows 4 and 5 both take source row 2, since 4 * 540 / 1080 and 5 * 540 / 1080
    // both give 2.
    if (!from_yuy2 && !to_yuy2) {
        const size_t row_bytes = size_t{width} * sample_bytes(to.description.Format);
        for (uint32_t y = 0; y < rows; ++y) {
            std::memcpy(to.memory.data() + size_t{y} * to.pitch, base + size_t{y * source_rows / rows} * from.pitch,
                        row_bytes);
        }
        // The chroma uses the same ratio as the luma because both planes have half the rows on
        // both sides: with 540 source and 1080 target rows, chroma row 5 comes from chroma row 2.
        for (uint32_t y = 0; y < rows / 2; ++y) {
            std::memcpy(to.memory.data() + size_t{to.pitch} * (rows + y),
                        base + size_t{from.pitch} * (source_rows + y * source_rows / rows), row_bytes);
        }
        return;
    }
    // One side is YUY2 here and the other must be NV12, because samples are moved as single bytes.
    // processor_blt checks this before it calls.
    for (uint32_t y = 0; y < rows; ++y) {
        const uint32_t source_y = y * source_rows / rows;
        uint8_t* line = to.memory.data() + size_t{y} * to.pitch;
        const uint8_t* from_line = base + size_t{source_y} * from.pitch;
        if (to_yuy2) {
            // Source rows 6 and 7 both use chroma row 3, so the two YUY2 rows of a pair carry the
            // same chroma.
            const uint8_t* chroma = base + size_t{from.pitch} * (source_rows + source_y / 2);
            for (uint32_t x = 0; x < width; ++x) {
                line[2 * x] = from_line[x];
                line[2 * x + 1] = chroma[x];  // U for even x, V for odd x, as NV12 interleaves them
            }
            continue;
        }
        for (uint32_t x = 0; x < width; ++x) {
            line[x] = from_line[2 * x];
        }
        // The loop runs over luma rows; its first half also fills the chroma rows, one for each
        // pass.
        if (y < rows / 2) {
            // Chroma row y belongs to luma rows 2y and 2y + 1 of the target, and the first of them
            // picks the source row: at equal heights chroma row 3 comes from YUY2 row 6.
            const uint8_t* pair = base + size_t{(2 * y) * source_rows / rows} * from.pitch;
            uint8_t* chroma = to.memory.data() + size_t{to.pitch} * (rows + y);
            for (uint32_t x = 0; x < width; ++x) {
                chroma[x] = pair[2 * x + 1];
            }
        }
    }
}
HRESULT __stdcall processor_blt(ID3D11VideoContext*, ID3D11VideoProcessor* processor,
                                ID3D11VideoProcessorOutputView* output, UINT frame, UINT count,
                                const D3D11_VIDEO_PROCESSOR_STREAM* streams) {
    if (processor == nullptr) {
        world.mismatches.push_back("VideoProcessorBlt without a video processor");
        return E_INVALIDARG;
    }
    // One enabled stream with a surface and output frame 0 is the single form the simulation
    // takes. These checks stand before fails_now, so a malformed call is reported and not counted.
    if (frame != 0 || count != 1 || streams[0].Enable != TRUE || streams[0].pInputSurface == nullptr) {
        world.mismatches.push_back("VideoProcessorBlt of other than one stream");
        return E_INVALIDARG;
    }
    if (fails_now()) {
        return E_FAIL;
    }
    const OutputView& input = *node<OutputView>(streams[0].pInputSurface);
    Texture& to = *node<OutputView>(output)->texture;
    const Texture& from = *input.texture;
    const DXGI_FORMAT from_format = from.description.Format;
    const DXGI_FORMAT to_format = to.description.Format;
    // A processor that renders only YUY2 takes the decoder's formats as input alone; the intermediate goes back
    // into the decoder's format only from YUY2.
    const bool yuy2_only = world.machine.d3d11_yuy2_output_only;
    // With yuy2_only exactly one side must be YUY2 and the other NV12: NV12 to YUY2 and YUY2 to
    // NV12 pass, while YUY2 to YUY2 or P010 to YUY2 does not. Otherwise both sides must have the
    // same format.
    const bool formats_fit = yuy2_only ? (to_format == DXGI_FORMAT_YUY2) != (from_format == DXGI_FORMAT_YUY2) &&
                                             (from_format == DXGI_FORMAT_NV12 || to_format == DXGI_FORMAT_NV12)
                                       : from_format == to_format;
    // blit_rows stretches rows vertically and copies them at the target's width, so a different
    // source width cannot be handled.
    if (!formats_fit || from.description.Width != to.description.Width) {
        world.mismatches.push_back("VideoProcessorBlt between textures of other formats or widths");
        return E_INVALIDARG;
    }
    expect_acquired(from, "VideoProcessorBlt");
    blit_rows(from, input.slice, to);
    // Reached by successful blits alone, so a test can compare the number with the fields or
    // frames it expects.
    ++world.blits;
    return S_OK;
}

// Multithread lock
HRESULT __stdcall multithread_query(ID3D10Multithread* self, REFIID id, void** out) {
    return answer(*node(self), id, {&IID_ID3D10Multithread}, out);
}
void __stdcall enter(ID3D10Multithread*) {
    // The mutex comes before the counter, and leave goes the opposite way round. Swapping either
    // pair would change lock_depth without holding the lock. The mutex is recursive, so one thread
    // may enter again while it is inside.
    world.device_lock.lock();
    ++world.lock_depth;
}
void __stdcall leave(ID3D10Multithread*) {
    --world.lock_depth;
    world.device_lock.unlock();
}
// The result is the previous setting of the protection, here always off.
WINBOOL __stdcall set_protected(ID3D10Multithread*, WINBOOL) {
    return FALSE;
}

// Video device
HRESULT __stdcall video_query(ID3D11VideoDevice* self, REFIID id, void** out) {
    return answer(*node(self), id, {&IID_ID3D11VideoDevice}, out);
}
UINT __stdcall profile_count(ID3D11VideoDevice* self) {
    // The numbers are lengths from the front of the list in profile: 1 stops after other_profile,
    // 2 after main_profile, 3 takes in main10_profile. A change to that list must be matched here.
    switch (node(self)->adapter->spec.profiles) {
        case Profiles::none:
            return 1;
        case Profiles::main:
            return 2;
        default:
            return 3;
    }
}
HRESULT __stdcall profile(ID3D11VideoDevice* self, UINT index, GUID* out) {
    const GUID listed[] = {other_profile, main_profile, main10_profile};
    // The range is tested first, so asking past the end is refused without being counted as a
    // failable call.
    if (index >= profile_count(self) || fails_now()) {
        return E_INVALIDARG;
    }
    *out = listed[index];
    return S_OK;
}
HRESULT __stdcall check_decoder_format(ID3D11VideoDevice*, const GUID* profile_id, DXGI_FORMAT format,
                                       WINBOOL* supported) {
    *supported = (IsEqualGUID(*profile_id, main_profile) && format == DXGI_FORMAT_NV12) ||
                 (IsEqualGUID(*profile_id, main10_profile) && format == DXGI_FORMAT_P010);
    return fails_now() ? E_FAIL : S_OK;
}
HRESULT __stdcall config_count(ID3D11VideoDevice*, const D3D11_VIDEO_DECODER_DESC*, UINT* count) {
    *count = 2;
    return fails_now() ? E_FAIL : S_OK;
}
HRESULT __stdcall config(ID3D11VideoDevice*, const D3D11_VIDEO_DECODER_DESC*, UINT index,
                         D3D11_VIDEO_DECODER_CONFIG* out) {
    std::memset(out, 0, sizeof *out);
    out->ConfigBitstreamRaw = 1;
    // The index in the low bits makes the two configurations differ, 0 and 1; bit 14 is added to
    // both when the machine has shared textures.
    out->ConfigDecoderSpecific = static_cast<USHORT>(index | (world.machine.shared_textures ? 1u << 14 : 0u));
    return fails_now() ? E_FAIL : S_OK;
}

const ID3D11VideoDecoderVtbl* decoder_vtable();
const ID3D11VideoDecoderOutputViewVtbl* view_vtable();

HRESULT __stdcall create_decoder(ID3D11VideoDevice*, const D3D11_VIDEO_DECODER_DESC*, const D3D11_VIDEO_DECODER_CONFIG*,
                                 ID3D11VideoDecoder** out) {
    *out = nullptr;
    if (fails_now()) {
        return E_FAIL;
    }
    DecoderObject& decoder = world.decoders.emplace_back();
    // The surfaces of the new decoder are numbered from 0 again; decode takes these numbers for
    // keyed textures.
    world.next_keyed_surface = 0;
    decoder.vtbl = decoder_vtable();
    decoder.made_on_request = true;
    *out = reinterpret_cast<ID3D11VideoDecoder*>(static_cast<Node*>(&decoder));
    return S_OK;
}
HRESULT __stdcall create_view(ID3D11VideoDevice*, ID3D11Resource* resource,
                              const D3D11_VIDEO_DECODER_OUTPUT_VIEW_DESC* description,
                              ID3D11VideoDecoderOutputView** out) {
    *out = nullptr;
    if (fails_now()) {
        return E_FAIL;
    }
    Texture& texture = *node<Texture>(resource);
    // A wrong view kind, a slice beyond the array or a texture not created for decoding is refused
    // with an error code and no mismatch, so the host's own error handling decides what follows.
    if (description->ViewDimension != D3D11_VDOV_DIMENSION_TEXTURE2D ||
        description->Texture2D.ArraySlice >= texture.description.ArraySize ||
        (texture.description.BindFlags & D3D11_BIND_DECODER) == 0) {
        return E_INVALIDARG;
    }
    OutputView& view = world.views.emplace_back();
    view.vtbl = view_vtable();
    view.made_on_request = true;
    view.texture = &texture;
    view.slice = description->Texture2D.ArraySlice;
    add_ref(&texture);  // a view keeps its texture
    *out = reinterpret_cast<ID3D11VideoDecoderOutputView*>(static_cast<Node*>(&view));
    return S_OK;
}

HRESULT __stdcall decoder_query(ID3D11VideoDecoder* self, REFIID id, void** out) {
    return answer(*node(self), id, {&IID_ID3D11VideoDecoder}, out);
}
HRESULT __stdcall view_query(ID3D11VideoDecoderOutputView* self, REFIID id, void** out) {
    return answer(*node(self), id, {&IID_ID3D11VideoDecoderOutputView}, out);
}
// Gives back the texture reference taken in create_view, once, when the last reference on the view
// goes. It is installed for decoder output views alone.
ULONG __stdcall view_release(ID3D11VideoDecoderOutputView* self) {
    OutputView& view = *node<OutputView>(self);
    const ULONG left = release(self);
    if (left == 0) {
        release(view.texture);
    }
    return left;
}

// The accelerator
std::vector<uint8_t> without_trailing_zeros(const uint8_t* data, size_t size) {
    // Zero bytes at the end of a slice segment can be padding, which the slice control entry may
    // count in. Both sides are stripped before they are compared, so the amount of padding makes
    // no difference. Input of zeros alone gives an empty vector.
    while (size > 0 && data[size - 1] == 0) {
        --size;
    }
    return {data, data + size};
}

// Walks the slice control entries in order and compares each with the next slice segment of the
// stream. The position is kept in world.next_unit from one picture to the next, so missing,
// repeated or swapped slices show up.
void check_slices(const std::vector<uint8_t> (&buffers)[SLOT_COUNT]) {
    const std::vector<uint8_t>& control = buffers[SLOT_SLICE_CONTROL];
    const std::vector<uint8_t>& stream = buffers[SLOT_BITSTREAM];
    for (size_t at = 0; at + sizeof(dxva::SliceShort) <= control.size(); at += sizeof(dxva::SliceShort)) {
        dxva::SliceShort entry;
        std::memcpy(&entry, control.data() + at, sizeof entry);
        // The sum is made in 64 bits: a location near the top of the 32-bit range would otherwise
        // wrap round and pass. Three bytes is the least an entry can have, as the start code is
        // read below. The walk ends at the first bad entry.
        if (uint64_t{entry.BSNALunitDataLocation} + entry.SliceBytesInBuffer > stream.size() ||
            entry.SliceBytesInBuffer < 3 || world.next_unit >= world.machine.slice_units.size()) {
            world.mismatches.push_back("slice control entry outside the bitstream");
            return;
        }
        const uint8_t* slice = stream.data() + entry.BSNALunitDataLocation;
        // Advances before the comparison, so one slice that differs does not put the following
        // ones out of step. The message subtracts 1 to name the slice just compared.
        const std::vector<uint8_t>& expected = world.machine.slice_units[world.next_unit++];
        // The stream's units are stored without start codes, so 0, 0, 1 is checked by itself and
        // the comparison begins after it.
        if (slice[0] != 0 || slice[1] != 0 || slice[2] != 1 ||
            without_trailing_zeros(slice + 3, entry.SliceBytesInBuffer - 3) !=
                without_trailing_zeros(expected.data(), expected.size())) {
            world.mismatches.push_back("slice segment " + std::to_string(world.next_unit - 1) + " differs");
        }
    }
}

// One sample as the surface holds it: P010 keeps 10-bit values in the upper bits of each 16-bit word.
void put_sample(uint8_t* to, const uint8_t* from, uint32_t bytes) {
    // 8-bit samples are stored as they are. A 10-bit value of 512 becomes 512 << 6 = 32768, and
    // the largest, 1023, becomes 65472. Copying through a local avoids 16-bit access at addresses
    // that may be odd.
    if (bytes == 1) {
        *to = *from;
        return;
    }
    uint16_t value;
    std::memcpy(&value, from, 2);
    value = static_cast<uint16_t>(value << 6);
    std::memcpy(to, &value, 2);
}

// Memory of one decoder surface: luma rows, then interleaved chroma rows from row `height` on.
struct SurfaceMemory {
    // The common form in which decode and execute9 pass their targets to accelerate, so a single
    // oracle serves both APIs.
    uint8_t* base;
    uint32_t pitch;
    // The allocated rows of the surface, which fix where the chroma begins; a picture may have
    // fewer rows.
    uint32_t height;
};

// Writes the conformance window only, at its place within the surface. What lies outside keeps its
// old bytes, so a host that reads from the wrong corner gets a picture that differs.
void write_picture(const SurfaceMemory& texture, const Picture& picture) {
    uint8_t* base = texture.base;
    const uint32_t bytes = picture.sample_bytes;
    for (uint32_t row = 0; row < picture.height; ++row) {
        uint8_t* line = base + size_t{texture.pitch} * (picture.crop_top + row) + size_t{picture.crop_left} * bytes;
        for (uint32_t x = 0; x < picture.width; ++x) {
            put_sample(line + size_t{x} * bytes, picture.planes[0].data() + (size_t{row} * picture.width + x) * bytes,
                       bytes);
        }
    }
    // The chroma offset is half the crop in rows but the full crop_left in samples: a left crop of
    // 8 skips 4 chroma positions, and each holds a Cb and a Cr sample. Plane 1 goes to the even
    // places and plane 2 to the odd ones.
    const uint32_t chroma_width = picture.width / 2;
    uint8_t* chroma = base + size_t{texture.pitch} * texture.height;
    for (uint32_t row = 0; row < picture.height / 2; ++row) {
        uint8_t* line =
            chroma + size_t{texture.pitch} * (picture.crop_top / 2 + row) + size_t{picture.crop_left} * bytes;
        for (uint32_t x = 0; x < chroma_width; ++x) {
            for (int plane = 1; plane <= 2; ++plane) {
                put_sample(line + (size_t{x} * 2 + plane - 1) * bytes,
                           picture.planes[plane].data() + (size_t{row} * chroma_width + x) * bytes, bytes);
            }
        }
    }
}

// The accelerator's work for one submitted picture: checks and writes the target surface; the status to report.
dxva::Status accelerate(const std::vector<uint8_t> (&buffers)[SLOT_COUNT], const SurfaceMemory& target,
                        uint32_t surface) {
    // Starts as all zeros and is returned that way when the parameters are missing or the stream
    // has run out; such a status does not carry the picture's feedback number.
    dxva::Status status{};
    const std::vector<uint8_t>& raw = buffers[SLOT_PARAMETERS];
    dxva::PicParams parameters;
    // The size is the one the host reported with its descriptors, and it must match the structure
    // exactly. It is 0 when the buffer was not requested for this frame, which ends up here as
    // well.
    if (raw.size() != sizeof parameters) {
        world.mismatches.push_back("no picture parameters");
        return status;
    }
    std::memcpy(&parameters, raw.data(), sizeof parameters);
    // The low seven bits are the surface number; the top bit is a flag and is masked out.
    if ((parameters.CurrPic.bPicEntry & 0x7f) != surface) {
        world.mismatches.push_back("CurrPic names another surface than the target");
    }
    for (int i = 0; i < 15; ++i) {
        const uint8_t entry = parameters.RefPicList[i].bPicEntry;
        // 0xff marks an unused place in the list, and used entries may follow it, so the loop goes
        // on.
        if (entry == 0xff) {
            continue;
        }
        const uint32_t reference = entry & 0x7f;
        // Catches a reference that was never decoded as well as one whose surface has since been
        // reused for another picture. It has to run before the target's own entry is updated
        // below, or a surface taken over too early would look right.
        if (!world.surface_written[reference] || world.surface_poc[reference] != parameters.PicOrderCntValList[i]) {
            world.mismatches.push_back("reference " + std::to_string(i) + " of POC " +
                                       std::to_string(parameters.CurrPicOrderCntVal) + " is not in its surface");
        }
    }
    check_slices(buffers);
    if (world.next_picture >= world.machine.pictures.size()) {
        world.mismatches.push_back("more pictures than the stream has");
        return status;
    }
    // The picture is chosen by decoding position alone. Errors found above do not stop it, so the
    // later pictures stay in step with the stream.
    write_picture(target, world.machine.pictures[world.next_picture++]);
    world.surface_poc[surface] = parameters.CurrPicOrderCntVal;
    world.surface_written[surface] = true;
    status.StatusReportFeedbackNumber = static_cast<uint16_t>(parameters.StatusReportFeedbackNumber);
    // next_picture has already moved on, so it equals the number of this picture counted from 1,
    // and a status_picture of 0 matches none.
    if (static_cast<int>(world.next_picture) == world.machine.status_picture) {
        status.bStatus = world.machine.status;
        // One more than the right number makes the report look like that of a different picture,
        // which the host must not take for its own.
        status.StatusReportFeedbackNumber += world.machine.status_names_another_picture ? 1 : 0;
    }
    return status;
}

void decode(DecoderObject& decoder) {
    if (decoder.target == nullptr) {
        world.mismatches.push_back("no target surface");
        return;
    }
    Texture& texture = *decoder.target->texture;
    // The position of the target slice; the height is the texture's, so the chroma is placed after
    // all its rows.
    const SurfaceMemory memory{texture.memory.data() + size_t{decoder.target->slice} * texture.slice_bytes,
                               texture.pitch, texture.description.Height};
    // A shared surface is a texture with a single slice to name, so its number comes from the
    // order of creation. In a texture array the slice is the number.
    decoder.status =
        accelerate(decoder.buffers, memory, texture.keyed() ? texture.surface_index : decoder.target->slice);
}

// Video context
HRESULT __stdcall video_context_query(ID3D11VideoContext* self, REFIID id, void** out) {
    return answer(*node(self), id, {&IID_ID3D11VideoContext}, out);
}
HRESULT __stdcall begin_frame(ID3D11VideoContext*, ID3D11VideoDecoder* decoder_object,
                              ID3D11VideoDecoderOutputView* view, UINT, const void*) {
    // A failed begin changes nothing: target and buffers remain those of the frame before.
    if (fails_now()) {
        return E_FAIL;
    }
    DecoderObject& decoder = *node<DecoderObject>(decoder_object);
    decoder.target = node<OutputView>(view);
    expect_acquired(*decoder.target->texture, "DecoderBeginFrame");
    decoder.submitted = false;
    // Emptied so that data of the previous picture cannot pass for this one's. A buffer the host
    // forgets to request then has size 0, and submit_buffers rejects a descriptor that claims
    // bytes in it.
    for (std::vector<uint8_t>& buffer : decoder.buffers) {
        buffer.clear();
    }
    return S_OK;
}
HRESULT __stdcall get_buffer(ID3D11VideoContext*, ID3D11VideoDecoder* decoder_object,
                             D3D11_VIDEO_DECODER_BUFFER_TYPE type, UINT* size, void** memory) {
    *memory = nullptr;
    *size = 0;
    const int slot = slot_of(type);
    if (fails_now() || slot < 0) {
        return E_FAIL;
    }
    std::vector<uint8_t>& buffer = node<DecoderObject>(decoder_object)->buffers[slot];
    // Always the full capacity, filled with a pattern, so bytes the host left unwritten but
    // reported show up in the comparison. Requesting the same buffer again discards what was
    // written to it.
    buffer.assign(slot_capacity[slot], 0xcc);
    *size = static_cast<UINT>(buffer.size());
    *memory = buffer.data();
    return S_OK;
}
HRESULT __stdcall release_buffer(ID3D11VideoContext*, ID3D11VideoDecoder*, D3D11_VIDEO_DECODER_BUFFER_TYPE) {
    return fails_now() ? E_FAIL : S_OK;
}
HRESULT __stdcall submit_buffers(ID3D11VideoContext*, ID3D11VideoDecoder* decoder_object, UINT count,
                                 const D3D11_VIDEO_DECODER_BUFFER_DESC* descriptors) {
    if (fails_now()) {
        return E_FAIL;
    }
    DecoderObject& decoder = *node<DecoderObject>(decoder_object);
    for (UINT i = 0; i < count; ++i) {
        const int slot = slot_of(descriptors[i].BufferType);
        // Until now the buffer has the capacity given by get_buffer, or 0 if it was not requested
        // in this frame, so this catches both an overrun and a missing request.
        if (slot < 0 || descriptors[i].DataSize > decoder.buffers[slot].size()) {
            world.mismatches.push_back("a descriptor reports more bytes than its buffer has");
            return E_INVALIDARG;
        }
        // From here on the size of the buffer is what the host declared, which accelerate and
        // check_slices take as the end of the data.
        decoder.buffers[slot].resize(descriptors[i].DataSize);
    }
    decoder.submitted = true;
    return S_OK;
}
HRESULT __stdcall end_frame(ID3D11VideoContext*, ID3D11VideoDecoder* decoder_object) {
    DecoderObject& decoder = *node<DecoderObject>(decoder_object);
    // Cleared before a failure can return, so an end_frame that failed cannot be called a second
    // time to decode the same submission.
    const bool submitted = std::exchange(decoder.submitted, false);
    if (fails_now()) {
        return E_FAIL;
    }
    // A frame without submitted buffers ends well but decodes nothing, and the next expected
    // picture stays where it is.
    if (submitted) {
        decode(decoder);
    }
    return S_OK;
}
HRESULT __stdcall extension(ID3D11VideoContext*, ID3D11VideoDecoder* decoder_object,
                            const D3D11_VIDEO_DECODER_EXTENSION* query) {
    // The one query answered is the status report, and the output size must be exact since the
    // structure is copied whole.
    if (fails_now() || query->Function != dxva::status_function ||
        query->PrivateOutputDataSize != sizeof(dxva::Status)) {
        return E_FAIL;
    }
    // The status of the last picture decoded by this decoder, or zeros before the first. The
    // feedback number inside tells the host which picture it belongs to.
    std::memcpy(query->pPrivateOutputData, &node<DecoderObject>(decoder_object)->status, sizeof(dxva::Status));
    return S_OK;
}

// DXGI device of a device
HRESULT __stdcall dxgi_device_query(IDXGIDevice1* self, REFIID id, void** out) {
    return answer(*node(self), id, {&IID_IDXGIDevice, &IID_IDXGIDevice1, &IID_IDXGIObject}, out);
}
HRESULT __stdcall dxgi_device_adapter(IDXGIDevice1* self, IDXGIAdapter** out) {
    *out = static_cast<IDXGIAdapter*>(share(node(self)->adapter->dxgi));
    return S_OK;
}

// Direct3D 9Ex and DXVA2
uint32_t sample_bytes(D3DFORMAT format) {
    // The Direct3D 9 counterpart of the overload for DXGI formats; YUY2 is not doubled here.
    return format == static_cast<D3DFORMAT>(MAKEFOURCC('P', '0', '1', '0')) ? 2 : 1;
}

HRESULT __stdcall direct3d9_query(IDirect3D9Ex* self, REFIID id, void** out) {
    return answer(*node(self), id, {}, out);
}
// Direct3D 9 ordinals follow the same list as the DXGI adapters, so an index means the same
// adapter in both APIs.
UINT __stdcall adapter_count(IDirect3D9Ex*) {
    return static_cast<UINT>(world.adapters.size());
}
HRESULT __stdcall adapter_identifier(IDirect3D9Ex*, UINT ordinal, DWORD, D3DADAPTER_IDENTIFIER9* identifier) {
    std::memset(identifier, 0, sizeof *identifier);
    if (ordinal >= world.adapters.size() || fails_now()) {
        return D3DERR_INVALIDCALL;
    }
    const AdapterSpec& spec = world.adapters[ordinal].spec;
    // Narrows the wide name one character at a time, which suits plain ASCII names. It stops one
    // short of the field, and the zeroed structure supplies the terminator.
    for (size_t i = 0; spec.name[i] != 0 && i + 1 < sizeof identifier->Description; ++i) {
        identifier->Description[i] = static_cast<char>(spec.name[i]);
    }
    // Ordinal 0 becomes DISPLAY1. enum_display_devices builds the same names, and they are the
    // link from an ordinal to its display device, so the two must change together.
    std::snprintf(identifier->DeviceName, sizeof identifier->DeviceName, "\\\\.\\DISPLAY%u", ordinal + 1);
    identifier->VendorId = spec.vendor;
    return S_OK;
}
HRESULT __stdcall display_mode(IDirect3D9Ex*, UINT ordinal, D3DDISPLAYMODE* mode) {
    if (ordinal >= world.adapters.size() || fails_now()) {
        return D3DERR_INVALIDCALL;
    }
    *mode = {1920, 1080, 60, D3DFMT_X8R8G8B8};
    return S_OK;
}
HRESULT __stdcall create_device_ex(IDirect3D9Ex*, UINT ordinal, D3DDEVTYPE, HWND, DWORD flags, D3DPRESENT_PARAMETERS*,
                                   D3DDISPLAYMODEEX* full_screen, IDirect3DDevice9Ex** out) {
    *out = nullptr;
    // The device is refused without the multithreaded flag or with a full-screen mode. fails_now
    // comes last, so a refusal for one of those reasons is not counted.
    if (ordinal >= world.adapters.size() || world.adapters[ordinal].spec.device_fails ||
        (flags & D3DCREATE_MULTITHREADED) == 0 || full_screen != nullptr || fails_now()) {
        return D3DERR_NOTAVAILABLE;
    }
    // Counts devices that were really made. create_device, on the Direct3D 11 side, counts the
    // attempts.
    ++world.devices_created;
    *out = static_cast<IDirect3DDevice9Ex*>(share(world.adapters[ordinal].device9));
    return S_OK;
}
HRESULT __stdcall device9_query(IDirect3DDevice9Ex* self, REFIID id, void** out) {
    return answer(*node(self), id, {}, out);
}

HRESULT __stdcall manager_query(IDirect3DDeviceManager9* self, REFIID id, void** out) {
    return answer(*node(self), id, {}, out);
}
HRESULT __stdcall reset_device(IDirect3DDeviceManager9*, IDirect3DDevice9* device, UINT) {
    if (fails_now()) {
        return E_FAIL;
    }
    // Keeps the adapter and not the device, and takes no reference: the host's own count on the
    // device stays exactly as it was.
    world.reset_device = node(device)->adapter;
    return S_OK;
}
HRESULT __stdcall open_handle(IDirect3DDeviceManager9*, HANDLE* handle) {
    *handle = nullptr;
    // Before a device was reset into the manager there is nothing to open, just as with the real
    // device manager.
    if (world.reset_device == nullptr || fails_now()) {
        return DXVA2_E_NOT_INITIALIZED;
    }
    ++world.open_handles;
    *handle = world.reset_device;
    return S_OK;
}
// The handle is not looked at, only the number is kept in balance; a handle closed twice would
// push outstanding_references below its true value.
HRESULT __stdcall close_handle(IDirect3DDeviceManager9*, HANDLE) {
    --world.open_handles;
    return S_OK;
}
// The device is never lost or replaced, so an open handle stays valid.
HRESULT __stdcall test_device(IDirect3DDeviceManager9*, HANDLE) {
    return S_OK;
}
HRESULT __stdcall video_service(IDirect3DDeviceManager9*, HANDLE handle, REFIID id, void** out) {
    *out = nullptr;
    // The handle is the Adapter pointer open_handle gave out, so the services come from the
    // adapter that was set at that time, even if another device has been reset since.
    auto* adapter = static_cast<Adapter*>(handle);
    if (adapter == nullptr || fails_now()) {
        return E_FAIL;
    }
    if (IsEqualIID(id, IID_IDirectXVideoDecoderService)) {
        *out = share(adapter->decoder_service);
        return S_OK;
    }
    if (IsEqualIID(id, processor_service_id)) {
        *out = share(adapter->processor_service);
        return S_OK;
    }
    return E_NOINTERFACE;
}

const IDirect3DSurface9Vtbl* surface9_vtable();
const IDirectXVideoDecoderVtbl* decoder9_vtable();

HRESULT __stdcall service_query(IDirectXVideoDecoderService* self, REFIID id, void** out) {
    return answer(*node(self), id, {&IID_IDirectXVideoAccelerationService, &IID_IDirectXVideoDecoderService}, out);
}
HRESULT __stdcall processor_service_query(IDirectXVideoProcessorService* self, REFIID id, void** out) {
    return answer(*node(self), id, {&IID_IDirectXVideoAccelerationService, &processor_service_id}, out);
}
// The decoder service makes decoder targets, the processor service render targets.
template <class Service, DWORD kind>
HRESULT __stdcall create_surfaces(Service*, UINT width, UINT height, UINT back_buffers, D3DFORMAT format, D3DPOOL,
                                  DWORD, DWORD type, IDirect3DSurface9** out, HANDLE*) {
    // `kind` is fixed per service when the tables are filled, so asking the decoder service for
    // render targets, or the other way round, fails.
    if (type != kind || fails_now()) {
        return E_FAIL;
    }
    // Direct3D counts back buffers beyond the first surface: a value of 3 makes 4 surfaces, and
    // `out` must have room for them.
    for (UINT i = 0; i <= back_buffers; ++i) {
        Surface9& surface = world.surfaces9.emplace_back();
        surface.vtbl = surface9_vtable();
        surface.made_on_request = true;
        surface.width = width;
        surface.height = height;
        surface.format = format;
        // Rows are padded to 128 bytes, differently from the 64 of the textures: a width of 1000
        // gives 1024 bytes in NV12 and 2048 in P010.
        surface.pitch = (width * sample_bytes(format) + 127) / 128 * 128;
        surface.memory.assign(size_t{surface.pitch} * (height + height / 2), 0x5a);
        out[i] = reinterpret_cast<IDirect3DSurface9*>(static_cast<Node*>(&surface));
    }
    return S_OK;
}
HRESULT __stdcall decoder_guids(IDirectXVideoDecoderService* self, UINT* count, GUID** guids) {
    const Profiles profiles = node(self)->adapter->spec.profiles;
    const GUID listed[] = {other_profile, main_profile, main10_profile};
    *count = profiles == Profiles::none ? 1 : profiles == Profiles::main ? 2 : 3;
    *guids = static_cast<GUID*>(CoTaskMemAlloc(sizeof listed));
    // The memory always holds all three identifiers; the count says how many of them the adapter
    // offers. As usual in DXVA2, the caller frees it with CoTaskMemFree.
    std::memcpy(*guids, listed, sizeof listed);
    return fails_now() ? E_FAIL : S_OK;
}
HRESULT __stdcall render_targets(IDirectXVideoDecoderService*, REFGUID profile_id, UINT* count, D3DFORMAT** formats) {
    *count = 1;
    *formats = static_cast<D3DFORMAT*>(CoTaskMemAlloc(sizeof(D3DFORMAT)));
    **formats = static_cast<D3DFORMAT>(IsEqualGUID(profile_id, main10_profile) ? MAKEFOURCC('P', '0', '1', '0')
                                                                               : MAKEFOURCC('N', 'V', '1', '2'));
    return fails_now() ? E_FAIL : S_OK;
}
HRESULT __stdcall configurations(IDirectXVideoDecoderService*, REFGUID, const DXVA2_VideoDesc*, IUnknown*, UINT* count,
                                 DXVA2_ConfigPictureDecode** configs) {
    // Two records in the 100-byte layout Windows uses.
    *count = 2;
    *configs = static_cast<DXVA2_ConfigPictureDecode*>(CoTaskMemAlloc(200));
    // Both configurations are all zeros. The 200 bytes are two records of 100, stated as bytes and
    // not taken from the declared structure.
    std::memset(*configs, 0, 200);
    return fails_now() ? E_FAIL : S_OK;
}
HRESULT __stdcall create_decoder9(IDirectXVideoDecoderService*, REFGUID, const DXVA2_VideoDesc* description,
                                  DXVA2_ConfigPictureDecode*, IDirect3DSurface9** surfaces, UINT count,
                                  IDirectXVideoDecoder** out) {
    *out = nullptr;
    if (fails_now()) {
        return E_FAIL;
    }
    Decoder9& decoder = world.decoders9.emplace_back();
    decoder.vtbl = decoder9_vtable();
    decoder.made_on_request = true;
    for (UINT i = 0; i < count; ++i) {
        // The decoder remembers the surfaces without taking references on them; the order given
        // here becomes their numbering.
        Surface9* surface = node<Surface9>(surfaces[i]);
        if (surface->width != description->SampleWidth || surface->format != description->Format) {
            world.mismatches.push_back("decoder surfaces do not match the description");
        }
        decoder.surfaces.push_back(surface);
    }
    *out = reinterpret_cast<IDirectXVideoDecoder*>(static_cast<Node*>(&decoder));
    return S_OK;
}

// The DXVA2 video processor: a bob device that scales the source rectangle to the target rectangle by repeating
// lines, in NV12 or P010 only.
const IDirectXVideoProcessorVtbl* processor9_vtable();

constexpr D3DFORMAT format_yuy2 = static_cast<D3DFORMAT>(MAKEFOURCC('Y', 'U', 'Y', '2'));

HRESULT __stdcall processor_guids(IDirectXVideoProcessorService*, const DXVA2_VideoDesc*, UINT* count, GUID** guids) {
    *count = 0;
    *guids = nullptr;
    if (fails_now()) {
        return E_FAIL;
    }
    // Having no processor is a success with a count of 0, which the host must tell from a call
    // that failed.
    if (world.machine.video_processor != VideoProcessor::none) {
        *count = 1;
        *guids = static_cast<GUID*>(CoTaskMemAlloc(sizeof(GUID)));
        **guids = hevc::decoder::hardware::video_processor_bob;
    }
    return S_OK;
}
HRESULT __stdcall processor_render_targets(IDirectXVideoProcessorService*, REFGUID, const DXVA2_VideoDesc* description,
                                           UINT* count, D3DFORMAT** formats) {
    *count = 0;
    *formats = nullptr;
    if (world.machine.video_processor == VideoProcessor::none || fails_now()) {
        return E_FAIL;
    }
    *count = 1;
    *formats = static_cast<D3DFORMAT*>(CoTaskMemAlloc(sizeof(D3DFORMAT)));
    **formats = world.machine.video_processor == VideoProcessor::yuy2_only ? format_yuy2 : description->Format;
    // For yuy2_only the format offered is YUY2, otherwise the format the host described.
    return S_OK;
}
HRESULT __stdcall processor_caps(IDirectXVideoProcessorService*, REFGUID device, const DXVA2_VideoDesc*, D3DFORMAT,
                                 DXVA2_VideoProcessorCaps* caps) {
    std::memset(caps, 0, sizeof *caps);
    // Capabilities are given for the bob device alone; any other identifier fails even when a
    // processor is offered.
    if (world.machine.video_processor == VideoProcessor::none ||
        !IsEqualGUID(device, hevc::decoder::hardware::video_processor_bob) || fails_now()) {
        return E_FAIL;
    }
    caps->DeviceCaps = DXVA2_VPDev_HardwareDevice;
    caps->DeinterlaceTechnology = DXVA2_DeinterlaceTech_BOBLineReplicate;
    caps->ProcAmpControlCaps = world.machine.procamp_caps;
    caps->VideoProcessorOperations = world.machine.processor_operations;
    return S_OK;
}
// Minimum, maximum and step stay 0; only the default tells one setting from another.
DXVA2_ValueRange range_with_default(UINT setting) {
    DXVA2_ValueRange range{};
    range.DefaultValue.Value = static_cast<SHORT>(setting);
    return range;
}
// The offset of 100 keeps the ProcAmp defaults apart from the filter defaults, which are the plain
// setting numbers: brightness is control 1 and gets 101, while filter setting 1 gets 1.
HRESULT __stdcall procamp_range(IDirectXVideoProcessor*, UINT control, DXVA2_ValueRange* range) {
    *range = range_with_default(100 + control);
    return fails_now() ? E_FAIL : S_OK;
}
HRESULT __stdcall filter_property_range(IDirectXVideoProcessor*, UINT setting, DXVA2_ValueRange* range) {
    *range = range_with_default(setting);
    return fails_now() ? E_FAIL : S_OK;
}
// The blit parameters carry every offered control's and filter's default, and 0 for the others.
void expect_defaults(const DXVA2_VideoProcessBltParams& blit) {
    const Machine& machine = world.machine;
    // A setting that is not offered must arrive as exactly 0, so a host that passes on a default
    // it never should have asked for is noticed. The fraction must be 0 in either case, as the
    // ranges give whole numbers.
    const auto expect = [](const DXVA2_Fixed32& value, bool offered, int setting, const char* name) {
        if (value.Value != (offered ? setting : 0) || value.Fraction != 0) {
            world_mismatch(std::string("blit carries another ") + name);
        }
    };
    expect(blit.ProcAmpValues.Brightness, (machine.procamp_caps & DXVA2_ProcAmp_Brightness) != 0,
           100 + DXVA2_ProcAmp_Brightness, "brightness");
    expect(blit.ProcAmpValues.Contrast, (machine.procamp_caps & DXVA2_ProcAmp_Contrast) != 0,
           100 + DXVA2_ProcAmp_Contrast, "contrast");
    expect(blit.ProcAmpValues.Hue, (machine.procamp_caps & DXVA2_ProcAmp_Hue) != 0, 100 + DXVA2_ProcAmp_Hue, "hue");
    expect(blit.ProcAmpValues.Saturation, (machine.procamp_caps & DXVA2_ProcAmp_Saturation) != 0,
           100 + DXVA2_ProcAmp_Saturation, "saturation");
    const bool noise = (machine.processor_operations & DXVA2_VideoProcess_NoiseFilter) != 0;
    const bool detail = (machine.processor_operations & DXVA2_VideoProcess_DetailFilter) != 0;
    const DXVA2_FilterValues* groups[4] = {&blit.NoiseFilterLuma, &blit.NoiseFilterChroma, &blit.DetailFilterLuma,
                                           &blit.DetailFilterChroma};
    // The groups stand in the order of DXVA2's setting numbers, three to a group: group 2, detail
    // luma, expects 7 for level, 8 for threshold and 9 for radius.
    for (int g = 0; g < 4; ++g) {
        const bool offered = g < 2 ? noise : detail;
        expect(groups[g]->Level, offered, 3 * g + 1, "filter level");
        expect(groups[g]->Threshold, offered, 3 * g + 2, "filter threshold");
        expect(groups[g]->Radius, offered, 3 * g + 3, "filter radius");
    }
}
HRESULT __stdcall create_processor9(IDirectXVideoProcessorService*, REFGUID, const DXVA2_VideoDesc*, D3DFORMAT, UINT,
                                    IDirectXVideoProcessor** out) {
    *out = nullptr;
    if (fails_now()) {
        return E_FAIL;
    }
    Node& processor = world.processors9.emplace_back();
    processor.vtbl = processor9_vtable();
    processor.made_on_request = true;
    *out = reinterpret_cast<IDirectXVideoProcessor*>(&processor);
    return S_OK;
}
HRESULT __stdcall processor9_query(IDirectXVideoProcessor* self, REFIID id, void** out) {
    return answer(*node(self), id, {}, out);
}
HRESULT __stdcall video_process_blt(IDirectXVideoProcessor*, IDirect3DSurface9* target_surface,
                                    const DXVA2_VideoProcessBltParams* parameters, const DXVA2_VideoSample* samples,
                                    UINT count, HANDLE*) {
    Surface9& target = *node<Surface9>(target_surface);
    if (count != 1 || fails_now()) {
        return E_FAIL;
    }
    // Ahead of the format check, so the parameters are examined even for blits that are then
    // refused.
    expect_defaults(*parameters);
    const Surface9& source = *node<Surface9>(samples[0].SrcSurface);
    // Refused without a mismatch: a processor that renders only YUY2 is a situation the host
    // should cope with, not a wrong call.
    if (source.format != target.format || target.format == format_yuy2) {
        return E_FAIL;
    }
    const RECT& from = samples[0].SrcRect;
    const RECT& to = samples[0].DstRect;
    // The target must begin at the origin, and source and target must be equally wide, as only the
    // height is scaled. The source must begin at even coordinates for the sake of the chroma. The
    // sample's target rectangle must also equal the one in the blit parameters.
    if (from.left < 0 || from.top < 0 || from.left % 2 != 0 || from.top % 2 != 0 || to.left != 0 || to.top != 0 ||
        from.right - from.left != to.right || to.right > static_cast<LONG>(target.width) ||
        to.bottom > static_cast<LONG>(target.height) || from.right > static_cast<LONG>(source.width) ||
        from.bottom > static_cast<LONG>(source.height) || from.bottom <= from.top ||
        std::memcmp(&to, &parameters->TargetRect, sizeof to) != 0) {
        world.mismatches.push_back("VideoProcessBlt outside the surfaces");
        return E_INVALIDARG;
    }
    const uint32_t bytes = target.format == static_cast<D3DFORMAT>(MAKEFOURCC('P', '0', '1', '0')) ? 2 : 1;
    const auto rows = static_cast<uint32_t>(to.bottom);
    const auto top = static_cast<uint32_t>(from.top);
    // The height of the source rectangle, not of the surface. With top 8 and 540 source rows for
    // 1080 target rows, target row 5 comes from row 8 + 5 * 540 / 1080 = 10.
    const auto source_rows = static_cast<uint32_t>(from.bottom) - top;
    const size_t row_bytes = size_t{static_cast<uint32_t>(to.right)} * bytes;
    const uint8_t* base = source.memory.data() + size_t{static_cast<uint32_t>(from.left)} * bytes;
    for (uint32_t y = 0; y < rows; ++y) {
        std::memcpy(target.memory.data() + size_t{y} * target.pitch,
                    base + size_t{top + y * source_rows / rows} * source.pitch, row_bytes);
    }
    // The same scaling in the chroma plane, whose top edge is half of the luma's: with top 8,
    // target chroma row 5 comes from chroma row 4 + 2 = 6.
    for (uint32_t y = 0; y < rows / 2; ++y) {
        std::memcpy(target.memory.data() + size_t{target.pitch} * (target.height + y),
                    base + size_t{source.pitch} * (source.height + top / 2 + y * source_rows / rows), row_bytes);
    }
    ++world.blits;
    return S_OK;
}

HRESULT __stdcall decoder9_query(IDirectXVideoDecoder* self, REFIID id, void** out) {
    return answer(*node(self), id, {}, out);
}
HRESULT __stdcall begin_frame9(IDirectXVideoDecoder* self, IDirect3DSurface9* target, void*) {
    if (fails_now()) {
        return E_FAIL;
    }
    // Unlike begin_frame there is no flag for submitted data to reset, because execute9 decodes at
    // once.
    Decoder9& decoder = *node<Decoder9>(self);
    decoder.target = node<Surface9>(target);
    for (std::vector<uint8_t>& buffer : decoder.buffers) {
        buffer.clear();
    }
    return S_OK;
}
// DXVA2 passes memory before size, the reverse of the Direct3D 11 method, but the behaviour is
// that of get_buffer: full capacity, freshly filled with the pattern.
HRESULT __stdcall get_buffer9(IDirectXVideoDecoder* self, UINT type, void** memory, UINT* size) {
    *memory = nullptr;
    *size = 0;
    const int slot = slot_of(static_cast<D3D11_VIDEO_DECODER_BUFFER_TYPE>(type));
    if (slot < 0 || fails_now()) {
        return E_FAIL;
    }
    std::vector<uint8_t>& buffer = node<Decoder9>(self)->buffers[slot];
    buffer.assign(slot_capacity[slot], 0xcc);
    *memory = buffer.data();
    *size = static_cast<UINT>(buffer.size());
    return S_OK;
}
HRESULT __stdcall release_buffer9(IDirectXVideoDecoder*, UINT) {
    return fails_now() ? E_FAIL : S_OK;
}
// Does in one call what submit_buffers and end_frame share on the other side: cuts the buffers to
// the reported sizes, then decodes. The picture is in the target when this returns, before
// end_frame9.
HRESULT __stdcall execute9(IDirectXVideoDecoder* self, const DXVA2_DecodeExecuteParams* execute) {
    if (fails_now()) {
        return E_FAIL;
    }
    Decoder9& decoder = *node<Decoder9>(self);
    for (UINT i = 0; i < execute->NumCompBuffers; ++i) {
        const int slot =
            slot_of(static_cast<D3D11_VIDEO_DECODER_BUFFER_TYPE>(execute->pCompressedBuffers[i].CompressedBufferType));
        if (slot < 0 || execute->pCompressedBuffers[i].DataSize > decoder.buffers[slot].size()) {
            world.mismatches.push_back("a descriptor reports more bytes than its buffer has");
            return E_INVALIDARG;
        }
        decoder.buffers[slot].resize(execute->pCompressedBuffers[i].DataSize);
    }
    // The position in the list is the surface number handed to accelerate. A target from outside
    // the list has no number, so it is reported and refused.
    const auto at = std::find(decoder.surfaces.begin(), decoder.surfaces.end(), decoder.target);
    if (decoder.target == nullptr || at == decoder.surfaces.end()) {
        world.mismatches.push_back("the target is not one of the decoder's surfaces");
        return E_INVALIDARG;
    }
    Surface9& surface = *decoder.target;
    // The status returned by the oracle is dropped here, so the machine's status settings have no
    // effect through Direct3D 9.
    accelerate(decoder.buffers, {surface.memory.data(), surface.pitch, surface.height},
               static_cast<uint32_t>(at - decoder.surfaces.begin()));
    return S_OK;
}
HRESULT __stdcall end_frame9(IDirectXVideoDecoder*, HANDLE*) {
    return fails_now() ? E_FAIL : S_OK;
}

HRESULT __stdcall surface9_query(IDirect3DSurface9* self, REFIID id, void** out) {
    return answer(*node(self), id, {}, out);
}
HRESULT __stdcall surface9_desc(IDirect3DSurface9* self, D3DSURFACE_DESC* description) {
    const Surface9& surface = *node<Surface9>(self);
    std::memset(description, 0, sizeof *description);
    description->Format = surface.format;
    description->Width = surface.width;
    description->Height = surface.height;
    return S_OK;
}
// Locks the whole surface or nothing: a rectangle is refused, and so is a second lock before the
// unlock. The chroma plane follows at Pitch * height from pBits.
HRESULT __stdcall lock_rect(IDirect3DSurface9* self, D3DLOCKED_RECT* locked, const RECT* rect, DWORD) {
    Surface9& surface = *node<Surface9>(self);
    std::memset(locked, 0, sizeof *locked);
    if (rect != nullptr || surface.locked || fails_now()) {
        return D3DERR_INVALIDCALL;
    }
    surface.locked = true;
    locked->pBits = surface.memory.data();
    locked->Pitch = static_cast<INT>(surface.pitch);
    return S_OK;
}
HRESULT __stdcall unlock_rect(IDirect3DSurface9* self) {
    Surface9& surface = *node<Surface9>(self);
    if (!surface.locked) {
        world.mismatches.push_back("UnlockRect of a surface that is not locked");
    }
    surface.locked = false;
    return S_OK;
}

// Plays the part of EnumDisplayDevicesA for the list of adapters; FALSE past the last one is what
// ends the host's loop.
BOOL WINAPI enum_display_devices(LPCSTR, DWORD index, PDISPLAY_DEVICEA device, DWORD) {
    if (index >= world.adapters.size()) {
        return FALSE;
    }
    std::snprintf(device->DeviceName, sizeof device->DeviceName, "\\\\.\\DISPLAY%lu", index + 1);
    // Outputs of one card share its key; each adapter spec names its card by `card`.
    std::snprintf(device->DeviceKey, sizeof device->DeviceKey,
                  "\\Registry\\Machine\\System\\CurrentControlSet\\Control\\Video\\{%08X-0000-0000-0000-000000000000}"
                  "\\0000",
                  world.adapters[index].spec.card);
    device->StateFlags = DISPLAY_DEVICE_ATTACHED_TO_DESKTOP;
    return TRUE;
}

// One table per simulated interface. They are all filled once and shared by every object of their
// kind, so an object's own state must stay in its Node.
struct Vtables {
    IDXGIFactory2Vtbl factory;
    IDXGIAdapter2Vtbl adapter;
    ID3D11Device1Vtbl device;
    ID3D11DeviceContext1Vtbl context;
    ID3D11VideoDeviceVtbl video;
    ID3D11VideoContextVtbl video_context;
    IDXGIDevice1Vtbl dxgi_device;
    ID3D10MultithreadVtbl multithread;
    ID3D11Texture2DVtbl texture;
    IDXGIResource1Vtbl resource;
    IDXGIKeyedMutexVtbl keyed_mutex;
    ID3D11VideoDecoderVtbl decoder;
    ID3D11VideoDecoderOutputViewVtbl view;
    IDirect3D9ExVtbl direct3d9;
    IDirect3DDevice9ExVtbl device9;
    IDirect3DDeviceManager9Vtbl manager;
    IDirectXVideoDecoderServiceVtbl decoder_service;
    IDirectXVideoProcessorServiceVtbl processor_service;
    IDirectXVideoDecoderVtbl decoder9;
    IDirectXVideoProcessorVtbl processor9;
    ID3D11VideoProcessorEnumeratorVtbl enumerator;
    ID3D11VideoProcessorVtbl processor;
    ID3D11VideoProcessorInputViewVtbl input_view;
    ID3D11VideoProcessorOutputViewVtbl output_view;
    IDirect3DSurface9Vtbl surface9;

    // For each table as_unknown comes first and the methods follow, since it resets all slots. A
    // method the backend begins to use has to be added here, or the call ends in the trap.
    Vtables() {
        as_unknown(direct3d9, direct3d9_query);
        direct3d9.GetAdapterCount = adapter_count;
        direct3d9.GetAdapterIdentifier = adapter_identifier;
        direct3d9.GetAdapterDisplayMode = display_mode;
        direct3d9.CreateDeviceEx = create_device_ex;
        // The Direct3D 9 device offers reference counting and nothing else: the backend passes it
        // on to the device manager, and any drawing call on it would trap.
        as_unknown(device9, device9_query);
        as_unknown(manager, manager_query);
        manager.ResetDevice = reset_device;
        manager.OpenDeviceHandle = open_handle;
        manager.CloseDeviceHandle = close_handle;
        manager.TestDevice = test_device;
        manager.GetVideoService = video_service;
        as_unknown(decoder_service, service_query);
        // The template argument fixes which surface type each service accepts; the processor
        // service below gets the render target type.
        decoder_service.CreateSurface = create_surfaces<IDirectXVideoDecoderService, DXVA2_VideoDecoderRenderTarget>;
        decoder_service.GetDecoderDeviceGuids = decoder_guids;
        decoder_service.GetDecoderRenderTargets = render_targets;
        decoder_service.GetDecoderConfigurations = configurations;
        decoder_service.CreateVideoDecoder = create_decoder9;
        as_unknown(processor_service, processor_service_query);
        processor_service.CreateSurface =
            create_surfaces<IDirectXVideoProcessorService, DXVA2_VideoProcessorRenderTarget>;
        processor_service.GetVideoProcessorDeviceGuids = processor_guids;
        processor_service.GetVideoProcessorRenderTargets = processor_render_targets;
        processor_service.GetVideoProcessorCaps = processor_caps;
        processor_service.CreateVideoProcessor = create_processor9;
        as_unknown(processor9, processor9_query);
        processor9.VideoProcessBlt = video_process_blt;
        processor9.GetProcAmpRange = procamp_range;
        processor9.GetFilterPropertyRange = filter_property_range;
        as_unknown(decoder9, decoder9_query);
        decoder9.BeginFrame = begin_frame9;
        decoder9.GetBuffer = get_buffer9;
        decoder9.ReleaseBuffer = release_buffer9;
        decoder9.Execute = execute9;
        decoder9.EndFrame = end_frame9;
        as_unknown(surface9, surface9_query);
        surface9.GetDesc = surface9_desc;
        surface9.LockRect = lock_rect;
        surface9.UnlockRect = unlock_rect;

        as_unknown(factory, factory_query);
        factory.EnumAdapters1 = enum_adapters;
        factory.IsCurrent = is_current;

        as_unknown(adapter, adapter_query);
        adapter.GetDesc2 = get_desc2;

        as_unknown(device, device_query);
        device.GetImmediateContext = reinterpret_cast<decltype(device.GetImmediateContext)>(get_immediate_context);
        device.GetFeatureLevel = get_feature_level;
        device.CreateTexture2D = create_texture;
        device.OpenSharedResource = open_shared;
        device.CheckFormatSupport = check_format_support;

        as_unknown(context, context_query);
        context.GetDevice = context_get_device;
        context.CopySubresourceRegion = copy_region;
        context.Map = map;
        context.CopyResource = copy_resource;
        context.Unmap = unmap;

        as_unknown(video, video_query);
        video.GetVideoDecoderProfileCount = profile_count;
        video.GetVideoDecoderProfile = profile;
        video.CheckVideoDecoderFormat = check_decoder_format;
        video.GetVideoDecoderConfigCount = config_count;
        video.GetVideoDecoderConfig = config;
        video.CreateVideoDecoder = create_decoder;
        video.CreateVideoDecoderOutputView = create_view;
        video.CreateVideoProcessorEnumerator = create_enumerator;
        video.CreateVideoProcessor = create_processor;
        video.CreateVideoProcessorInputView = create_input_view;
        video.CreateVideoProcessorOutputView = create_output_view;
        // Instantiated per interface because each table declares its query slot with its own self
        // type; the body is the same for all four.
        as_unknown(enumerator, processor_object_query<ID3D11VideoProcessorEnumerator>);
        enumerator.CheckVideoProcessorFormat = check_processor_format;
        enumerator.GetVideoProcessorCaps = enumerator_caps;
        enumerator.GetVideoProcessorRateConversionCaps = rate_conversion_caps;
        enumerator.GetVideoProcessorFilterRange = filter_range;
        as_unknown(processor, processor_object_query<ID3D11VideoProcessor>);
        as_unknown(input_view, processor_object_query<ID3D11VideoProcessorInputView>);
        as_unknown(output_view, processor_object_query<ID3D11VideoProcessorOutputView>);

        as_unknown(video_context, video_context_query);
        video_context.DecoderBeginFrame = begin_frame;
        video_context.GetDecoderBuffer = get_buffer;
        video_context.ReleaseDecoderBuffer = release_buffer;
        video_context.SubmitDecoderBuffers = submit_buffers;
        video_context.DecoderEndFrame = end_frame;
        video_context.DecoderExtension = extension;
        video_context.VideoProcessorSetStreamAutoProcessingMode = set_auto_processing;
        video_context.VideoProcessorSetOutputColorSpace = set_output_colour_space;
        video_context.VideoProcessorBlt = processor_blt;
        video_context.VideoProcessorSetStreamFilter = set_stream_filter;

        as_unknown(dxgi_device, dxgi_device_query);
        dxgi_device.GetAdapter = dxgi_device_adapter;

        as_unknown(multithread, multithread_query);
        multithread.Enter = enter;
        multithread.Leave = leave;
        multithread.SetMultithreadProtected = set_protected;

        as_unknown(texture, texture_query);
        texture.GetDesc = texture_desc;
        as_unknown(resource, resource_query);
        resource.GetSharedHandle = shared_handle;
        as_unknown(keyed_mutex, keyed_mutex_query);
        keyed_mutex.AcquireSync = acquire_sync;
        keyed_mutex.ReleaseSync = release_sync;

        as_unknown(decoder, decoder_query);
        as_unknown(view, view_query);
        // Replaces the common release set by as_unknown one line up, so the order of the two
        // matters: the view has to give back its texture.
        view.Release = view_release;
    }
};

// Filled during static initialization and constant afterwards. The accessors below return
// addresses inside it, which stay valid across installs.
const Vtables vtables;

const ID3D11Texture2DVtbl* texture_vtable() {
    return &vtables.texture;
}
const IDXGIResource1Vtbl* resource_vtable() {
    return &vtables.resource;
}
const IDXGIKeyedMutexVtbl* keyed_mutex_vtable() {
    return &vtables.keyed_mutex;
}
const ID3D11VideoDecoderVtbl* decoder_vtable() {
    return &vtables.decoder;
}
const ID3D11VideoDecoderOutputViewVtbl* view_vtable() {
    return &vtables.view;
}
const IDirect3DSurface9Vtbl* surface9_vtable() {
    return &vtables.surface9;
}
const IDirectXVideoDecoderVtbl* decoder9_vtable() {
    return &vtables.decoder9;
}
const IDirectXVideoProcessorVtbl* processor9_vtable() {
    return &vtables.processor9;
}
const void* processor_object_vtable(int kind) {
    // The order is that of the `kind` numbers: 0 enumerator, 1 processor, 2 input view, 3 output
    // view. The index is not checked, so callers must stay within 0 to 3.
    const void* tables[] = {&vtables.enumerator, &vtables.processor, &vtables.input_view, &vtables.output_view};
    return tables[kind];
}

// Always succeeds and is not counted as a failable call; the first Direct3D 9 step that can fail
// is creating the device manager.
HRESULT WINAPI create_direct3d9(UINT, IDirect3D9Ex** out) {
    *out = static_cast<IDirect3D9Ex*>(share(world.direct3d9));
    return S_OK;
}

HRESULT WINAPI create_device_manager(UINT* token, IDirect3DDeviceManager9** out) {
    *token = 7;
    *out = nullptr;
    if (fails_now()) {
        return E_FAIL;
    }
    *out = static_cast<IDirect3DDeviceManager9*>(share(world.device_manager));
    return S_OK;
}

// Filled by position, so the functions must stand in the order in which EntryPoints declares its
// members.
const hevc::decoder::hardware::d3d9ex::EntryPoints entry_points9{create_direct3d9, create_device_manager,
                                                                 enum_display_devices};

HRESULT WINAPI create_factory(REFIID id, void** out) {
    if (world.machine.factory_fails) {
        *out = nullptr;
        return E_FAIL;
    }
    // Goes through the factory's own query, so an identifier the factory does not know is refused
    // and the reference is taken in the same way as later. The cast over void is needed because a
    // Node and the interface are unrelated types.
    return factory_query(static_cast<IDXGIFactory2*>(static_cast<void*>(&world.factory)), id, out);
}

HRESULT WINAPI create_device(IDXGIAdapter* adapter, D3D_DRIVER_TYPE, HMODULE, UINT flags, const D3D_FEATURE_LEVEL*,
                             UINT, UINT, ID3D11Device** out, D3D_FEATURE_LEVEL* reached,
                             ID3D11DeviceContext** context) {
    // Counted before the checks, so devices_created includes attempts that were refused.
    ++world.devices_created;
    *out = nullptr;
    if (context != nullptr) {
        *context = nullptr;
    }
    Adapter& owner = *node(adapter)->adapter;
    // Enumeration asks for video support; a renderer's device of its own takes its context at once.
    const bool renderer = context != nullptr;
    // A caller that asks for no context must ask for video support; one that takes the context at
    // once may leave the flag out.
    if (owner.spec.device_fails || ((flags & D3D11_CREATE_DEVICE_VIDEO_SUPPORT) == 0 && !renderer) || fails_now()) {
        return E_FAIL;
    }
    *out = static_cast<ID3D11Device*>(share(owner.device));
    // The context carries a reference of its own beside the device's, and both have to be
    // released.
    if (renderer) {
        *context = static_cast<ID3D11DeviceContext*>(share(owner.context));
    }
    if (reached != nullptr) {
        *reached = static_cast<D3D_FEATURE_LEVEL>(owner.spec.feature_level);
    }
    return S_OK;
}

const hevc::decoder::hardware::d3d11::EntryPoints entry_points{create_device, create_factory};

// Gives a fixed object its table, its adapter and the machine's single reference, which release
// will not let anyone take away.
void bind(Node& target, const void* vtbl, Adapter* adapter) {
    target.vtbl = vtbl;
    target.references = 1;
    target.adapter = adapter;
}

}  // namespace

// All interface pointers from an earlier machine become invalid here, since clearing the deques
// destroys their objects. A test must have released them, and joined threads that use them, before
// it installs the next machine.
const hevc::decoder::hardware::d3d11::EntryPoints& install(const Machine& machine) {
    // A copy, so changes the test makes to its own Machine afterwards have no effect.
    world.machine = machine;
    world.adapters.clear();
    world.textures.clear();
    world.views.clear();
    world.decoders.clear();
    world.surfaces9.clear();
    world.decoders9.clear();
    world.processors9.clear();
    world.processor_objects.clear();
    world.processor_views.clear();
    world.stream_filters.clear();
    world.blits = 0;
    world.reset_device = nullptr;
    world.open_handles = 0;
    world.devices_created = 0;
    world.calls = 0;
    world.lock_depth = 0;
    world.maps_in_tasks = 0;
    world.maps = 0;
    world.next_unit = 0;
    world.next_picture = 0;
    // Without this, references to surfaces decoded on the previous machine could still match by
    // chance. The picture order counts can stay, as they are read only where the flag is set.
    std::fill(std::begin(world.surface_written), std::end(world.surface_written), false);
    world.mismatches.clear();
    bind(world.factory, &vtables.factory, nullptr);
    bind(world.direct3d9, &vtables.direct3d9, nullptr);
    bind(world.device_manager, &vtables.manager, nullptr);
    for (const AdapterSpec& spec : machine.adapters) {
        // The address is stored in the ten nodes bound below and given out as a device handle, so
        // the element must not move; a deque guarantees that when it grows at the end.
        Adapter& adapter = world.adapters.emplace_back();
        adapter.spec = spec;
        bind(adapter.dxgi, &vtables.adapter, &adapter);
        bind(adapter.device, &vtables.device, &adapter);
        bind(adapter.context, &vtables.context, &adapter);
        bind(adapter.video, &vtables.video, &adapter);
        bind(adapter.video_context, &vtables.video_context, &adapter);
        bind(adapter.dxgi_device, &vtables.dxgi_device, &adapter);
        bind(adapter.multithread, &vtables.multithread, &adapter);
        bind(adapter.device9, &vtables.device9, &adapter);
        bind(adapter.decoder_service, &vtables.decoder_service, &adapter);
        bind(adapter.processor_service, &vtables.processor_service, &adapter);
    }
    return entry_points;
}

// Comes to 0 when the backend has released everything. Fixed objects count less the machine's own
// reference, objects made on request count in full, and open device handles count one each.
long outstanding_references() {
    long total = world.factory.references - 1 + world.direct3d9.references - 1 + world.device_manager.references - 1 +
                 world.open_handles;
    for (const Adapter& adapter : world.adapters) {
        for (const Node* part : {&adapter.dxgi, &adapter.device, &adapter.context, &adapter.video,
                                 &adapter.video_context, &adapter.dxgi_device, &adapter.multithread, &adapter.device9,
                                 &adapter.decoder_service, &adapter.processor_service}) {
            total += part->references - 1;
        }
    }
    for (const Texture& texture : world.textures) {
        // The faces are counted beside the texture, so a DXGI resource or keyed mutex left behind
        // shows even after the texture itself was released.
        total += texture.references + texture.resource.references + texture.keyed_mutex.references;
        if (texture.acquired) {
            ++total;  // a keyed mutex left held
        }
    }
    // A decoder view that was not released adds two: its own reference and the one it holds on its
    // texture.
    for (const OutputView& view : world.views) {
        total += view.references;
    }
    for (const DecoderObject& decoder : world.decoders) {
        total += decoder.references;
    }
    for (const Surface9& surface : world.surfaces9) {
        total += surface.references;
    }
    for (const Decoder9& decoder : world.decoders9) {
        total += decoder.references;
    }
    for (const Node& processor : world.processors9) {
        total += processor.references;
    }
    for (const Node& object : world.processor_objects) {
        total += object.references;
    }
    for (const OutputView& view : world.processor_views) {
        total += view.references;
    }
    return total;
}

int maps() {
    return world.maps;
}

int keyed_textures() {
    return static_cast<int>(std::count_if(world.textures.begin(), world.textures.end(),
                                          [](const Texture& texture) { return texture.keyed(); }));
}

int maps_in_tasks() {
    return world.maps_in_tasks;
}

long lock_depth() {
    return world.lock_depth;
}

const hevc::decoder::hardware::d3d9ex::EntryPoints& entry_points_9ex() {
    return entry_points9;
}

// Sets the device directly instead of through reset_device, so it works regardless of fail_call
// and leaves the call count alone. An index past the last adapter throws.
IDirect3DDeviceManager9* host_device_manager(size_t index) {
    world.reset_device = &world.adapters.at(index);
    return static_cast<IDirect3DDeviceManager9*>(share(world.device_manager));
}

// Not counted in devices_created, so a test can check that the backend used the host's device and
// made none itself.
ID3D11Device* host_device(size_t index) {
    return static_cast<ID3D11Device*>(share(world.adapters.at(index).device));
}

int devices_created() {
    return world.devices_created;
}

// Run once with fail_call at 0, this gives the number of failure points; setting fail_call to each
// number up to it then tries them one by one.
int calls() {
    return world.calls;
}

// The same counter that selects the next expected picture, so it covers both APIs and includes
// pictures for which mismatches were reported.
int pictures_decoded() {
    return static_cast<int>(world.next_picture);
}

int blits() {
    return world.blits;
}

// Includes textures already released, because their objects remain until the next install.
std::vector<D3D11_TEXTURE2D_DESC> texture_descriptions() {
    std::vector<D3D11_TEXTURE2D_DESC> made;
    for (const Texture& texture : world.textures) {
        made.push_back(texture.description);
    }
    return made;
}

const std::vector<int>& stream_filters() {
    return world.stream_filters;
}

// A reference to the live list: it grows with later calls and is emptied by the next install, so a
// test that needs the lines afterwards has to copy them.
const std::vector<std::string>& mismatches() {
    return world.mismatches;
}

}  // namespace qvr_test::simulated

#endif
