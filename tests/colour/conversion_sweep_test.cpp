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
     {0x9405bc5139ac0befull, 0xee9d176ae97c679eull, 0x1b6d7ee2f564463eull, 0xa0c107bfb4b96707ull, 0x614ec12ee4a783c8ull, 0xb497dd65b2442a05ull, 0x5542bbc124877b63ull, 0xb5954361ce380b51ull, 0x9b5ac36efe2fa684ull, 0x09f8555869b96f3eull, 0xe87a2d71e05dac21ull, 0x11856e88c36c62bdull},
     {0x961743301f7e4340ull, 0x3bace2772cf57aedull, 0x9f696aa399ef5427ull, 0x947cdff06aec4192ull, 0x7b2dd44ea8f727b5ull}},
    {"NV12",
     {0xfd0fa409ac1c17d2ull, 0x25ac06f9af064c3eull, 0x1789ebbeaa738450ull, 0x3d9a27eac29cb49aull, 0x6f0f2cabb80ed712ull, 0x26f983fdd71a0b87ull, 0xe67c971bbf488913ull, 0xeae906b6407134baull, 0xd25f03d46d8a1252ull, 0x94bf4cc67fc6b9ccull, 0xe87a2d71e05dac21ull, 0x32af858ba3311307ull},
     {0x62e0329a13671f20ull, 0xf160131cee06a163ull, 0xb17e0222e46dc6c9ull, 0x7a9e89fdec7ff83dull, 0xf89fe833a0a6af58ull}},
    {"P010",
     {0xe220714f062bca17ull, 0x666e4d9ff69c9716ull, 0xcf8077925ae42857ull, 0xfbb482bdbabe4fe1ull, 0xd298b6a2793cc4b8ull, 0x10a696dcc70d38cbull, 0xbb3632339b3da99cull, 0x965eb192caac61ccull, 0x7be08cb03d554151ull, 0x60fecdd0565be2c4ull, 0xcd578c8e4f10409cull, 0xd58c489975f92b6full},
     {0x8c3bd0a997996844ull, 0xde375bc716e343d9ull, 0x85906d990f4b3940ull, 0x17132b20c3793b13ull, 0x2c15989884edb2d6ull}},
    {"YUY2",
     {0x6690f1ea38ff2301ull, 0xbc14ab7be0e6bd76ull, 0x91cd6bfbaa0313aaull, 0xa5dfdce020636638ull, 0xb914ea21f642ada4ull, 0x3cb5009e5b8ad8b8ull, 0x643bd63c89ea9021ull, 0x19c263e0b262d477ull, 0x009ed1a4fa24a9d1ull, 0xc39e724175b0c86eull, 0xe87a2d71e05dac21ull, 0x5244de6f4ee010e9ull},
     {0x6166e82ce14824e9ull, 0xf4237f87188a32e1ull, 0x90bd77822da7a81cull, 0x2dbe8b02ff8059dcull, 0xd3f64ed78f39ee6cull}},
    {"X010",
     {0x051ff095426cf962ull, 0x8d5f70639aa97797ull, 0xf2d8562577fdcf8bull, 0x5f1f3ab15c0eacfdull, 0x17f8f65a5d46963cull, 0xb7d6c202ae89179full, 0x80761706c43140f1ull, 0x4eccf7136eebd6b6ull, 0xb84769b6472bb66dull, 0x4cbda97fafb96daeull, 0xd331649867c7169aull, 0x255199e79032e014ull},
     {0x857203cb79ab9a4full, 0xe15da44c93b8fb7cull, 0x9b0eff9b630eb240ull, 0xfa91f6f4ce99a9f9ull, 0xc30f91ba1ed7fbe2ull}},
    {"X012",
     {0x8470826908ddd315ull, 0x3e1e63731263b028ull, 0x76cdcefd9d1e2a51ull, 0x111b132001c7eea9ull, 0xfdade104b1b3fbc0ull, 0x2c0ffb0100637ce7ull, 0x975eab3aa1fe12e3ull, 0x982d6d788ca5eec4ull, 0xb3861e0851138d52ull, 0x8847aaa38b9cf4b0ull, 0x2399e985c9d34f48ull, 0x7e9312d22ecef990ull},
     {0x6a7b23d22c7fa55full, 0xe07919b83ff7f917ull, 0x1077b56cc6d3718full, 0x941f60b58d5e9c22ull, 0x3db936a2b4439844ull}},
    {"X014",
     {0x8a884e266e90c5d5ull, 0xe0273bec218d49d0ull, 0x14b3753fb78689e1ull, 0x7e7f6bedcb19628dull, 0xbe4106204d8016efull, 0x9ab2405937976e08ull, 0x626a390d908d61eaull, 0xc6e83f99ecf9837bull, 0xa3eb58cd650ec5baull, 0xbdc1aee1f4c33e7eull, 0x78c1f9d955ec5b65ull, 0x3a6a4aaac8ec3a5bull},
     {0x30b2dd6f44bfeec3ull, 0x0bbf7fba0cbeec5bull, 0xd62e86f2102507edull, 0x7542321059ad4480ull, 0x74ba8248a8fa0ef0ull}},
    {"X009",
     {0x75c92700279e38b2ull, 0xbbe56dec49aef6f1ull, 0x8dff26884edd5ddeull, 0x715cbb50ece328d9ull, 0x89e87486ce240e62ull, 0xddd1a90e235a0833ull, 0x75c92700279e38b2ull, 0x89ea349ef0c8d443ull, 0x75c92700279e38b2ull, 0x9485e227f224ab79ull, 0xe87a2d71e05dac21ull, 0x78a5b9675d1712d9ull},
     {0x5a11910e3c42dc8dull, 0xeb7aec25779ce18dull, 0x43e46ed58523a8a9ull, 0x23d6dfbc8a8be6e7ull, 0x74969f34e231e7caull}},
    {"I422",
     {0xc9ccef662aa1c7f7ull, 0x40cc7c887a17794bull, 0x362875a341cea158ull, 0xc29a87311bc0217full, 0x7fdc7f66b8ab4d08ull, 0x9b82bcd891eb83ceull, 0x9668f7a4f10fece1ull, 0xe2ceacb6ebb61930ull, 0x9563886c4a6acff9ull, 0xd4aaaba7188ae94aull, 0xe87a2d71e05dac21ull, 0x98761052cf823710ull},
     {0x78e55344e433b086ull, 0x79d8c2f9865f5db6ull, 0x36a6d93f19afe5cbull, 0x2a2f6dc3ab125e8cull, 0xf0aa4a71a1adb7aaull}},
    {"X210",
     {0x80a044b7beeafad1ull, 0xd9f9971313925d15ull, 0xe1a1a7f0a755c17cull, 0x5ca1534737aa6e8cull, 0xaf3fcbb236d0a815ull, 0x7a7ce32a44486873ull, 0x80a044b7beeafad1ull, 0x4bcea792df385e4dull, 0x80a044b7beeafad1ull, 0x903b612726fcc397ull, 0x683f519072876fdeull, 0x0525ef7c2d952da6ull},
     {0x3e6f166e83d3a301ull, 0x5c3ccd531ede9deaull, 0x21a31e64d06cc12aull, 0x43fb0ffe3030de84ull, 0x3d444501d7c49a05ull}},
    {"X212",
     {0x0712b1c6a76b3acbull, 0x425ed9a54b6abbc5ull, 0x7cc138629d222304ull, 0x46615babf878fee6ull, 0x309a5bfcc1e3f6acull, 0xfc899ce523c05df5ull, 0x93d2667d2d8f9dd8ull, 0x84a67be0f7269de1ull, 0x9497ab10c2f1c318ull, 0x0b297730c0d39fdfull, 0xb09d9730a647ff7bull, 0x370a2cf678915319ull},
     {0xae8d5689b253be3eull, 0x07e0082192bb4e12ull, 0xddae95ae430923bcull, 0xd4ee038051d465e0ull, 0x3437ed6cef8385ffull}},
    {"I444",
     {0x1a1d24b5689923e7ull, 0xba6f8a881853a768ull, 0xa0b8b7082d242375ull, 0x74b334b0c0848b1eull, 0x78d6188354959669ull, 0xf77d621a52c68904ull, 0x3d0b49cd7628709dull, 0x54aad23d160eeb8aull, 0x4afa5645f9d8d76cull, 0x538d69f4f209ff97ull, 0xe87a2d71e05dac21ull, 0x3f714fe3948c8435ull},
     {0xd9942c536b63da3full, 0xc68a459dda491f8bull, 0x03df5bce89fc832dull, 0x44019f2ff6582d43ull, 0xb61f6e3ff021487full}},
    {"X410",
     {0xca4edaac557441e4ull, 0xa037c35a3a94e409ull, 0x00b819968f93e501ull, 0x81c8bbe0433413a6ull, 0x1fd26a03fce3c106ull, 0x8956db832ee03df0ull, 0xca4edaac557441e4ull, 0xa936b8ea584c52f1ull, 0xb3ee118c90f60a8full, 0x5ebd87b0068eb848ull, 0x89456f6eec8b0bcaull, 0x400efeaee2a1febeull},
     {0xee41a753f191d4faull, 0xcef815774e0124b8ull, 0xf21be4db39b93129ull, 0xe92cf85814198370ull, 0x3c3001aef5f3ef37ull}},
    {"X412",
     {0xd36f3080e4fb4622ull, 0x04669ee57243cd0full, 0xf094f10a8ff99f54ull, 0x41f6cb385e811407ull, 0x752488d78d72691bull, 0x083915eb0a0e4699ull, 0xd36f3080e4fb4622ull, 0xe8aa324b0ae67ae7ull, 0xaaabf9610d34935aull, 0x927b5caf54677ccdull, 0x1980089578b49317ull, 0x6045ab3b35eb02b5ull},
     {0xf79f493b83ec2366ull, 0xde36dc84ff8ad8c9ull, 0x4478f074a2b77b5eull, 0x198967fb40c41af1ull, 0xade15b6c2e432484ull}},
    {"GRAY",
     {0x59fa07a97f415422ull, 0xdc656437648d1415ull, 0xac6118091e6de3fdull, 0x59fa07a97f415422ull, 0x0597646dc6d45990ull, 0x35542b63ecfd377aull, 0x1a08c3eb263a016cull, 0x26b4937f445723c7ull, 0x79b3e49b721bf9deull, 0xa84011e2959835e4ull, 0xe87a2d71e05dac21ull, 0xabac857832a9552eull},
     {0x03705a54e1c24b2bull, 0x2d38b22aa094c99dull, 0x4aeb61c64e14fa92ull, 0x5db2db0e664fa79aull, 0x299ff71d9a8c351bull}},
    {" Y10",
     {0x2766523eb86e67bbull, 0xad686402b665d2e9ull, 0xcbb8550121a09ec8ull, 0x2766523eb86e67bbull, 0x9c568bcfb4ab52b4ull, 0x87efbbbd0cbf0e87ull, 0x2766523eb86e67bbull, 0xc7a36a56f6c5f69bull, 0x0ff2148e9d35e0d5ull, 0x50a4c7846c64898dull, 0x977973e00be44044ull, 0xe0ad12f1c01a213aull},
     {0x356bd8b323955409ull, 0xcafe1c83507c9b39ull, 0x33c39009c78c8816ull, 0xe39e33342f063f1bull, 0x19a1e1b1bf654280ull}},
    {" Y12",
     {0x3201fa66c746080eull, 0xce80f69ce1ef1fc2ull, 0xfa1db2479e387d09ull, 0x3201fa66c746080eull, 0x1c5eee4aac87d21full, 0xfc2018c0465978c9ull, 0x3201fa66c746080eull, 0xc0b2aba92a7a10abull, 0xd639400e6b3f7460ull, 0xa1755ff88a3e8fe4ull, 0x32737d4fbdd64408ull, 0x441b00e99d8826cdull},
     {0xd20df25d1ace4477ull, 0x3d43f53f81cc02f5ull, 0x02896bb02ebb99a6ull, 0xc44394aaf6c2c4e1ull, 0x59ed93c1e2115eeeull}},
    {" Y14",
     {0xaefbe2ea4bb047c2ull, 0xec60884864b4072cull, 0x76f691638a6f2264ull, 0xaefbe2ea4bb047c2ull, 0x16c5ac02b0f96979ull, 0xc9de58b03b6b48b3ull, 0xaefbe2ea4bb047c2ull, 0x2e8bfc72d3186d2aull, 0xd10681b32872dd9full, 0x95cdb869fa7f7218ull, 0xe3d38017ff4a2687ull, 0x8f726cf6c4e59315ull},
     {0x1f29cebb66630aa8ull, 0x4bda06aa50b6c441ull, 0x15e364681b4f4974ull, 0xddf388f24ab464ccull, 0x1735f97de601e0b8ull}},
    {"X016",
     {0xaff743b2dbb295eaull, 0xfa4887a92d2bf56bull, 0x7a3b9717fef7c883ull, 0xa8a11b2abbdad455ull, 0x66eb12c0cbc81ae6ull, 0x77d72f419a558428ull, 0xc10c6b585a3ccd2full, 0x8e82eaff3a0b1cefull, 0x66967e583a67bd07ull, 0xeb4870c61e6aaad9ull, 0xf534e8613ad83782ull, 0xac4baa88876d3ad2ull},
     {0x0b068cabf7b292c4ull, 0x9f26c5aece77e294ull, 0xb56022dd56fd8552ull, 0x0c0b3c0a83234ebeull, 0x2992884d0a0d320aull}},
    {"X416",
     {0x75ecedd56ec9870bull, 0xd4ee3eeb9345c741ull, 0x292fce3468f3ed70ull, 0x11db0c1b970e7c32ull, 0x96c5929b36ad81d3ull, 0x1832255c133a9cbbull, 0x65d372bcaf7a7fe7ull, 0x842bc4c2d9c308beull, 0x0067e2ea53e04244ull, 0x0188a1b49055587dull, 0x628510e41aeb6065ull, 0x29ba33d298d19653ull},
     {0x639d4b6f7e3be949ull, 0x1c079a37b36ea85cull, 0xf52d53ed7f90888aull, 0xc36b6267843c0098ull, 0x36d14ad9b2a2152eull}},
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
    {"P010", 10, 0xc4a296c851b30fc0ull},
    {"X016", 10, 0xb7fdbed33c8a4166ull},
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
