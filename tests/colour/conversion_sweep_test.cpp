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
     {0x9405bc5139ac0befull, 0xee9d176ae97c679eull, 0x1b6d7ee2f564463eull, 0xa0c107bfb4b96707ull, 0x614ec12ee4a783c8ull, 0x90071081e84985bbull, 0x5542bbc124877b63ull, 0xb5954361ce380b51ull, 0x9b5ac36efe2fa684ull, 0x09f8555869b96f3eull, 0xe87a2d71e05dac21ull, 0x92691816120d7fa4ull},
     {0x961743301f7e4340ull, 0x3bace2772cf57aedull, 0x9f696aa399ef5427ull, 0x947cdff06aec4192ull, 0x7b2dd44ea8f727b5ull}},
    {"NV12",
     {0xfd0fa409ac1c17d2ull, 0x25ac06f9af064c3eull, 0x1789ebbeaa738450ull, 0x3d9a27eac29cb49aull, 0x6f0f2cabb80ed712ull, 0x02784b2b35f7db09ull, 0xe67c971bbf488913ull, 0xeae906b6407134baull, 0xd25f03d46d8a1252ull, 0x94bf4cc67fc6b9ccull, 0xe87a2d71e05dac21ull, 0xe2e7c710ded40d15ull},
     {0x62e0329a13671f20ull, 0xf160131cee06a163ull, 0xb17e0222e46dc6c9ull, 0x7a9e89fdec7ff83dull, 0xf89fe833a0a6af58ull}},
    {"P010",
     {0xe220714f062bca17ull, 0x666e4d9ff69c9716ull, 0xcf8077925ae42857ull, 0xfbb482bdbabe4fe1ull, 0xd298b6a2793cc4b8ull, 0xeac67d841e096296ull, 0xbb3632339b3da99cull, 0x965eb192caac61ccull, 0x7be08cb03d554151ull, 0x60fecdd0565be2c4ull, 0x3c20e213267600bdull, 0xd67e55b4b19a77c0ull},
     {0x8c3bd0a997996844ull, 0xde375bc716e343d9ull, 0x85906d990f4b3940ull, 0x17132b20c3793b13ull, 0x2c15989884edb2d6ull}},
    {"YUY2",
     {0x6690f1ea38ff2301ull, 0xbc14ab7be0e6bd76ull, 0x91cd6bfbaa0313aaull, 0xa5dfdce020636638ull, 0xb914ea21f642ada4ull, 0xadd9f146f6a319f2ull, 0x643bd63c89ea9021ull, 0x19c263e0b262d477ull, 0x009ed1a4fa24a9d1ull, 0xc39e724175b0c86eull, 0xe87a2d71e05dac21ull, 0xb26dceecde2faef6ull},
     {0x6166e82ce14824e9ull, 0xf4237f87188a32e1ull, 0x90bd77822da7a81cull, 0x2dbe8b02ff8059dcull, 0xd3f64ed78f39ee6cull}},
    {"X010",
     {0x051ff095426cf962ull, 0x8d5f70639aa97797ull, 0xf2d8562577fdcf8bull, 0x5f1f3ab15c0eacfdull, 0x17f8f65a5d46963cull, 0x8f6aba0dd63e3adeull, 0x80761706c43140f1ull, 0x4eccf7136eebd6b6ull, 0xb84769b6472bb66dull, 0x4cbda97fafb96daeull, 0x4fcdc7f3965d9eb9ull, 0xa34c50111b545e2cull},
     {0x857203cb79ab9a4full, 0xe15da44c93b8fb7cull, 0x9b0eff9b630eb240ull, 0xfa91f6f4ce99a9f9ull, 0xc30f91ba1ed7fbe2ull}},
    {"X012",
     {0xfdcb12ba17f2a689ull, 0x12def36001dce0faull, 0xb189c991bb8547a9ull, 0xd97848748afbc1e1ull, 0x30edaf2ce31b6c36ull, 0x0498b8466ceea251ull, 0x1afc6827598ab257ull, 0x6acaa6129ed6e8f8ull, 0x35b867514f8f98f6ull, 0x8847aaa38b9cf4b0ull, 0xb488b807693b1c68ull, 0xaf83448ce77cdfdcull},
     {0x0b4f1bc5a458cb9full, 0x3a9285da1530b770ull, 0xc4871c5335394b77ull, 0x14d7f660795497b1ull, 0x7b9d5bb01e6a5543ull}},
    {"X014",
     {0xc869309df476dcbfull, 0xfaf4c3cf996bbe00ull, 0x3b3baeea07f1986cull, 0x0271dc3a004a5ac3ull, 0x25d960ed373cea36ull, 0x8146ff9862ce1e15ull, 0xd222552893f3a9f0ull, 0x93b797d4aae7d33dull, 0x8ccc6bc1849d4840ull, 0xbdc1aee1f4c33e7eull, 0x7e75524afc997432ull, 0x777eeb5b38fc8b81ull},
     {0x6ced72ddaafdb303ull, 0x8d59a4e65c2ffdd2ull, 0x84779e7bc0b41730ull, 0xdb27fee0c57ba388ull, 0x9d48fdd4fe2c9326ull}},
    {"X009",
     {0x75c92700279e38b2ull, 0xbbe56dec49aef6f1ull, 0x8dff26884edd5ddeull, 0x715cbb50ece328d9ull, 0x89e87486ce240e62ull, 0x8af90395082a0793ull, 0x75c92700279e38b2ull, 0x89ea349ef0c8d443ull, 0x75c92700279e38b2ull, 0x9485e227f224ab79ull, 0xe87a2d71e05dac21ull, 0xa4970b96fd30bfc4ull},
     {0x5a11910e3c42dc8dull, 0xeb7aec25779ce18dull, 0x43e46ed58523a8a9ull, 0x23d6dfbc8a8be6e7ull, 0x74969f34e231e7caull}},
    {"I422",
     {0xc9ccef662aa1c7f7ull, 0x40cc7c887a17794bull, 0x362875a341cea158ull, 0xc29a87311bc0217full, 0x7fdc7f66b8ab4d08ull, 0xa15a7c8df7810edaull, 0x9668f7a4f10fece1ull, 0xe2ceacb6ebb61930ull, 0x9563886c4a6acff9ull, 0xd4aaaba7188ae94aull, 0xe87a2d71e05dac21ull, 0xa2d2da3252a46967ull},
     {0x78e55344e433b086ull, 0x79d8c2f9865f5db6ull, 0x36a6d93f19afe5cbull, 0x2a2f6dc3ab125e8cull, 0xf0aa4a71a1adb7aaull}},
    {"X210",
     {0x80a044b7beeafad1ull, 0xd9f9971313925d15ull, 0xe1a1a7f0a755c17cull, 0x5ca1534737aa6e8cull, 0xaf3fcbb236d0a815ull, 0x0b23ca8112fd5494ull, 0x80a044b7beeafad1ull, 0x4bcea792df385e4dull, 0x80a044b7beeafad1ull, 0x903b612726fcc397ull, 0x3f7dc53f4d094733ull, 0x50017996d0245f47ull},
     {0x3e6f166e83d3a301ull, 0x5c3ccd531ede9deaull, 0x21a31e64d06cc12aull, 0x43fb0ffe3030de84ull, 0x3d444501d7c49a05ull}},
    {"X212",
     {0x01b4ac275db2f482ull, 0xbb662c2000e4867full, 0x2f5430931b8c87bcull, 0x344837ca6c5806c8ull, 0x7aff4c0911327652ull, 0x848c4f8e2d650f46ull, 0xb97eddf4b79f49e1ull, 0x14e0073392309e68ull, 0x9147f9ac623281b9ull, 0x0b297730c0d39fdfull, 0xbded5357001dbf35ull, 0xb84c7cdc9f48f69dull},
     {0xb607857f0fee7d5full, 0x1aae844f2d736facull, 0x7afbcd610bf75dd3ull, 0x905d65e1c5400d8aull, 0xca3498c5e16c12a9ull}},
    {"I444",
     {0x1a1d24b5689923e7ull, 0xba6f8a881853a768ull, 0xa0b8b7082d242375ull, 0x74b334b0c0848b1eull, 0x78d6188354959669ull, 0x9ad7b2b3edafad92ull, 0x3d0b49cd7628709dull, 0x54aad23d160eeb8aull, 0x4afa5645f9d8d76cull, 0x538d69f4f209ff97ull, 0xe87a2d71e05dac21ull, 0xde3dcccd0ad12e17ull},
     {0xd9942c536b63da3full, 0xc68a459dda491f8bull, 0x03df5bce89fc832dull, 0x44019f2ff6582d43ull, 0xb61f6e3ff021487full}},
    {"X410",
     {0xca4edaac557441e4ull, 0xa037c35a3a94e409ull, 0x00b819968f93e501ull, 0x81c8bbe0433413a6ull, 0x1fd26a03fce3c106ull, 0xbcb4b32165b266bfull, 0xca4edaac557441e4ull, 0xa936b8ea584c52f1ull, 0xb3ee118c90f60a8full, 0x5ebd87b0068eb848ull, 0x45591ca99ec59692ull, 0x3fd2072150437eceull},
     {0xee41a753f191d4faull, 0xcef815774e0124b8ull, 0xf21be4db39b93129ull, 0xe92cf85814198370ull, 0x3c3001aef5f3ef37ull}},
    {"X412",
     {0x2936028e2401116eull, 0x9a9a220b1c869e76ull, 0x600b26566f14bf59ull, 0x341fa3d39c99ad27ull, 0x6b99fe6248ecddfeull, 0x08bda5a5a50ead9full, 0x2936028e2401116eull, 0x6a85686a0a8c0fbbull, 0xa153d01c817a1c7eull, 0x927b5caf54677ccdull, 0xaa369e70c766b126ull, 0xdd27fab809c2ebf0ull},
     {0xd41b6718c7ea972aull, 0xb22fb5275adadeb0ull, 0x1e031734809a2be6ull, 0x87f15f4b1d0a8865ull, 0x2146f5db3a6d4aa0ull}},
    {"GRAY",
     {0x59fa07a97f415422ull, 0xdc656437648d1415ull, 0xac6118091e6de3fdull, 0x59fa07a97f415422ull, 0x0597646dc6d45990ull, 0xd3efe3ebbfa2626aull, 0x1a08c3eb263a016cull, 0x26b4937f445723c7ull, 0x79b3e49b721bf9deull, 0xa84011e2959835e4ull, 0xe87a2d71e05dac21ull, 0xe25c916b0ecf3ea2ull},
     {0x03705a54e1c24b2bull, 0x2d38b22aa094c99dull, 0x4aeb61c64e14fa92ull, 0x5db2db0e664fa79aull, 0x299ff71d9a8c351bull}},
    {" Y10",
     {0x2766523eb86e67bbull, 0xad686402b665d2e9ull, 0xcbb8550121a09ec8ull, 0x2766523eb86e67bbull, 0x9c568bcfb4ab52b4ull, 0x6506f59be39b36a7ull, 0x2766523eb86e67bbull, 0xc7a36a56f6c5f69bull, 0x0ff2148e9d35e0d5ull, 0x50a4c7846c64898dull, 0xf691cc81c9cbbffaull, 0xfaaef548ab25cbceull},
     {0x356bd8b323955409ull, 0xcafe1c83507c9b39ull, 0x33c39009c78c8816ull, 0xe39e33342f063f1bull, 0x19a1e1b1bf654280ull}},
    {" Y12",
     {0x0bec1117462d1ac6ull, 0x512b8cb84f234e8aull, 0x19837287fa73df25ull, 0x0bec1117462d1ac6ull, 0xb7030e61dd07d763ull, 0xd2d19b1ea3dd5e65ull, 0x0bec1117462d1ac6ull, 0xb6c37566d1b3d7e3ull, 0x6607e328abc6b818ull, 0xa1755ff88a3e8fe4ull, 0x045dcdaf6036c6c4ull, 0xf88657e5fb7a818dull},
     {0x50cb1f59da522827ull, 0x84df34352e01e931ull, 0xe3047c6b81d5b2f2ull, 0x862d1235e777acc5ull, 0xb71b7882d84eab36ull}},
    {" Y14",
     {0xcf45fd81ba17160eull, 0x8b760eec86123e80ull, 0xccf37446323f49ecull, 0xcf45fd81ba17160eull, 0x520dc1fe8c7dc799ull, 0xeec64e574f62228full, 0xcf45fd81ba17160eull, 0x45ec2d392026badeull, 0x67af5b3b091658fbull, 0x95cdb869fa7f7218ull, 0xcef7b3bd9d2a5e87ull, 0xbb188745ce2c3b5dull},
     {0x72b17308502d3facull, 0xfaa3c7606e4ddea1ull, 0xfdb9ea3eff5ca73cull, 0x72efbaec1b9c7bb4ull, 0xa5442600f03dfec0ull}},
    {"X016",
     {0xf2e88d1e623fda1cull, 0x8e9787155a8a0980ull, 0x7a467808bb5dc449ull, 0xc2e0108845fa00e2ull, 0x16aa1aaee36ba72cull, 0xbe502a8b643e9d35ull, 0xcbf3e3c22b1c0fb5ull, 0xc87ca58c5feffdb9ull, 0x0fb3f66c97189df1ull, 0xeb4870c61e6aaad9ull, 0xd145ad6e9045bed8ull, 0xd9b9b4f34e200d5dull},
     {0xcd9715c1f8e309daull, 0x799c3c1c46ac083full, 0x34995ac2bcee608full, 0x587eac5c2acf6edaull, 0x25fe6588e9b5dba2ull}},
    {"X416",
     {0xe396e2967d0034f8ull, 0xcfe69168180c36e2ull, 0x964a72681d86723aull, 0x05a75411181aa6afull, 0x2ace80e4f60d41f7ull, 0x5f2192988ef6a778ull, 0xaea15be8d3e1c578ull, 0x099b7287447d1799ull, 0x4c383656d0d0203full, 0x0188a1b49055587dull, 0x725d53cac560271full, 0x7ac3ae08c0d51fa2ull},
     {0x2f4e353bd620050aull, 0x63a4e07e1a29af79ull, 0xa16d2874e26c5b83ull, 0x103ba230d8a72622ull, 0xce5f3219ee42bb9cull}},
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
    {"P010", 10, 0xd07658be6ace8466ull},
    {"X016", 10, 0x2184e9659d20a7b0ull},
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
