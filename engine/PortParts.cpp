#include "engine/PortParts.h"

#include <cerrno>
#include <cstring>
#include <thread>

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include "engine/Numbers.h"

namespace tagsmith::port {

std::string systemReason(int error)
{
    return std::strerror(error);
}

std::string secondsText(milliseconds duration)
{
    return std::to_string((duration.count() + 500) / 1000) + " s";
}

Status cancelledOn(const std::string& name)
{
    return Status::failure("The job on the printer port '" + name + "' was cancelled");
}

Status stalledOn(const std::string& name, milliseconds limit, std::uint64_t taken)
{
    return Status::failure("The printer at '" + name + "' took no data for " + secondsText(limit) + "; " +
                           groupedCount(taken) + " bytes of the job were taken");
}

// Waits until `descriptor` is ready for `events`, a slice at a time; fails when the printer has
// taken no data for the limit or the job was cancelled.
Status waitFor(int descriptor, short events, Patience& patience, const std::string& name,
               const std::function<std::uint64_t()>& delivered)
{
    for (;;) {
        if (patience.givesUp())
            return cancelledOn(name);
        if (patience.stalled())
            return stalledOn(name, patience.limit(), delivered());
        patience.waiting();
        pollfd watched{descriptor, events, 0};
        const int ready = ::poll(&watched, 1, static_cast<int>(kWaitSlice.count()));
        if (ready > 0)
            return {};
        if (ready < 0 && errno != EINTR)
            return Status::failure("Cannot wait for the printer port '" + name + "': " + systemReason(errno));
    }
}

// Writes everything or reports why not. The descriptor does not block: a printer that takes no
// data is waited for within the limits, never for ever.
Status writeAll(int descriptor, const char* data, std::size_t size, const std::string& name, bool socket,
                Patience& patience, std::uint64_t& written, const std::function<std::uint64_t()>& delivered)
{
    bool refusedWhenReady = false;
    while (size > 0) {
        const ssize_t count =
            socket ? ::send(descriptor, data, size, MSG_NOSIGNAL) : ::write(descriptor, data, size);
        if (count > 0) {
            data += count;
            size -= static_cast<std::size_t>(count);
            written += static_cast<std::uint64_t>(count);
            patience.took(static_cast<std::size_t>(count));
            refusedWhenReady = false;
            if (size > 0 && patience.givesUp())
                return cancelledOn(name);
            continue;
        }
        if (count < 0 && errno == EINTR) {
            if (patience.givesUp())
                return cancelledOn(name);
            continue;
        }
        if (count < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            // A device whose driver cannot be polled says "ready" at once; it is asked again a
            // little later rather than in a tight loop.
            if (refusedWhenReady)
                std::this_thread::sleep_for(milliseconds(10));
            if (Status status = waitFor(descriptor, POLLOUT, patience, name, delivered); !status)
                return status;
            refusedWhenReady = true;
            continue;
        }
        if (count == 0)
            return Status::failure("Cannot write to the printer port '" + name + "': it takes no more data");
        return Status::failure("Cannot write to the printer port '" + name + "': " + systemReason(errno));
    }
    patience.done();
    return {};
}

} // namespace tagsmith::port
