#include "hardware/dynamic_library.h"

#include <string_view>

#include "core/backend.h"
#include "platform/system_library.h"

namespace hevc::decoder::hardware {

namespace {

constexpr std::size_t name_units = 1024;

// Appends a zero-terminated string at `length`; false when it does not fit with its terminator.
bool append(std::array<char16_t, name_units>& to, std::size_t& length, std::u16string_view text) {
    if (text.size() >= to.size() - length) {
        return false;
    }
    text.copy(to.data() + length, text.size());
    length += text.size();
    to[length] = u'\0';
    return true;
}

}  // namespace

bool DynamicLibrary::load(const char* name, const char* extension) {
    std::array<char16_t, name_units> wide_name{};
    std::array<char16_t, name_units> wide_extension{};
    if (!quorvane::platform::ansi_to_utf16(name, wide_name) ||
        (extension != nullptr && !quorvane::platform::ansi_to_utf16(extension, wide_extension))) {
        unload();
        file_name_[0] = u'\0';
        record_failure(quorvane::platform::file_name_too_long_error());
        return false;
    }
    return loadWide(wide_name.data(), extension != nullptr ? wide_extension.data() : nullptr);
}

bool DynamicLibrary::loadWide(const char16_t* name, const char16_t* extension) {
    unload();
    file_name_[0] = u'\0';
    last_error_ = 0;
    last_error_text_[0] = '\0';
    std::size_t length = 0;
    if (!append(file_name_, length, name) || !append(file_name_, length, u".") ||
        !append(file_name_, length, extension != nullptr ? extension : u"dll")) {
        file_name_[0] = u'\0';
        record_failure(quorvane::platform::file_name_too_long_error());
        return false;
    }
    uint32_t error = 0;
    module_ = quorvane::platform::open_system_library(file_name_.data(), error);
    if (module_ == nullptr) {
        file_name_[0] = u'\0';
        record_failure(error);
        return false;
    }
    loaded_ = true;
    return true;
}

void* DynamicLibrary::symbol(const char* name) {
    if (!loaded_) {
        // Looked up without a library, the system would search the host program itself.
        record_failure(quorvane::platform::invalid_library_error());
        return nullptr;
    }
    uint32_t error = 0;
    void* address = quorvane::platform::system_library_symbol(module_, name, error);
    if (address == nullptr) {
        record_failure(error);
    }
    return address;
}

bool DynamicLibrary::unload() {
    if (loaded_) {
        quorvane::platform::close_system_library(module_);
    }
    module_ = nullptr;
    loaded_ = false;
    return true;
}

void DynamicLibrary::record_failure(uint32_t error) {
    last_error_ = error;
    quorvane::platform::system_error_text(error, last_error_text_);
}

void* load_entry_point(DynamicLibrary& library, const char* name, const char* entry) {
    if (!library.load(name, "dll")) {
        throw HardwareAccelerationException("Failed to load dynamic library");
    }
    void* address = library.symbol(entry);
    if (address == nullptr) {
        throw HardwareAccelerationException("Failed to export symbol from dynamic library");
    }
    return address;
}

}  // namespace hevc::decoder::hardware
