#pragma once
// Which serial number each label position of each printed row carries. The plan is a stream:
// rows and positions are computed from their index on demand, so a run of a billion labels, or
// a row a billion labels across, costs no more memory than a run of ten.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "engine/Records.h"
#include "engine/Status.h"

namespace tagsmith {

class SerialPlan {
public:
    // The serial text of one position in two pieces (prefix and counter digits, or the typed
    // list entry and nothing), so that composing a row never allocates.
    struct SerialText {
        std::string_view head;
        std::size_t headCharacters; // the digits are ASCII: their characters are their bytes
        std::string_view digits;
    };

    // Room for the digits of one 64-bit counter value.
    using DigitBuffer = std::array<char, 24>;

    class Row {
    public:
        // False for a blank position: past the end of the run, or an empty list entry.
        bool holds(std::uint64_t position) const;
        // The serial text of a position that holds one; `digits` keeps the counter's digits.
        SerialText serial(std::uint64_t position, DigitBuffer& digits) const;

    private:
        friend class SerialPlan;
        Row(const SerialPlan& plan, std::int64_t start) : plan_(&plan), start_(start) {}
        const SerialPlan* plan_;
        std::int64_t start_;
    };

    SerialPlan() = default;

    // A sequential run from `first` to `last`; a numeric part that is not a whole number of
    // 0 or more (in 64 bits) is an error naming the field.
    static Status sequential(std::string_view first, std::string_view last, std::uint64_t across,
                             SerialPlan& plan);
    // The one-row list of up to four serials; more labels across than entries is an error.
    static Status list(const std::array<std::string, kSerialSlots>& serials, std::uint64_t across,
                       SerialPlan& plan);
    // The plan the request asks for (sequential or list).
    static Status fromRequest(const PrintRequest& request, std::uint64_t across, SerialPlan& plan);

    std::uint64_t rowCount() const { return rowCount_; }
    // The first serial in job order (row * across + position), among the positions `first` to
    // `last` of every row, that is longer than `characters`. Its cost does not grow with the run:
    // a run's serials are longest at its ends.
    std::optional<std::uint64_t> firstLongerThan(std::uint64_t characters, std::uint64_t first,
                                                 std::uint64_t last) const;
    std::uint64_t across() const { return across_; }
    // Row `index` (0 .. rowCount() - 1).
    Row row(std::uint64_t index) const;

private:
    bool listMode_ = false;
    std::uint64_t across_ = 1;
    std::uint64_t rowCount_ = 0;
    // Sequential run
    std::int64_t start_ = 0;
    std::int64_t end_ = -1;
    bool padded_ = false;
    std::string prefix_;
    std::size_t prefixCharacters_ = 0;
    // List mode
    std::array<std::string, kSerialSlots> list_;
    std::array<std::size_t, kSerialSlots> listCharacters_{};
};

} // namespace tagsmith
