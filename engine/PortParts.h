#pragma once
// What every kind of printer port shares: the limits of a wait (the PortTimeout setting and the
// cancel), the messages that tell them, and the loop that writes a buffer to a descriptor that
// does not block. Used by the ports' own files only.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "engine/JobControl.h"
#include "engine/PrinterPort.h"
#include "engine/Status.h"

namespace tagsmith::port {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// A blocked wait looks at the clock and the cancel this often.
constexpr milliseconds kWaitSlice{100};

std::string systemReason(int error);
std::string secondsText(milliseconds duration);

// The limits of one job on a port: how long the printer may take no data, and the cancel. A
// cancel gives up at once: the job itself decides how much of the row in progress may still go
// out, and says so through `graceUntil` (PrinterPort::allowAfterCancel).
class Patience {
public:
    Patience(JobControl* control, milliseconds stallLimit, Clock::time_point graceUntil = {})
        : control_(control), stallLimit_(stallLimit), graceUntil_(graceUntil), lastProgress_(Clock::now())
    {
    }

    void took(std::size_t bytes)
    {
        lastProgress_ = Clock::now();
        if (control_)
            control_->portTook(bytes);
    }
    void waiting() const
    {
        if (control_)
            control_->portWaiting(lastProgress_);
    }
    void done() const
    {
        if (control_)
            control_->portTook(0);
    }
    bool stalled() const { return Clock::now() - lastProgress_ >= stallLimit_; }
    // True once a cancel was asked (and the grace the job allowed after it has run out).
    bool givesUp() const { return control_ && control_->cancelRequested() && Clock::now() >= graceUntil_; }
    milliseconds limit() const { return stallLimit_; }

private:
    JobControl* control_;
    milliseconds stallLimit_;
    Clock::time_point graceUntil_;
    Clock::time_point lastProgress_;
};

Status cancelledOn(const std::string& name);
Status stalledOn(const std::string& name, milliseconds limit, std::uint64_t taken);

// Waits until `descriptor` is ready for `events`, a slice at a time; fails when the printer has
// taken no data for the limit or the job was cancelled.
// `delivered` tells, for the message, how much of the job the printer took.
Status waitFor(int descriptor, short events, Patience& patience, const std::string& name,
               const std::function<std::uint64_t()>& delivered);

// Writes everything or reports why not, adding what the descriptor accepted to `written`. The
// descriptor does not block: a printer that takes no data is waited for within the limits, never
// for ever.
Status writeAll(int descriptor, const char* data, std::size_t size, const std::string& name, bool socket,
                Patience& patience, std::uint64_t& written, const std::function<std::uint64_t()>& delivered);

// The kinds of port that only makePrinterPort makes.
std::unique_ptr<PrinterPort> makeSocketPort(std::string target, std::string host, std::string service);
std::unique_ptr<PrinterPort> makeCupsPort(std::string target, std::string queue);

} // namespace tagsmith::port
