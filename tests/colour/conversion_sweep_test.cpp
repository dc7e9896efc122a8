// Digests of the converter's output over every decoder source, every destination FourCC and seventeen kinds of
// request (sizes, fields, deinterlacing of each method, ranges, float matrices, brightness and sharpness, portable
// kernels only, odd sizes, HDR, stripes and flips). The expected values were taken from the converter as it stood
// before its stages became its only engine, one per source and kind of request, so that a failure names both; each
// source is a test of its own, which the test shards spread over the machine. The sweep runs twice: with every level
// the processor has and with SSE2 alone, which holds the SSE2 kernels to the same bytes.
#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "colour/converter.h"
#include "colour/converter_instance.h"
#include "colour/stages/job_building.h"
#include "frame_buffer.h"
#include "message_log.h"

namespace quorvane::colour {
namespace {

using testing::frame_buffer;
using testing::message_log;

void fill(frame_buffer& f, std::uint32_t seed) {
    std::uint32_t state = seed * 2654435761u + 1;
    for (std::size_t k = 0; k < f.planes.size(); ++k) {
        for (std::uint32_t y = 0; y < f.planes[k].rows; ++y) {
            std::uint8_t* row = f.row(k, y);
            for (std::size_t x = 0; x < f.planes[k].row_bytes; ++x) {
                state = state * 1103515245u + 12345u;
                // Smooth ramps with a little noise, so that filters and matrices see ordinary pictures.
                row[x] = static_cast<std::uint8_t>((x * 3 + y * 5 + k * 60) + ((state >> 16) & 7));
            }
        }
    }
}

struct variant {
    std::uint32_t width, height;
    bool bottom_up;
    std::size_t misalign;
    std::uint32_t threads;
    std::uint32_t flags;
    std::uint32_t deinterlacing;
    bool fields;
    std::uint32_t source_range, destination_range;
    std::int32_t brightness, sharpness;
    std::int32_t source_transfer;  // 0 unset, 16 PQ
    std::uint32_t vertical_flip = 0;
    std::uint32_t stripe = 0;  // on every side
};

constexpr std::uint32_t no_simd = pxc_flag_no_level1 | pxc_flag_no_level2 | pxc_flag_no_level3;

constexpr variant variants[] = {
    {64, 16, false, 0, 1, 0, 0, false, 0, 0, 0, 0, 0},   // same size
    {40, 12, false, 0, 1, 0, 0, false, 0, 0, 0, 0, 0},   // smaller
    {150, 36, false, 0, 1, 0, 0, false, 0, 0, 0, 0, 0},  // larger
    {64, 16, false, 0, 1, 0, 0, true, 0, 0, 0, 0, 0},    // field-wise
    {64, 16, false, 0, 1, 0, 1, true, 0, 0, 0, 0, 0},    // deinterlaced
    {64, 16, true, 3, 3, 0, 0, false, 2, 1, 0, 0, 0},    // full-range source, bottom-up, misaligned, 3 jobs
    {64, 16, false, 0, 1, pxc_flag_float_matrix, 0, false, 0, 0, 0, 0, 0},
    {64, 16, false, 0, 1, 0, 0, false, 0, 0, 30, 40, 0},       // brightness and sharpness
    {64, 16, false, 0, 1, no_simd, 0, false, 0, 0, 0, 0, 0},   // portable kernels only
    {37, 10, false, 1, 2, 0, 0, false, 0, 0, 0, 0, 0},         // odd size
    {96, 8, false, 0, 1, 0, 0, false, 0, 2, 0, 0, 16},         // PQ source
    {34, 30, false, 0, 4, no_simd, 0, true, 1, 2, -20, 0, 0},  // scaled fields, four jobs
};

struct fnv {
    std::uint64_t h = 1469598103934665603ull;
    void add(const std::uint8_t* p, std::size_t n) {
        for (std::size_t i = 0; i < n; ++i) {
            h = (h ^ p[i]) * 1099511628211ull;
        }
    }
    void add(std::uint64_t v) { add(reinterpret_cast<const std::uint8_t*>(&v), sizeof v); }
};

// One conversion of the sweep. Every route that the converter plans runs on stages: one that a stage refused is
// reported.
int convert(const variant& v, frame_buffer& source, frame_buffer& destination, const fourcc_info& row) {
    message_log log;
    pxc_host_callbacks host = log.host();
    pxc_master_t* master = pxc_create_for_decoder(&host);
    const pxc_t& instance = pxc_master_instance(*master);
    pxc_frame_t d = destination.frame(), s = source.frame();
    if (v.fields) {
        d.progressive = 0;
        s.progressive = 0;
    }
    s.colour.signal_range = v.source_range;
    d.colour.signal_range = v.destination_range != 0 ? v.destination_range : row.family == fourcc_family::rgb ? 1u : 0u;
    if (v.source_transfer != 0) {
        s.colour.transfer_characteristics = v.source_transfer;
        s.colour.colour_primaries = 9;
        s.colour.matrix_coefficients = 9;
    }
    pxc_settings_t settings{};
    settings.flags = v.flags | (v.threads == 1 ? pxc_flag_single_job : 0u);
    settings.thread_count = v.threads;
    settings.deinterlacing = v.deinterlacing;
    settings.brightness = v.brightness;
    settings.sharpness = v.sharpness;
    settings.vertical_flip = v.vertical_flip;
    settings.stripe_left = settings.stripe_right = v.stripe;
    settings.stripe_top = settings.stripe_bottom = v.stripe;
    const int r = pxc_convert_decoded_frame(master, &d, &s, &settings);
    const pxc_route_t& route = instance.route();
    if (r == 0 && !route.plain_copy && !route.steps.empty()) {
        EXPECT_TRUE(pxc_route_runs_on_stages(route, settings)) << "the stages refuse " << row.name.data();
    }
    pxc_master_destroy(master);
    return r;
}

// Requests beyond the first twelve: deinterlacing methods 2 and 3, field-wise scaling, stripes and a flip.
constexpr variant more_variants[] = {
    {64, 16, false, 0, 1, 0, 2, true, 0, 0, 0, 0, 0},
    {64, 16, false, 0, 3, 0, 3, true, 0, 0, 0, 0, 0},
    {96, 40, false, 0, 2, 0, 0, true, 0, 0, 0, 0, 0},
    {100, 30, false, 0, 1, 0, 1, false, 0, 0, 0, 0, 0, 1, 6},
    {40, 12, false, 0, 2, no_simd, 3, true, 0, 0, 0, 25, 0, 1, 2},
};

struct pinned_source {
    const char* source;
    std::uint64_t requests[std::size(variants)];
    std::uint64_t more_requests[std::size(more_variants)];
};

// clang-format off
constexpr pinned_source pinned[] = {
    {"I420",
     {0x682b920ea81cfc28ull, 0x7c9dae4bd40e08bbull, 0x7ace7b7b513aa951ull, 0x121e24e384411aa6ull, 0xac382a5ebceb0ab7ull, 0x01d60d086959fd9full, 0x07d5c852b13fdc34ull, 0x990921c8fa608432ull, 0x9b5ac36efe2fa684ull, 0xfa39bba4f6c01c5eull, 0xe87a2d71e05dac21ull, 0x92691816120d7fa4ull},
     {0xc722e1443deb8b9full, 0x8949eba06d0df67full, 0xc7554399191bbbb2ull, 0xfbc8cb4cf9826bbeull, 0x7b2dd44ea8f727b5ull}},
    {"NV12",
     {0x7ca3c45d99d87a9dull, 0x03b4e8a640157fa8ull, 0x7659e10f7ac08e46ull, 0xd8ec3032728acb79ull, 0x80b209493040b55cull, 0xf7c546440e13732cull, 0xdc5eb07211e63080ull, 0xc08ac9ee63f40f75ull, 0xd25f03d46d8a1252ull, 0x55fb583a9c3150eeull, 0xe87a2d71e05dac21ull, 0xe2e7c710ded40d15ull},
     {0x1c65caa75b630424ull, 0xac46c99c22533a0full, 0xc356905afb737a5aull, 0x99b9ba3aa3e647a2ull, 0xf89fe833a0a6af58ull}},
    {"P010",
     {0x7be08cb03d554151ull, 0x5d4e519cf1ee79d6ull, 0xea4f6159883ad0b6ull, 0x2e11cb9238336044ull, 0x6f09657e8bc7a467ull, 0x51cc723d67325d25ull, 0x5bd63f2ff3d8c93aull, 0xf06dce33a2e6ea76ull, 0x7be08cb03d554151ull, 0x6f54489d76186055ull, 0xce61b31e551ed385ull, 0xd67e55b4b19a77c0ull},
     {0x56a6b19e06d19ca1ull, 0xb71f2f78955d9ca1ull, 0x57e7ca6fee503df4ull, 0x346042026fdac41cull, 0x2c15989884edb2d6ull}},
    {"YUY2",
     {0xa34cfea9b7094f1aull, 0xf14864e59d4f6c33ull, 0x0359bfafe04a1769ull, 0x867a37589d2d16f3ull, 0xf5fddb837ad4c8c3ull, 0x43cf28d3a9b30530ull, 0x7e1f25b6a72cebdeull, 0x030becd2fd197cd4ull, 0x009ed1a4fa24a9d1ull, 0x12e4aa6f6d7f7b87ull, 0xe87a2d71e05dac21ull, 0xb26dceecde2faef6ull},
     {0x674d6b8ed22bc0deull, 0x327d726764478f22ull, 0x0dbce0c6818f9940ull, 0x1832faac564730cbull, 0xd3f64ed78f39ee6cull}},
    {"X010",
     {0xb84769b6472bb66dull, 0xd461dd7b84109cabull, 0xf9933530d27354b0ull, 0x4d03de0248e5d11bull, 0x6c7349d993e29469ull, 0x869734708f16ae5aull, 0x82406c0fd5892866ull, 0xf94a625350207fd1ull, 0xb84769b6472bb66dull, 0xc065e2794718541eull, 0x4fcdc7f3965d9eb9ull, 0xa34c50111b545e2cull},
     {0x857203cb79ab9a4full, 0xa433869c723d1954ull, 0x6adb99a2b89fc827ull, 0xa107d70bd33eb51dull, 0xc30f91ba1ed7fbe2ull}},
    {"X012",
     {0x35b867514f8f98f6ull, 0xec7ac7d7e0f8eb60ull, 0xb860c381cb81ee3dull, 0x696c51c5edd2d8e9ull, 0xa8dbad10006ac9ffull, 0x8b510441897db8c4ull, 0x6b56bae80b08d1a8ull, 0xf50ec014d6bd775eull, 0x35b867514f8f98f6ull, 0xcb7f9dd1f2ddb259ull, 0x0f831cb8f02101efull, 0xaf83448ce77cdfdcull},
     {0x7681712441512a3eull, 0xcc85e25c5835f622ull, 0x78b65b69107813eeull, 0xb788dd207919fdb1ull, 0x7b9d5bb01e6a5543ull}},
    {"X014",
     {0x8ccc6bc1849d4840ull, 0x299a63ae876700c5ull, 0x5c6b720c81b45c59ull, 0x45431e73ad85dd20ull, 0xdd51d6167aa85d95ull, 0xa093b7b2375db8d7ull, 0xc4ce37f1f65d5c8full, 0x3dc4573a0c9833fdull, 0x8ccc6bc1849d4840ull, 0x3fb6a023645c3221ull, 0x7e75524afc997432ull, 0x777eeb5b38fc8b81ull},
     {0x95ff39230d635a9aull, 0xf436b987cd8e86f8ull, 0x6dbeaf910de89cfdull, 0x90a2ddffd6bdbf6cull, 0x9d48fdd4fe2c9326ull}},
    {"X009",
     {0x75c92700279e38b2ull, 0xbbe56dec49aef6f1ull, 0x8dff26884edd5ddeull, 0x663498385cf95e18ull, 0x89e87486ce240e62ull, 0x8af90395082a0793ull, 0x75c92700279e38b2ull, 0x89ea349ef0c8d443ull, 0x75c92700279e38b2ull, 0x9485e227f224ab79ull, 0xe87a2d71e05dac21ull, 0xa4970b96fd30bfc4ull},
     {0x5a11910e3c42dc8dull, 0x32cfd667a42c2752ull, 0xdc2746844eee6f8dull, 0x23d6dfbc8a8be6e7ull, 0x74969f34e231e7caull}},
    {"I422",
     {0xd79522c37c9778b1ull, 0xb26e7efb666fee09ull, 0x4dbfaa3590048c29ull, 0x479ed0a00f87df09ull, 0x9a020aae29a5221full, 0x2817edf099ec691aull, 0xa70db660507cd877ull, 0x1f97219566927ce6ull, 0x9563886c4a6acff9ull, 0xa505aa624af01a1dull, 0xe87a2d71e05dac21ull, 0xa2d2da3252a46967ull},
     {0x219e3597bbec4554ull, 0xe604d90bbeb3f657ull, 0x6b0d61496de89882ull, 0x6c5b2613d94c6ff4ull, 0xf0aa4a71a1adb7aaull}},
    {"X210",
     {0x80a044b7beeafad1ull, 0xd9f9971313925d15ull, 0xe1a1a7f0a755c17cull, 0x5ca1534737aa6e8cull, 0xaf3fcbb236d0a815ull, 0x0b23ca8112fd5494ull, 0x80a044b7beeafad1ull, 0x4bcea792df385e4dull, 0x80a044b7beeafad1ull, 0x903b612726fcc397ull, 0x7dee886c3ae9aba3ull, 0x50017996d0245f47ull},
     {0x3e6f166e83d3a301ull, 0x5c3ccd531ede9deaull, 0x21a31e64d06cc12aull, 0x43fb0ffe3030de84ull, 0x3d444501d7c49a05ull}},
    {"X212",
     {0x9147f9ac623281b9ull, 0x2faa618a06c97e42ull, 0x1e1ac013c68fe16full, 0xb277124e660c955bull, 0x21672821a87e86daull, 0xc08959ee805d477full, 0xcbb88a0b9103ad1aull, 0x1e0c94a371d6b4ebull, 0x9147f9ac623281b9ull, 0xb32f7ba8ed0523f5ull, 0x1323d45aeb8396ceull, 0xb84c7cdc9f48f69dull},
     {0x6d407317763fc7beull, 0xe9f63b971447dbbbull, 0x32e943f3270bb3c2ull, 0xa73ad4bf633efc32ull, 0xca3498c5e16c12a9ull}},
    {"I444",
     {0x90f30c9805f48cd8ull, 0xcc21e38826264c6bull, 0xe4319d63bd3d49d2ull, 0x0ec26289a7b52451ull, 0x1e8931f67b7173fbull, 0x46ab1a3ac11101c6ull, 0x7975118802537efaull, 0x992a86be5eec4b20ull, 0x4afa5645f9d8d76cull, 0xaad689639340102cull, 0xe87a2d71e05dac21ull, 0xde3dcccd0ad12e17ull},
     {0xe78216399d27ed08ull, 0xbf116c99d6ede212ull, 0xa86c1319fb6687ddull, 0xa74e40bf0eb5f8e9ull, 0xb61f6e3ff021487full}},
    {"X410",
     {0xb3ee118c90f60a8full, 0xe02d79da2eac09e1ull, 0x18707f329e361cedull, 0x6619ce200a821f4dull, 0x7cf701254beab69aull, 0xbcb4b32165b266bfull, 0xb3ee118c90f60a8full, 0xa3725a7a0947e172ull, 0xb3ee118c90f60a8full, 0x5ebd87b0068eb848ull, 0x45591ca99ec59692ull, 0x3fd2072150437eceull},
     {0xee41a753f191d4faull, 0xbd5d60de848cc4e2ull, 0x1152dd39e1ce6465ull, 0xe780740288c5d321ull, 0x3c3001aef5f3ef37ull}},
    {"X412",
     {0xa153d01c817a1c7eull, 0xfb7f2d60ff1927e8ull, 0xdd931a2ca837a564ull, 0x146552153bf62dafull, 0x7807434701264f5eull, 0xcfbcf3b281ac32dbull, 0xa153d01c817a1c7eull, 0xfbefdf639791437eull, 0xa153d01c817a1c7eull, 0x4ead1e917f2ad0cdull, 0x92c13256a15eb5b3ull, 0xdd27fab809c2ebf0ull},
     {0x286258ca2b339ec4ull, 0xb2957d558a82ccdcull, 0x35d72ab0cec70e81ull, 0xa073e6a7ab2fa56cull, 0x2146f5db3a6d4aa0ull}},
    {"GRAY",
     {0x79b3e49b721bf9deull, 0xef94cb9a01d33854ull, 0x3f3da8882d8a64ccull, 0x79b3e49b721bf9deull, 0xe89a2e72add60c56ull, 0xbb524ea9ac7575c6ull, 0xb08b6d1e799a3f78ull, 0x53e57dfb90073365ull, 0x79b3e49b721bf9deull, 0x0e6e106874703d7aull, 0xe87a2d71e05dac21ull, 0xe25c916b0ecf3ea2ull},
     {0xd8ab158a173d0896ull, 0x2d38b22aa094c99dull, 0xdc530a0493891c3eull, 0x496922f63fb27ac8ull, 0x299ff71d9a8c351bull}},
    {" Y10",
     {0x0ff2148e9d35e0d5ull, 0xf01ca321645e229eull, 0x02a6502ceeea946cull, 0x0ff2148e9d35e0d5ull, 0x50b5c06f7ae8280aull, 0x6506f59be39b36a7ull, 0x0ff2148e9d35e0d5ull, 0xc7a36a56f6c5f69bull, 0x0ff2148e9d35e0d5ull, 0x1d95f16a604baf35ull, 0xf691cc81c9cbbffaull, 0xfaaef548ab25cbceull},
     {0x609c56088f13aa27ull, 0x433afad579888e8eull, 0x39eecc1ee6c0e456ull, 0x111e0d67da18f9b9ull, 0x19a1e1b1bf654280ull}},
    {" Y12",
     {0x6607e328abc6b818ull, 0x2b62a14a764a54deull, 0x23769fefab602d50ull, 0x6607e328abc6b818ull, 0xa486920cc07ba2fdull, 0xd2d19b1ea3dd5e65ull, 0x6607e328abc6b818ull, 0xb6c37566d1b3d7e3ull, 0x6607e328abc6b818ull, 0xacd9826e44580eb8ull, 0x045dcdaf6036c6c4ull, 0xf88657e5fb7a818dull},
     {0x1a723b415a5820acull, 0x91535b51941875c9ull, 0xfce7d0a9789c8aadull, 0x66f4c76991d4d8dbull, 0xb71b7882d84eab36ull}},
    {" Y14",
     {0x67af5b3b091658fbull, 0xb867fd046e5ef0caull, 0x9976eb083bafb0ecull, 0x67af5b3b091658fbull, 0xfa093fe5594dce49ull, 0xeec64e574f62228full, 0x67af5b3b091658fbull, 0xc1fcc90139ba62e0ull, 0x67af5b3b091658fbull, 0x24183b5213d65566ull, 0x416f6c85eb7a8b66ull, 0xbb188745ce2c3b5dull},
     {0x3bec34591faee6bbull, 0x91b62e3881fcbe97ull, 0x8d2a0e8b03c2f148ull, 0xcaf77954b608b6dbull, 0xa5442600f03dfec0ull}},
    {"X016",
     {0x0fb3f66c97189df1ull, 0x98c834cc96464597ull, 0x8123bf7c6d44eb0full, 0x60523ceb2610836full, 0x367a032955fec97aull, 0xf10c301572d6a8ebull, 0xa9866da33f1f1348ull, 0x6e18a888a3ed3012ull, 0x0fb3f66c97189df1ull, 0xbe271664d9855ac0ull, 0xcd90b3f031644c7aull, 0xd9b9b4f34e200d5dull},
     {0x9c30985d270b2ec3ull, 0x210cfeee144a4333ull, 0xb4f67e11e503a74cull, 0xf8124914ee4fc16full, 0x25fe6588e9b5dba2ull}},
    {"X416",
     {0x4c383656d0d0203full, 0xaa849d818dacb013ull, 0x81da57ad5e40c9daull, 0x0db6e66842155420ull, 0xc5eaf06ea4600a3bull, 0x2743982bb6761e30ull, 0x6fdf5af9a1d8cebfull, 0xc1ae1139eff4e84eull, 0x4c383656d0d0203full, 0x38660ad6c2a09f7eull, 0x1d1c7676fdac2530ull, 0x7ac3ae08c0d51fa2ull},
     {0xc78bfc1753c88fdbull, 0x24896adf053c4090ull, 0xbe6e0eb82f996be9ull, 0xa08e9dda8db72e29ull, 0xce5f3219ee42bb9cull}},
};
// clang-format on

// The digest of converting the source in one kind of request into every FourCC: each conversion's result and, when
// it succeeded, its bytes. The source's own frame is 64 by 16.
std::uint64_t digest(const char* source_code, const variant& v) {
    fnv d;
    frame_buffer source(source_code, 64, 16);
    fill(source, 7);
    for (const fourcc_info& row : fourcc_info_table) {
        if (row.code == 0x10594150u) {
            continue;
        }
        frame_buffer destination(row.code, v.width, v.height, v.bottom_up, v.misalign);
        const int r = convert(v, source, destination, row);
        EXPECT_TRUE(destination.guards_intact()) << source_code << " to " << row.name.data();
        d.add(static_cast<std::uint64_t>(r));
        if (r == 0) {
            const std::vector<std::uint8_t> bytes = destination.contents();
            d.add(bytes.data(), bytes.size());
        }
    }
    return d.h;
}

// Where SSE2 alone gives other bytes than the best level: the colorimetry cell's AVX2 level fuses each multiply and
// add of its matrices, so the PQ requests of sources whose colours meet a rounding edge there differ in a few codes.
struct level_digest {
    const char* source;
    std::size_t request;
    std::uint64_t digest;
};
constexpr level_digest sse2_digests[] = {
    {"P010", 10, 0x42907e26fbe84786ull},
    {"X016", 10, 0x7d0cda3cc2bccc02ull},
};

// A source of the sweep and the levels its conversions may use: every level the processor has, or SSE2 alone (the
// SSE4.1 and AVX2 levels forbidden), which holds the SSE2 kernels to the same bytes.
struct sweep_case {
    const pinned_source* source;
    bool sse2_alone;
};

void PrintTo(const sweep_case& c, std::ostream* os) {
    *os << c.source->source << (c.sse2_alone ? ", SSE2 alone" : "");
}

class ConversionSweep : public ::testing::TestWithParam<sweep_case> {};

TEST_P(ConversionSweep, EveryConversionGivesItsPinnedBytes) {
    const pinned_source& p = *GetParam().source;
    const std::uint32_t cap = GetParam().sse2_alone ? pxc_flag_no_level2 | pxc_flag_no_level3 : 0u;
    const auto check = [&](variant v, std::uint64_t want, const char* kind, std::size_t k) {
        // Requests of the portable kernels alone are the same under any cap.
        if (cap != 0 && (v.flags & pxc_flag_no_level1) != 0) {
            return;
        }
        v.flags |= cap;
        const std::uint64_t got = digest(p.source, v);
        EXPECT_EQ(got, want) << p.source << " in " << kind << k << std::hex << " got 0x" << got;
    };
    for (std::size_t k = 0; k < std::size(variants); ++k) {
        std::uint64_t want = p.requests[k];
        for (const level_digest& d : sse2_digests) {
            if (cap != 0 && d.request == k && std::string_view(d.source) == p.source) {
                want = d.digest;
            }
        }
        check(variants[k], want, "request ", k);
    }
    for (std::size_t k = 0; k < std::size(more_variants); ++k) {
        check(more_variants[k], p.more_requests[k], "further request ", k);
    }
}

std::vector<sweep_case> sources(bool sse2_alone) {
    std::vector<sweep_case> all;
    for (const pinned_source& p : pinned) {
        all.push_back({&p, sse2_alone});
    }
    return all;
}

std::string source_name(const ::testing::TestParamInfo<sweep_case>& param) {
    std::string name = param.param.source->source;
    std::erase(name, ' ');
    return name;
}

INSTANTIATE_TEST_SUITE_P(OnStages, ConversionSweep, ::testing::ValuesIn(sources(false)), source_name);
INSTANTIATE_TEST_SUITE_P(Sse2Alone, ConversionSweep, ::testing::ValuesIn(sources(true)), source_name);

}  // namespace
}  // namespace quorvane::colour
