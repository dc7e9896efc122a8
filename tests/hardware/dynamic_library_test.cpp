#include "hardware/dynamic_library.h"

#include <gtest/gtest.h>

#include <string>

#include "core/backend.h"

namespace hevc::decoder::hardware {
namespace {

// A library that every system of the build has, with one of its functions.
#if defined(_WIN32)
constexpr const char* system_name = "kernel32";
constexpr const char* system_extension = "dll";
constexpr const char* system_function = "GetCurrentProcessId";
#else
constexpr const char* system_name = "libc";
constexpr const char* system_extension = "so.6";
constexpr const char* system_function = "getpid";
#endif

std::u16string wide(const char* text) {
    return {text, text + std::char_traits<char>::length(text)};
}

TEST(DynamicLibrary, LoadsASystemLibraryAndResolvesItsFunctions) {
    DynamicLibrary library;
    ASSERT_TRUE(library.load(system_name, system_extension)) << library.lastErrorText();
    EXPECT_TRUE(library.loaded());
    EXPECT_EQ(std::u16string(library.fileName()), wide(system_name) + u"." + wide(system_extension));
    EXPECT_EQ(library.lastError(), 0u);
    EXPECT_NE(library.symbol(system_function), nullptr);

    // A missing symbol records the system's error and leaves the library loaded.
    EXPECT_EQ(library.symbol("qvr_no_such_function"), nullptr);
    EXPECT_NE(library.lastError(), 0u);
    EXPECT_NE(library.lastErrorText()[0], '\0');
    EXPECT_TRUE(library.loaded());

    EXPECT_TRUE(library.unload());
    EXPECT_FALSE(library.loaded());
#if defined(_WIN32)
    // Without an extension the loader is asked for name.dll.
    ASSERT_TRUE(library.load(system_name, nullptr)) << library.lastErrorText();
    EXPECT_EQ(std::u16string(library.fileName()), u"kernel32.dll");
    EXPECT_TRUE(library.unload());
#endif
    // Without a library nothing is looked up, not even in the program itself.
    EXPECT_EQ(library.symbol(system_function), nullptr);
    EXPECT_TRUE(library.unload());
}

TEST(DynamicLibrary, AFailedLoadKeepsTheErrorAndNoFileName) {
    DynamicLibrary library;
    EXPECT_FALSE(library.load("qvr_no_such_library", nullptr));
    EXPECT_FALSE(library.loaded());
    EXPECT_EQ(library.fileName()[0], u'\0');
    EXPECT_NE(library.lastError(), 0u);
    EXPECT_NE(library.lastErrorText()[0], '\0');

    // A name that cannot fit the loader's buffer with its extension is refused before the loader is asked.
    const std::u16string long_name(1020, u'a');
    EXPECT_FALSE(library.loadWide(long_name.c_str(), u"dll"));
    EXPECT_EQ(library.fileName()[0], u'\0');
    EXPECT_NE(library.lastError(), 0u);

    // A later successful load clears the recorded failure.
    ASSERT_TRUE(library.load(system_name, system_extension));
    EXPECT_EQ(library.lastError(), 0u);
    EXPECT_EQ(library.lastErrorText()[0], '\0');
}

TEST(DynamicLibrary, EntryPointsFailWithTheHostsTexts) {
    DynamicLibrary missing;
    try {
        load_entry_point(missing, "qvr_no_such_library", "anything");
        FAIL() << "no exception";
    } catch (const HardwareAccelerationException& e) {
        EXPECT_STREQ(e.what(), "Failed to load dynamic library");
    }
#if defined(_WIN32)
    DynamicLibrary kernel;
    try {
        load_entry_point(kernel, "kernel32", "qvr_no_such_function");
        FAIL() << "no exception";
    } catch (const HardwareAccelerationException& e) {
        EXPECT_STREQ(e.what(), "Failed to export symbol from dynamic library");
    }
    EXPECT_NE(load_entry_point(kernel, "kernel32", system_function), nullptr);
#endif
}

}  // namespace
}  // namespace hevc::decoder::hardware
