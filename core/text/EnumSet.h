// Sets of enumeration values (one bit per ordinal) and the checked
// conversion of stored ordinals back into enumeration values.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <type_traits>

// A set of values of the enumeration E, whose ordinals are 0 to 63.
template <typename E>
class TEnumSet
{
    static_assert(std::is_enum_v<E>);

public:
    constexpr TEnumSet() = default;
    constexpr TEnumSet(std::initializer_list<E> Items)
    {
        for (E e : Items)
            Include(e);
    }

    static constexpr TEnumSet FromBits(std::uint64_t Bits)
    {
        TEnumSet s;
        s.FBits = Bits;
        return s;
    }
    constexpr std::uint64_t Bits() const { return FBits; }

    constexpr bool Contains(E Value) const { return (FBits & Bit(Value)) != 0; }
    constexpr bool IsEmpty() const { return FBits == 0; }
    constexpr TEnumSet &Include(E Value)
    {
        FBits |= Bit(Value);
        return *this;
    }
    constexpr TEnumSet &Exclude(E Value)
    {
        FBits &= ~Bit(Value);
        return *this;
    }

    constexpr TEnumSet operator|(TEnumSet Other) const { return FromBits(FBits | Other.FBits); }
    constexpr TEnumSet operator&(TEnumSet Other) const { return FromBits(FBits & Other.FBits); }
    constexpr bool operator==(const TEnumSet &) const = default;

private:
    static constexpr std::uint64_t Bit(E Value) { return std::uint64_t(1) << static_cast<int>(Value); }

    std::uint64_t FBits = 0;
};

// The value of ordinal Ordinal in an enumeration whose last value is Last;
// Default for an ordinal outside 0..Last (a damaged or newer file).
template <typename E>
constexpr E EnumFromOrdinal(std::int64_t Ordinal, E Last, E Default)
{
    static_assert(std::is_enum_v<E>);
    return Ordinal >= 0 && Ordinal <= static_cast<std::int64_t>(Last) ? static_cast<E>(Ordinal) : Default;
}

// The stored ordinal of an enumeration value.
template <typename E>
constexpr int Ord(E Value)
{
    static_assert(std::is_enum_v<E>);
    return static_cast<int>(Value);
}
