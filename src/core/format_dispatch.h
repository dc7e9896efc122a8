// Operations chosen by the picture's sample storage. Whatever touches samples exists once per storage (chroma
// format, luma and chroma in bytes or in 16-bit words) as a template over a SampleFormat; a Manager keeps the
// table of those instances, indexed by format_variant_index, and calls the one of the picture it was built for.
// The index is chosen when the owner is bound to a picture, so no sample loop tests the depth again.
//
// A Manager is a base of its owner and is used by the owner's thread only.
#pragma once

#include <array>
#include <cstdint>
#include <type_traits>
#include <utility>

#include "core/picture.h"

namespace hevc::decoder::model::dispatch {

// The storage that one format_variant_index names. 4:0:0 has no chroma planes, so its deep-chroma indices (8 and
// 12) name the same storage as 0 and 4.
template <uint32_t Variant>
struct SampleFormat {
    static_assert(Variant < dec_hevc_core::format_variant_count);
    static constexpr uint32_t chroma_format = Variant & 3;
    static constexpr bool has_chroma = chroma_format != 0;
    static constexpr uint32_t variant = has_chroma ? Variant : Variant & 4;
    using Luma = std::conditional_t<(Variant & 4) != 0, uint16_t, uint8_t>;
    using Chroma = std::conditional_t<(Variant & 8) != 0 && has_chroma, uint16_t, uint8_t>;
};

template <class Owner, class Signature>
class Manager;

// Owner's operations of type Result (Args...), one per variant. An owner derives from Manager<Owner, Result(Args...)>,
// builds its table once with `table_of` and names the variant at construction or when it is bound to a picture.
// An entry is a plain function that calls the owner's member on the owner, so that a call costs one indirect
// jump and the member is inlined into it.
template <class Owner, class Result, class... Args>
class Manager<Owner, Result(Args...)> {
  public:
    using Operation = Result (*)(Owner& owner, Args... args);
    using Table = std::array<Operation, dec_hevc_core::format_variant_count>;

    // The table whose entry v runs the member that `Pick{}.template operator()<SampleFormat<v>>()` names: the
    // pick is a lambda over the format such as []<class Format>() { return &Owner::template fill<Format>; }.
    // Indices that name the same storage get the same entry.
    template <class Pick>
    static constexpr Table table_of(Pick) {
        return []<uint32_t... Variant>(std::integer_sequence<uint32_t, Variant...>) {
            return Table{&entry<Pick{}.template operator()<SampleFormat<SampleFormat<Variant>::variant>>()>...};
        }
        (std::make_integer_sequence<uint32_t, dec_hevc_core::format_variant_count>{});
    }

    uint32_t variant() const { return variant_; }

  protected:
    Manager(const Table& table, uint32_t variant) : table_(&table), variant_(variant) {}

    void select(uint32_t variant) { variant_ = variant; }

    // Runs the operation of the selected variant.
    Result dispatch(Args... args) {
        return (*table_)[variant_](static_cast<Owner&>(*this), std::forward<Args>(args)...);
    }

  private:
    template <auto Member>
    static Result entry(Owner& owner, Args... args) {
        return (owner.*Member)(std::forward<Args>(args)...);
    }

    const Table* table_;
    uint32_t variant_;
};

}  // namespace hevc::decoder::model::dispatch
