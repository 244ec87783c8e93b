#pragma once
// What every kind of printer port shares: the limits of a wait (the PortTimeout setting and the
// cancel), the messages that tell them, and the loop that writes a buffer to a descriptor that
// does not block. Used by the ports' own files only.

#include <chrono>
#include <cstddef>
#include <cstdint>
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
// After a cancel, a printer that is still taking data gets this long to take the rest of the
// current write; past it the port gives up, so a cancel ends the job within about a second.
constexpr milliseconds kCancelGrace{700};

std::string systemReason(int error);
std::string secondsText(milliseconds duration);

// The limits of one job on a port: how long the printer may take no data, and the cancel.
class Patience {
public:
    Patience(JobControl* control, milliseconds stallLimit)
        : control_(control), stallLimit_(stallLimit), lastProgress_(Clock::now())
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
    // True once a cancel was asked and its grace has run out.
    bool givesUp()
    {
        if (!control_ || !control_->cancelRequested())
            return false;
        const auto now = Clock::now();
        if (cancelSeen_ == Clock::time_point{})
            cancelSeen_ = now;
        return now - cancelSeen_ >= kCancelGrace;
    }
    milliseconds limit() const { return stallLimit_; }

private:
    JobControl* control_;
    milliseconds stallLimit_;
    Clock::time_point lastProgress_;
    Clock::time_point cancelSeen_{}; // the epoch until a cancel is seen
};

Status cancelledOn(const std::string& name);
Status stalledOn(const std::string& name, milliseconds limit, std::uint64_t taken);

// Waits until `descriptor` is ready for `events`, a slice at a time; fails when the printer has
// taken no data for the limit or the job was cancelled.
Status waitFor(int descriptor, short events, Patience& patience, const std::string& name,
               std::uint64_t taken);

// Writes everything or reports why not. The descriptor does not block: a printer that takes no
// data is waited for within the limits, never for ever.
Status writeAll(int descriptor, const char* data, std::size_t size, const std::string& name, bool socket,
                Patience& patience, std::uint64_t& taken);

// The kinds of port that only makePrinterPort makes.
std::unique_ptr<PrinterPort> makeSocketPort(std::string target, std::string host, std::string service);
std::unique_ptr<PrinterPort> makeCupsPort(std::string target, std::string queue);

} // namespace tagsmith::port
