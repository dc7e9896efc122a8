// Replays every input that once broke a fuzz target (fuzz/regressions/TARGET/), through the same driver the
// target uses, so that each mended fault stays mended in the ordinary builds. Under ASan a relapse is a report;
// elsewhere it is usually a crash or a hang.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "../../fuzz/converter_driver.h"
#include "../../fuzz/decoder_driver.h"
#include "decode_harness.h"

namespace {

std::vector<std::filesystem::path> regressions(const char* target) {
    const std::filesystem::path folder =
        std::filesystem::path(QVR_FIXTURES) / ".." / ".." / "fuzz" / "regressions" / target;
    std::vector<std::filesystem::path> files;
    if (std::filesystem::is_directory(folder)) {
        for (const auto& entry : std::filesystem::directory_iterator(folder)) {
            if (entry.is_regular_file() && entry.path().filename().string().front() != '.') {
                files.push_back(entry.path());
            }
        }
    }
    std::sort(files.begin(), files.end());
    return files;
}

TEST(FuzzRegressions, DecoderInputsDecodeToTheirEnd) {
    for (const std::filesystem::path& file : regressions("decoder")) {
        SCOPED_TRACE(file.filename().string());
        const std::vector<uint8_t> input = qvr_test::read_stream(file.string());
        const qvr_fuzz::DecoderRun run = qvr_fuzz::DecoderDriver(input.data(), input.size()).run();
        EXPECT_TRUE(run.created);
    }
}

TEST(FuzzRegressions, ConverterInputsConvertOrAreRefused) {
    for (const std::filesystem::path& file : regressions("converter")) {
        SCOPED_TRACE(file.filename().string());
        const std::vector<uint8_t> input = qvr_test::read_stream(file.string());
        const int result = qvr_fuzz::ConverterDriver(input.data(), input.size()).run();
        EXPECT_GE(result, -1);
        EXPECT_LE(result, quorvane::colour::pxc_skipped);
    }
}

}  // namespace
