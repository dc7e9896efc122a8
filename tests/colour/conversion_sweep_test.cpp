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

// The pinned digests are taken over conversions of exactly this picture, so a change to the ramps,
// the noise or the seed arithmetic changes all of them. The generator runs on from plane to plane,
// and bytes beyond row_bytes are not written.
void fill(frame_buffer& f, std::uint32_t seed) {
    std::uint32_t state = seed * 2654435761u + 1;
    for (std::size_t k = 0; k < f.planes.size(); ++k) {
        for (std::uint32_t y = 0; y < f.planes[k].rows; ++y) {
            std::uint8_t* row = f.row(k, y);
            for (std::size_t x = 0; x < f.planes[k].row_bytes; ++x) {
                // Each byte takes three noise bits, 0 to 7, from the middle of the state. The sum
                // wraps at 256: without noise, column 85 in row 0 of plane 0 holds 255 and column
                // 86 holds 258 - 256 = 2.
                state = state * 1103515245u + 12345u;
                // Smooth ramps with a little noise, so that filters and matrices see ordinary pictures.
                row[x] = static_cast<std::uint8_t>((x * 3 + y * 5 + k * 60) + ((state >> 16) & 7));
            }
        }
    }
}

// One kind of request. The last two members have defaults, so that rows of the tables may end
// after source_transfer; the order of the others has to match the positional initialisers.
struct variant {
    std::uint32_t width, height;
    bool bottom_up;
    std::size_t misalign;
    std::uint32_t threads;
    std::uint32_t flags;
    std::uint32_t deinterlacing;
    // Clears progressive on both frames. Deinterlacing is set apart from it, and one of the
    // further requests deinterlaces with this off.
    bool fields;
    // The source range is passed on as it stands. A destination range of 0 means that convert
    // picks one by the destination's family: 1 for RGB, 0 for the rest.
    std::uint32_t source_range, destination_range;
    std::int32_t brightness, sharpness;
    std::int32_t source_transfer;  // 0 unset, 16 PQ
    std::uint32_t vertical_flip = 0;
    std::uint32_t stripe = 0;  // on every side
};

// The sweep's check tests the level 1 bit of this mask to recognise a request of the portable
// kernels alone, so that bit must not be set in a row that still uses vector kernels.
constexpr std::uint32_t no_simd = pxc_flag_no_level1 | pxc_flag_no_level2 | pxc_flag_no_level3;

// A row's index is its identity: pinned lists its digests in this order, and sse2_digests refers
// to index 10, the PQ row. Inserting or moving a row means moving the pinned values with it.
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

// A running 64-bit hash, one multiply for each byte. The start value and the multiplier are part
// of each pinned digest, so neither can change without new values.
struct fnv {
    std::uint64_t h = 1469598103934665603ull;
    // The byte is mixed in before the multiply and the state carries over between calls, so the
    // order of the bytes counts, while two calls give the same hash as one call over the joined
    // bytes.
    void add(const std::uint8_t* p, std::size_t n) {
        for (std::size_t i = 0; i < n; ++i) {
            h = (h ^ p[i]) * 1099511628211ull;
        }
    }
    // Feeds the eight bytes of the value in the machine's own byte order, so the pinned digests
    // belong to little-endian machines.
    void add(std::uint64_t v) { add(reinterpret_cast<const std::uint8_t*>(&v), sizeof v); }
};

// One conversion of the sweep. Every route that the converter plans runs on stages: one that a stage refused is
// reported.
int convert(const variant& v, frame_buffer& source, frame_buffer& destination, const fourcc_info& row) {
    // The log is declared first because the host callbacks come from it, and it has to outlive the
    // master that is created with them.
    message_log log;
    pxc_host_callbacks host = log.host();
    // Each conversion creates and destroys its own master, so no digest depends on state that an
    // earlier conversion left in one.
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
    // One thread also asks for a single job; the other counts, 2 to 4 in the tables, leave the
    // split to the converter.
    settings.flags = v.flags | (v.threads == 1 ? pxc_flag_single_job : 0u);
    settings.thread_count = v.threads;
    settings.deinterlacing = v.deinterlacing;
    settings.brightness = v.brightness;
    settings.sharpness = v.sharpness;
    settings.vertical_flip = v.vertical_flip;
    settings.stripe_left = settings.stripe_right = v.stripe;
    settings.stripe_top = settings.stripe_bottom = v.stripe;
    const int r = pxc_convert_decoded_frame(master, &d, &s, &settings);
    // Read before the master is destroyed, since the route is reached through its instance.
    const pxc_route_t& route = instance.route();
    // A refused conversion, a plain copy and a route without steps have no stages to ask about, so
    // the check is left out for them.
    if (r == 0 && !route.plain_copy && !route.steps.empty()) {
        EXPECT_TRUE(pxc_route_runs_on_stages(route, settings)) << "the stages refuse " << row.name.data();
    }
    // Reached whatever the outcome, because the check above reports a failure without returning
    // and a refused conversion does not leave early.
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

// The digests of one source, indexed like the two request tables from which the arrays take their
// sizes. Too many values fail to compile; a missing one becomes 0, and its request then shows up
// as a mismatch against 0.
struct pinned_source {
    const char* source;
    std::uint64_t requests[std::size(variants)];
    std::uint64_t more_requests[std::size(more_variants)];
};

// clang-format off
constexpr pinned_source pinned[] = {
    {"I420",
     {0x78ec906572a25fcdull, 0x69e695cd77d5f34aull, 0x7ea9d9580d2a8f42ull, 0x3be157cd1692adf2ull, 0xcc2a3bccd5447280ull, 0xb497dd65b2442a05ull, 0xbbce4051249d4e09ull, 0xf547d7b508feebd7ull, 0x2e972455571c5cdeull, 0x09f8555869b96f3eull, 0xe87a2d71e05dac21ull, 0x11856e88c36c62bdull},
     {0x14cb434cf43763bfull, 0x1fd16dc1d597799full, 0x52dd04d9b01f6338ull, 0xa8d63bee874565dbull, 0xb1b244404b102643ull}},
    {"NV12",
     {0x3f3bddac100ac1e6ull, 0xdcab1e6f068ee2f4ull, 0x39814691a5189035ull, 0x0c9dda5a7af2b4deull, 0x4da7ce041addcb23ull, 0x26f983fdd71a0b87ull, 0x33dc64d92bf6c51full, 0x487541d3e39679b6ull, 0xd554c2054a2a4226ull, 0x94bf4cc67fc6b9ccull, 0xe87a2d71e05dac21ull, 0x32af858ba3311307ull},
     {0x4c15ca768806da03ull, 0x5d9e4f510b3b90e1ull, 0x6809d2bb0babe817ull, 0x08bc635b1028fff0ull, 0xa069121f3ea88308ull}},
    {"P010",
     {0x567b22332983cde7ull, 0x8ee9b40e1668208dull, 0x90f7ece87ab5d693ull, 0xfa48e78501ac8e1aull, 0xab3678b055c271efull, 0x10a696dcc70d38cbull, 0xaadd808351ad766cull, 0x3b653ef42c265658ull, 0xbc8c450d2dc1ae01ull, 0x60fecdd0565be2c4ull, 0xcd578c8e4f10409cull, 0xd58c489975f92b6full},
     {0x7ce96b3fd82b5b11ull, 0xfb9217b8eec90640ull, 0x7430f833119cb7ccull, 0xbf0fdc8d14a15dbaull, 0x08e9662671dd76e9ull}},
    {"YUY2",
     {0xe4350c3304610bb1ull, 0x62b29221a11cb380ull, 0xd791082188ade3acull, 0xd78fb6acc1374156ull, 0xf704ed96adc14c1aull, 0x3cb5009e5b8ad8b8ull, 0xf9aaa949a44d4d71ull, 0x720f64db82c10943ull, 0x9b2a2efbddbc57e1ull, 0xc39e724175b0c86eull, 0xe87a2d71e05dac21ull, 0x5244de6f4ee010e9ull},
     {0x2ef47c3b8dd32fd7ull, 0x4fbb20e2291e29baull, 0x07ea6700b84c5f99ull, 0xbd7bf5bda9a9ed67ull, 0x30559a848b348949ull}},
    {"X010",
     {0x257be73e610645ebull, 0x1def225a96c090deull, 0x4b90a2cf9b0c834eull, 0x6186f8a55af0d704ull, 0x5814d47dc79f5172ull, 0xb7d6c202ae89179full, 0xa2667afafa4c04fcull, 0x87cdef6543952fbfull, 0xbc3b42192c63aa9cull, 0x4cbda97fafb96daeull, 0xd331649867c7169aull, 0x255199e79032e014ull},
     {0x5f2da64ddeee205cull, 0x45311a3e70c1f338ull, 0xcc6c967a75eaba10ull, 0x8bf7a738f4e454efull, 0xc3f5762c290fa34aull}},
    {"X012",
     {0x8470826908ddd315ull, 0x3e1e63731263b028ull, 0x76cdcefd9d1e2a51ull, 0x111b132001c7eea9ull, 0xfdade104b1b3fbc0ull, 0x2c0ffb0100637ce7ull, 0x975eab3aa1fe12e3ull, 0x982d6d788ca5eec4ull, 0xb3861e0851138d52ull, 0x8847aaa38b9cf4b0ull, 0x2399e985c9d34f48ull, 0x7e9312d22ecef990ull},
     {0x6a7b23d22c7fa55full, 0xe07919b83ff7f917ull, 0x1077b56cc6d3718full, 0x941f60b58d5e9c22ull, 0x3db936a2b4439844ull}},
    {"X014",
     {0x8a884e266e90c5d5ull, 0xe0273bec218d49d0ull, 0x14b3753fb78689e1ull, 0x7e7f6bedcb19628dull, 0xbe4106204d8016efull, 0x9ab2405937976e08ull, 0x626a390d908d61eaull, 0xc6e83f99ecf9837bull, 0xa3eb58cd650ec5baull, 0xbdc1aee1f4c33e7eull, 0x78c1f9d955ec5b65ull, 0x3a6a4aaac8ec3a5bull},
     {0x30b2dd6f44bfeec3ull, 0x0bbf7fba0cbeec5bull, 0xd62e86f2102507edull, 0x7542321059ad4480ull, 0x74ba8248a8fa0ef0ull}},
    {"X009",
     {0x0f78e941b58525e0ull, 0x4fb75e55fbfe01b5ull, 0x8d764b98e05abdcaull, 0x6b87b65a54ff1c9full, 0x1a6be8407a35c64aull, 0xddd1a90e235a0833ull, 0x0f78e941b58525e0ull, 0xa3f12d5b97f4ab4aull, 0x0f78e941b58525e0ull, 0x9485e227f224ab79ull, 0xe87a2d71e05dac21ull, 0x78a5b9675d1712d9ull},
     {0x4696cd058556186dull, 0x0a255b88ad155e79ull, 0xbb20fff375d26556ull, 0xbb84fa1b44b07014ull, 0x684854864a2381f6ull}},
    {"I422",
     {0x8e84b803bb5deaf8ull, 0xc0d474982a7c4372ull, 0x09066e946c1928ceull, 0x0c0a992bb4ec9171ull, 0x3c4316434034bcb9ull, 0x9b82bcd891eb83ceull, 0x8a2519bef835837aull, 0x2d1b890fb8c55243ull, 0xeb3c5d9e5ce5c8e6ull, 0xd4aaaba7188ae94aull, 0xe87a2d71e05dac21ull, 0x98761052cf823710ull},
     {0x19ba78ba23f1230cull, 0xe908c36e9bd08fe0ull, 0x1bc0c35a67e0a85aull, 0x7de7a8276e3ae8bdull, 0x061f03cad4b4a995ull}},
    {"X210",
     {0x610368b2339079b0ull, 0xb075bb92d3ad40d6ull, 0x2f2c7d72987cc77dull, 0xd058b942aff89d6eull, 0x140d56b1a1d9e9acull, 0x7a7ce32a44486873ull, 0x610368b2339079b0ull, 0xfbaa1645df111794ull, 0x610368b2339079b0ull, 0x903b612726fcc397ull, 0x683f519072876fdeull, 0x0525ef7c2d952da6ull},
     {0xfa6d13d54a40e021ull, 0xff6fc5669e40c15full, 0x50f39bcf96b57d8full, 0xf82150c91f4d1784ull, 0xc97ebe7556c02519ull}},
    {"X212",
     {0x0712b1c6a76b3acbull, 0x425ed9a54b6abbc5ull, 0x7cc138629d222304ull, 0x46615babf878fee6ull, 0x309a5bfcc1e3f6acull, 0xfc899ce523c05df5ull, 0x93d2667d2d8f9dd8ull, 0x84a67be0f7269de1ull, 0x9497ab10c2f1c318ull, 0x0b297730c0d39fdfull, 0xb09d9730a647ff7bull, 0x370a2cf678915319ull},
     {0xae8d5689b253be3eull, 0x07e0082192bb4e12ull, 0xddae95ae430923bcull, 0xd4ee038051d465e0ull, 0x3437ed6cef8385ffull}},
    {"I444",
     {0xea74bd60ea1d7101ull, 0x5da368d4d35625e2ull, 0x94232005e9b898c2ull, 0xae668197c2126a79ull, 0xa7a3004f53ac3985ull, 0xf77d621a52c68904ull, 0x855a7a231de114f7ull, 0x7a575e816e4185c0ull, 0xe25d53d7dc02b972ull, 0x538d69f4f209ff97ull, 0xe87a2d71e05dac21ull, 0x3f714fe3948c8435ull},
     {0xd6756798472c3f27ull, 0x9179c94e83c65e67ull, 0x12ab550ce4563c46ull, 0xabd26484fdb3863eull, 0xad7d55606c599fe7ull}},
    {"X410",
     {0x5d3ec45a6e696469ull, 0xd1ca9d50cdd32735ull, 0x94ab962f2cfb0056ull, 0x62fbd105f419e50dull, 0xdd6e8ae5fce3903bull, 0x8956db832ee03df0ull, 0x5d3ec45a6e696469ull, 0x34c840c3c11e9930ull, 0x06b5bb40bce80c8aull, 0x5ebd87b0068eb848ull, 0x89456f6eec8b0bcaull, 0x400efeaee2a1febeull},
     {0xf53748d734f478dcull, 0x89b7e807f734197dull, 0x1cd96d295558d93cull, 0x2274237482193a9eull, 0x780f2c6d7d32f9c8ull}},
    {"X412",
     {0xd36f3080e4fb4622ull, 0x04669ee57243cd0full, 0xf094f10a8ff99f54ull, 0x41f6cb385e811407ull, 0x752488d78d72691bull, 0x083915eb0a0e4699ull, 0xd36f3080e4fb4622ull, 0xe8aa324b0ae67ae7ull, 0xaaabf9610d34935aull, 0x927b5caf54677ccdull, 0x1980089578b49317ull, 0x6045ab3b35eb02b5ull},
     {0xf79f493b83ec2366ull, 0xde36dc84ff8ad8c9ull, 0x4478f074a2b77b5eull, 0x198967fb40c41af1ull, 0xade15b6c2e432484ull}},
    {"GRAY",
     {0x59fa07a97f415422ull, 0x3d25c64301904131ull, 0xdf84cdaf520e46f9ull, 0x59fa07a97f415422ull, 0x0597646dc6d45990ull, 0x35542b63ecfd377aull, 0x1a08c3eb263a016cull, 0x3f9b973b67ae0d3full, 0x79b3e49b721bf9deull, 0xa84011e2959835e4ull, 0xe87a2d71e05dac21ull, 0xabac857832a9552eull},
     {0x91a96b308a11ccabull, 0x1407e2d593c2018dull, 0x7ba46741648f757aull, 0x55f862c382c67e8eull, 0xfc30b5b50bdd824full}},
    {" Y10",
     {0x2766523eb86e67bbull, 0x929dcc958b490e2dull, 0x0fed030526e0b2c8ull, 0x2766523eb86e67bbull, 0xee63894a11cd383cull, 0x87efbbbd0cbf0e87ull, 0x2766523eb86e67bbull, 0x9f6f05b4caf23293ull, 0x0ff2148e9d35e0d5ull, 0x50a4c7846c64898dull, 0x977973e00be44044ull, 0xe0ad12f1c01a213aull},
     {0x050cab9d9c53ab89ull, 0x5b7c01bd91515991ull, 0xa9c817a29b7cc1d6ull, 0x2df4dfb5e90759b3ull, 0x4d7f5e3f75689630ull}},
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
    // One hash runs through all destinations, so the result depends on the contents and the order
    // of fourcc_info_table too: a row added there, unless it is skipped below, changes the
    // digests.
    fnv d;
    frame_buffer source(source_code, 64, 16);
    // The source is filled once with a fixed seed and serves all destinations, so each conversion
    // has to leave it unchanged.
    fill(source, 7);
    for (const fourcc_info& row : fourcc_info_table) {
        if (row.code == 0x10594150u) {
            continue;
        }
        frame_buffer destination(row.code, v.width, v.height, v.bottom_up, v.misalign);
        const int r = convert(v, source, destination, row);
        // The guards are checked before the result is looked at, so refused conversions are
        // covered too.
        EXPECT_TRUE(destination.guards_intact()) << source_code << " to " << row.name.data();
        // The result goes in even on failure, so a conversion that starts or stops being refused
        // changes the digest. The cast extends the sign: -1 enters as eight bytes of 0xFF.
        d.add(static_cast<std::uint64_t>(r));
        // After a failure the buffer's contents are left out, so the digest does not depend on how
        // far a refused conversion got.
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
    // Index into variants; the further requests have no such exceptions and must give the same
    // bytes with and without the cap.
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
    // Points into the static pinned array, so copies of the case that GoogleTest keeps stay valid.
    const pinned_source* source;
    bool sse2_alone;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// sweep_case; without it a failure would show the parameter as raw bytes.
void PrintTo(const sweep_case& c, std::ostream* os) {
    *os << c.source->source << (c.sse2_alone ? ", SSE2 alone" : "");
}

class ConversionSweep : public ::testing::TestWithParam<sweep_case> {};

TEST_P(ConversionSweep, EveryConversionGivesItsPinnedBytes) {
    const pinned_source& p = *GetParam().source;
    // Level 1 stays allowed under the cap. A cap of 0 adds no flag and doubles as the mark of the
    // uncapped run in the conditions below.
    const std::uint32_t cap = GetParam().sse2_alone ? pxc_flag_no_level2 | pxc_flag_no_level3 : 0u;
    const auto check = [&](variant v, std::uint64_t want, const char* kind, std::size_t k) {
        // Requests of the portable kernels alone are the same under any cap.
        if (cap != 0 && (v.flags & pxc_flag_no_level1) != 0) {
            // The uncapped run still checks these requests, so skipping them here saves time and
            // loses no coverage.
            return;
        }
        v.flags |= cap;
        const std::uint64_t got = digest(p.source, v);
        // std::hex comes after the index, so the index prints in decimal and the digest in the
        // form that pinned uses.
        EXPECT_EQ(got, want) << p.source << " in " << kind << k << std::hex << " got 0x" << got;
    };
    for (std::size_t k = 0; k < std::size(variants); ++k) {
        std::uint64_t want = p.requests[k];
        for (const level_digest& d : sse2_digests) {
            // An exception replaces the pinned value in the capped run alone. The string_view
            // compares characters; comparing the two pointers would ask whether the literals share
            // an address.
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
        // The loop variable is a reference, so &p is the address of the array element. Taken from
        // a copy, the pointer would dangle after the iteration.
        all.push_back({&p, sse2_alone});
    }
    return all;
}

std::string source_name(const ::testing::TestParamInfo<sweep_case>& param) {
    std::string name = param.param.source->source;
    // Parameter names may hold only letters, digits and underscores and must differ within a
    // suite, so " Y10" becomes "Y10", which no other source is called.
    std::erase(name, ' ');
    return name;
}

// The prefixes keep the two suites apart, so the same source name can appear in both: OnStages
// runs uncapped, Sse2Alone under the cap.
INSTANTIATE_TEST_SUITE_P(OnStages, ConversionSweep, ::testing::ValuesIn(sources(false)), source_name);
INSTANTIATE_TEST_SUITE_P(Sse2Alone, ConversionSweep, ::testing::ValuesIn(sources(true)), source_name);

}  // namespace
}  // namespace quorvane::colour
