#include "engine/SerialPlan.h"

#include <charconv>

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
