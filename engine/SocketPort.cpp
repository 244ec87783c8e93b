// The socket:// port: raw TCP to a network printer.

#include <algorithm>
#include <cerrno>
#include <thread>
#include <utility>

#include <linux/sockios.h>
#include <netdb.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include "engine/Numbers.h"
#include "engine/PortParts.h"

namespace tagsmith::port {
namespace {

// socket://HOST:PORT: raw TCP, as the port 9100 of a network printer.
class SocketPort : public PrinterPort {
public:
    SocketPort(std::string target, std::string host, std::string service)
        : target_(std::move(target)), host_(std::move(host)), service_(std::move(service))
    {
    }
    ~SocketPort() override { abandon(); }

    Status open() override
    {
        addrinfo hints{};
        hints.ai_family = AF_UNSPEC;
        hints.ai_socktype = SOCK_STREAM;
        hints.ai_flags = AI_NUMERICSERV;
        addrinfo* found = nullptr;
        if (const int error = ::getaddrinfo(host_.c_str(), service_.c_str(), &hints, &found); error != 0) {
            return Status::failure(
                "Cannot reach the printer port '" + target_ +
                "': " + (error == EAI_SYSTEM ? systemReason(errno) : std::string(gai_strerror(error))));
        }
        // Connecting has the same bound as writing: a printer that does not answer is given up.
        Patience patience(control_, stallLimit_);
        Status last = Status::failure("Cannot connect to the printer port '" + target_ +
                                      "': " + systemReason(ECONNREFUSED));
        for (addrinfo* address = found; address && descriptor_ < 0; address = address->ai_next) {
            last = connectTo(*address, patience);
            if (!last && control_ && control_->cancelRequested())
                break;
        }
        ::freeaddrinfo(found);
        if (descriptor_ < 0)
            return last;
        patience.done();
        sent_ = 0;
        return {};
    }

    Status write(const char* data, std::size_t size) override
    {
        Patience patience(control_, stallLimit_);
        return writeAll(descriptor_, data, size, target_, true, patience, sent_);
    }

    // Ends the job as a raw-port sender must: the sending side is shut down, and the printer is
    // waited for (within the limits) until it closes its side, its back-channel bytes read and
    // dropped. A printer that resets the connection, or closes it before it has taken every
    // byte, fails the job: without this wait such a job would look printed.
    Status close() override
    {
        if (descriptor_ < 0)
            return {};
        Status status = finish();
        abandon();
        return status;
    }

    void abandon() override
    {
        if (descriptor_ >= 0)
            ::close(std::exchange(descriptor_, -1));
    }

    std::string name() const override { return target_; }

private:
    Status connectTo(const addrinfo& address, Patience& patience)
    {
        const int descriptor = ::socket(address.ai_family, address.ai_socktype | SOCK_CLOEXEC | SOCK_NONBLOCK,
                                        address.ai_protocol);
        if (descriptor < 0)
            return Status::failure("Cannot connect to the printer port '" + target_ +
                                   "': " + systemReason(errno));
        if (::connect(descriptor, address.ai_addr, address.ai_addrlen) != 0) {
            if (errno != EINPROGRESS) {
                const int error = errno;
                ::close(descriptor);
                return Status::failure("Cannot connect to the printer port '" + target_ +
                                       "': " + systemReason(error));
            }
            for (;;) {
                if (patience.givesUp() || (control_ && control_->cancelRequested())) {
                    ::close(descriptor);
                    return cancelledOn(target_);
                }
                if (patience.stalled()) {
                    ::close(descriptor);
                    return Status::failure("Cannot connect to the printer port '" + target_ +
                                           "': no answer within " + secondsText(patience.limit()));
                }
                patience.waiting();
                pollfd watched{descriptor, POLLOUT, 0};
                if (::poll(&watched, 1, static_cast<int>(kWaitSlice.count())) > 0)
                    break;
            }
            int error = 0;
            socklen_t length = sizeof error;
            if (::getsockopt(descriptor, SOL_SOCKET, SO_ERROR, &error, &length) != 0)
                error = errno;
            if (error != 0) {
                ::close(descriptor);
                return Status::failure("Cannot connect to the printer port '" + target_ +
                                       "': " + systemReason(error));
            }
        }
        descriptor_ = descriptor;
        return {};
    }

    // Bytes written but not yet acknowledged by the printer.
    std::uint64_t unacknowledged() const
    {
        int queued = 0;
        if (::ioctl(descriptor_, SIOCOUTQ, &queued) != 0 || queued < 0)
            return 0;
        return static_cast<std::uint64_t>(queued);
    }

    Status lostConnection(int error) const
    {
        return Status::failure("The printer at '" + target_ +
                               "' closed the connection before it took the whole job (" +
                               groupedCount(sent_) + " bytes sent): " + systemReason(error));
    }

    int pendingError() const
    {
        int error = 0;
        socklen_t length = sizeof error;
        if (::getsockopt(descriptor_, SOL_SOCKET, SO_ERROR, &error, &length) != 0)
            return errno;
        return error;
    }

    Status finish()
    {
        if (::shutdown(descriptor_, SHUT_WR) != 0) {
            // A printer that reset the connection already: its reason is the one to tell.
            const int error = errno;
            const int pending = pendingError();
            return lostConnection(pending != 0 ? pending : error);
        }
        Patience patience(control_, stallLimit_);
        std::uint64_t waitingFor = unacknowledged();
        Clock::time_point allAcknowledged{}; // the epoch until every byte is acknowledged
        char discard[4096];
        for (;;) {
            const ssize_t got = ::recv(descriptor_, discard, sizeof discard, MSG_DONTWAIT);
            if (got > 0) {
                patience.took(0); // the printer talks back: it is alive
                continue;
            }
            if (got == 0)
                break; // the printer closed its side
            if (errno == EINTR)
                continue;
            if (errno != EAGAIN && errno != EWOULDBLOCK)
                return lostConnection(errno);
            const std::uint64_t queued = unacknowledged();
            if (queued < waitingFor)
                patience.took(waitingFor - queued);
            waitingFor = queued;
            if (patience.givesUp())
                return cancelledOn(target_);
            // A printer that keeps the connection open once it has acknowledged every byte (and
            // the end of the job) has the whole job; it is not waited for long.
            if (queued == 0) {
                const auto now = Clock::now();
                if (allAcknowledged == Clock::time_point{})
                    allAcknowledged = now;
                if (now - allAcknowledged >= kOpenAfterJob) {
                    patience.done();
                    return {};
                }
            } else if (patience.stalled()) {
                return stalledOn(target_, patience.limit(), sent_ - std::min(sent_, queued));
            }
            patience.waiting();
            pollfd watched{descriptor_, POLLIN, 0};
            ::poll(&watched, 1, static_cast<int>(kWaitSlice.count()));
        }
        // The printer closed its side. Bytes it had not acknowledged by then are answered with a
        // reset, which arrives shortly: they were not printed. (A reset empties the queue after
        // it records its error, so the queue is looked at before the error.)
        for (;;) {
            const std::uint64_t queued = unacknowledged();
            if (const int error = pendingError(); error != 0)
                return lostConnection(error);
            if (queued == 0)
                break;
            if (patience.givesUp())
                return cancelledOn(target_);
            if (patience.stalled())
                return lostConnection(ECONNRESET);
            patience.waiting();
            std::this_thread::sleep_for(milliseconds(10));
        }
        patience.done();
        return {};
    }

    // How long a printer that has acknowledged the whole job may keep the connection open.
    static constexpr milliseconds kOpenAfterJob{10000};

    std::string target_;
    std::string host_;
    std::string service_;
    int descriptor_ = -1;
    std::uint64_t sent_ = 0;
};

} // namespace

std::unique_ptr<PrinterPort> makeSocketPort(std::string target, std::string host, std::string service)
{
    return std::make_unique<SocketPort>(std::move(target), std::move(host), std::move(service));
}

} // namespace tagsmith::port
