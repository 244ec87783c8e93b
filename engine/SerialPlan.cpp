#include "engine/SerialPlan.h"

#include <charconv>
#include <limits>

#include "engine/Numbers.h"
#include "engine/Utf8.h"

namespace tagsmith {
namespace {

// The last `count` characters of `text` (all of it when shorter).
std::string_view lastCharacters(std::string_view text, std::size_t count)
{
    std::size_t at = text.size();
    std::size_t seen = 0;
    while (at > 0 && seen < count) {
        --at;
        if (!utf8::isContinuation(text[at]))
            ++seen;
    }
    return text.substr(at);
}

// A plain serial (three characters or fewer) is a number of its own and may be negative; the
// numeric part of a prefixed serial is shown as three digits, which a sign cannot be.
Status readCounter(std::string_view field, std::string_view text, std::string_view numericPart,
                   bool negativeAllowed, std::int64_t& value)
{
    const std::optional<std::int64_t> number = readWholeNumber(numericPart);
    if (!number || (*number < 0 && !negativeAllowed)) {
        std::string message = std::string(field) + " '" + std::string(text) + "' must ";
        if (numericPart.size() != text.size())
            message +=
                "end in three digits (its last three characters are '" + std::string(numericPart) + "')";
        else if (number)
            message += "not be negative after a first serial with a prefix";
        else
            message += "be a whole number";
        return Status::failure(message);
    }
    value = *number;
    return {};
}

} // namespace

Status SerialPlan::sequential(std::string_view first, std::string_view last, std::uint64_t across,
                              SerialPlan& plan)
{
    SerialPlan made;
    made.across_ = across;
    std::string_view startText = first;
    std::string_view endText = last;
    if (utf8::countCharacters(first) > 3) {
        startText = lastCharacters(first, 3);
        made.prefix_ = std::string(first.substr(0, first.size() - startText.size()));
        made.prefixCharacters_ = utf8::countCharacters(made.prefix_);
        made.padded_ = true;
        if (utf8::countCharacters(last) > 3)
            endText = lastCharacters(last, 3);
    }
    if (Status status = readCounter("First Serial Number", first, startText, !made.padded_, made.start_);
        !status)
        return status;
    if (Status status = readCounter("Last Serial Number", last, endText, !made.padded_, made.end_); !status)
        return status;
    if (made.start_ <= made.end_) {
        // In unsigned arithmetic: from a negative start the span can exceed the signed range.
        const std::uint64_t span =
            static_cast<std::uint64_t>(made.end_) - static_cast<std::uint64_t>(made.start_);
        made.rowCount_ = span / across + 1;
    }
    plan = std::move(made);
    return {};
}

Status SerialPlan::list(const std::array<std::string, kSerialSlots>& serials, std::uint64_t across,
                        SerialPlan& plan)
{
    if (across > kSerialSlots) {
        return Status::failure("Non-sequential serial numbers print at most " + std::to_string(kSerialSlots) +
                               " labels across (one per serial field), not " + std::to_string(across));
    }
    SerialPlan made;
    made.listMode_ = true;
    made.across_ = across;
    made.list_ = serials;
    for (std::size_t slot = 0; slot < kSerialSlots; ++slot)
        made.listCharacters_[slot] = utf8::countCharacters(serials[slot]);
    made.rowCount_ = 1;
    plan = std::move(made);
    return {};
}

Status SerialPlan::fromRequest(const PrintRequest& request, std::uint64_t across, SerialPlan& plan)
{
    if (request.nonSequential == SerialMode::List)
        return list(request.serialList, across, plan);
    return sequential(request.firstSerial, request.lastSerial, across, plan);
}

SerialPlan::Row SerialPlan::row(std::uint64_t index) const
{
    if (listMode_)
        return Row(*this, 0);
    // index < rowCount_, so index * across_ <= end_ - start_ and the sum stays within the run.
    return Row(*this, static_cast<std::int64_t>(static_cast<std::uint64_t>(start_) + index * across_));
}

bool SerialPlan::Row::holds(std::uint64_t position) const
{
    if (plan_->listMode_)
        return position < kSerialSlots && !plan_->list_[position].empty();
    // Position p holds counter value start + p while that is not past the end of the run.
    return position <= static_cast<std::uint64_t>(plan_->end_) - static_cast<std::uint64_t>(start_);
}

SerialPlan::SerialText SerialPlan::Row::serial(std::uint64_t position, DigitBuffer& digits) const
{
    if (plan_->listMode_)
        return {plan_->list_[position], plan_->listCharacters_[position], {}};
    const auto value = static_cast<std::int64_t>(static_cast<std::uint64_t>(start_) + position);
    char* begin = digits.data() + 3; // room for the zero padding in front
    const auto result = std::to_chars(begin, digits.data() + digits.size(), value);
    if (plan_->padded_) {
        // The last three characters of "000" followed by the value.
        while (result.ptr - begin < 3)
            *--begin = '0';
        begin = result.ptr - 3;
    }
    return {plan_->prefix_, plan_->prefixCharacters_,
            std::string_view(begin, static_cast<std::size_t>(result.ptr - begin))};
}

} // namespace tagsmith

namespace tagsmith {

std::optional<std::uint64_t> SerialPlan::firstLongerThan(std::uint64_t characters, std::uint64_t first,
                                                         std::uint64_t last) const
{
    if (rowCount_ == 0 || first >= across_ || first > last)
        return std::nullopt;
    last = std::min(last, across_ - 1);
    if (listMode_) {
        for (std::uint64_t position = first; position <= last && position < kSerialSlots; ++position) {
            if (!list_[position].empty() && listCharacters_[position] > characters)
                return position;
        }
        return std::nullopt;
    }
    // The serials of the run are its counter values in order: index i is start + i.
    const std::uint64_t span = static_cast<std::uint64_t>(end_) - static_cast<std::uint64_t>(start_);
    const auto indexOf = [this](std::int64_t value) {
        return static_cast<std::uint64_t>(value) - static_cast<std::uint64_t>(start_);
    };
    // The values whose text is longer: the negative ones from the start up to `negativeEnd`
    // (exclusive index), and the others from `positiveFrom` on.
    std::uint64_t negativeEnd = 0;
    std::uint64_t positiveFrom = std::numeric_limits<std::uint64_t>::max();
    const auto tenTo = [](std::int64_t power) -> std::optional<std::int64_t> {
        if (power >= 19)
            return std::nullopt; // beyond every 64-bit value
        std::int64_t value = 1;
        for (std::int64_t step = 0; step < power; ++step)
            value *= 10;
        return value;
    };
    const auto room = static_cast<std::int64_t>(std::min<std::uint64_t>(characters, 1u << 20)) -
                      static_cast<std::int64_t>(prefixCharacters_);
    if (padded_) {
        if (room < 3)
            positiveFrom = 0; // three digits each
    } else {
        if (start_ < 0) {
            const std::int64_t lastNegative = std::min<std::int64_t>(end_, -1);
            // "-" and the digits: longer when the value has more than room - 1 digits.
            if (room - 1 < 1) {
                negativeEnd = indexOf(lastNegative) + 1;
            } else if (const std::optional<std::int64_t> limit = tenTo(room - 1);
                       limit && start_ <= -*limit) {
                negativeEnd = indexOf(std::min<std::int64_t>(lastNegative, -*limit)) + 1;
            }
        }
        if (end_ >= 0) {
            const std::int64_t firstValue = std::max<std::int64_t>(start_, 0);
            if (room < 1) {
                positiveFrom = indexOf(firstValue);
            } else if (const std::optional<std::int64_t> limit = tenTo(room); limit && *limit <= end_) {
                positiveFrom = indexOf(std::max(firstValue, *limit));
            }
        }
    }
    // The first index from `begin` to `end` (inclusive) whose position is one of those asked for.
    const auto firstAmong = [&](std::uint64_t begin, std::uint64_t end) -> std::optional<std::uint64_t> {
        const std::uint64_t position = begin % across_;
        std::uint64_t index = begin;
        if (position < first) {
            index = begin + (first - position);
        } else if (position > last) {
            const std::uint64_t rowStart = begin - position;
            if (end - rowStart < across_ + first)
                return std::nullopt;
            index = rowStart + across_ + first;
        }
        if (index > end)
            return std::nullopt;
        return index;
    };
    if (negativeEnd > 0) {
        if (const std::optional<std::uint64_t> index = firstAmong(0, negativeEnd - 1))
            return index;
    }
    if (positiveFrom <= span)
        return firstAmong(positiveFrom, span);
    return std::nullopt;
}

} // namespace tagsmith
