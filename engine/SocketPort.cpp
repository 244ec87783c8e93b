// The socket:// port: raw TCP to a network printer.

#include <algorithm>
#include <cerrno>
#include <thread>
#include <utility>

#include <linux/sockios.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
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
        Patience patience(control_, stallLimit_, cancelGraceUntil_);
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
        written_ = 0;
        delivered_ = 0;
        lastTaken_ = Clock::now();
        shutDown_ = false;
        return {};
    }

    Status write(const char* data, std::size_t size) override
    {
        Patience patience(control_, stallLimit_, cancelGraceUntil_);
        return writeAll(descriptor_, data, size, target_, true, patience, written_,
                        [this] { return delivered(); });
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
        if (!status) {
            // A cancelled job gives the port up itself, once the row in progress had its grace.
            if (!control_ || !control_->cancelRequested())
                abandon();
            return status;
        }
        delivered_ = written_;
        ::close(std::exchange(descriptor_, -1));
        return {};
    }

    // A plain close would leave the kernel sending what it holds long after the job ended: a
    // printer that takes nothing now would print it later, rows the operator was told were not
    // printed. The connection is reset instead (a linger of zero), which drops every byte the
    // printer has not acknowledged; what it acknowledged is counted first.
    void abandon() override
    {
        if (descriptor_ < 0)
            return;
        // Bytes sent but not yet acknowledged reach a printer that is taking data before the
        // reset does (a receiver may delay its acknowledgement by tens of milliseconds), so they
        // count while the printer is taking data; over a connection that carries nothing back
        // any more they are lost with it.
        const std::uint64_t acknowledged = delivered();
        const std::uint64_t sent = written_ - std::min(unsent(), written_);
        const bool alive = connected() && (sent == acknowledged || Clock::now() - lastTaken_ < kStillTaking);
        if (alive)
            delivered_ = std::max(delivered_, sent);
        const linger reset{1, 0};
        ::setsockopt(descriptor_, SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
        ::close(std::exchange(descriptor_, -1));
    }

    std::uint64_t delivered() override
    {
        if (descriptor_ >= 0) {
            const std::uint64_t queued = std::min(unacknowledged(), written_);
            if (written_ - queued > delivered_) {
                delivered_ = written_ - queued;
                lastTaken_ = Clock::now();
            }
        }
        return delivered_;
    }

    void awaitDelivered(std::uint64_t bytes, Clock::time_point until) override
    {
        while (descriptor_ >= 0 && delivered() < std::min(bytes, written_) && Clock::now() < until) {
            if (pendingError() != 0)
                return; // the printer is gone; nothing more arrives
            std::this_thread::sleep_for(milliseconds(5));
        }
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

    // Bytes written but not yet acknowledged by the printer: the kernel's send queue (which
    // keeps its count when the printer resets the connection). Once the sending side is shut
    // down, the queue also holds the end of the stream, which is no byte of the job.
    std::uint64_t unacknowledged() const
    {
        int queued = 0;
        if (::ioctl(descriptor_, SIOCOUTQ, &queued) != 0 || queued < 0)
            return written_; // unknown: nothing more counts as taken
        if (shutDown_ && queued > 0)
            --queued;
        return static_cast<std::uint64_t>(queued);
    }

    // Bytes written that the kernel has not sent yet.
    std::uint64_t unsent() const
    {
        int queued = 0;
        if (::ioctl(descriptor_, SIOCOUTQNSD, &queued) != 0 || queued < 0)
            return written_;
        return static_cast<std::uint64_t>(queued);
    }

    // False once the printer reset the connection.
    bool connected() const
    {
        tcp_info info{};
        socklen_t length = sizeof info;
        return ::getsockopt(descriptor_, IPPROTO_TCP, TCP_INFO, &info, &length) == 0 &&
               info.tcpi_state != TCP_CLOSE;
    }

    // `error` 0: the printer closed its side in order, without a reason of the system's.
    Status lostConnection(int error)
    {
        return Status::failure("The printer at '" + target_ +
                               "' closed the connection before it took the whole job (it took " +
                               groupedCount(delivered()) + " of " + groupedCount(written_) + " bytes)" +
                               (error != 0 ? ": " + systemReason(error) : std::string()));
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
        shutDown_ = true;
        Patience patience(control_, stallLimit_, cancelGraceUntil_);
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
                return stalledOn(target_, patience.limit(), delivered());
            }
            patience.waiting();
            pollfd watched{descriptor_, POLLIN, 0};
            ::poll(&watched, 1, static_cast<int>(kWaitSlice.count()));
        }
        // The printer closed its side. Bytes it had not acknowledged by then are usually answered
        // with a reset, which arrives shortly: they were not printed. A printer that closed its
        // side in order and neither takes the rest nor resets has not printed it either.
        waitingFor = unacknowledged();
        for (;;) {
            const std::uint64_t queued = unacknowledged();
            if (const int error = pendingError(); error != 0)
                return lostConnection(error);
            if (queued == 0)
                break;
            if (queued < waitingFor)
                patience.took(waitingFor - queued);
            waitingFor = queued;
            if (patience.givesUp())
                return cancelledOn(target_);
            if (patience.stalled())
                return lostConnection(0);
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
    // A printer that acknowledged data this recently is taking data.
    static constexpr milliseconds kStillTaking{1000};

    std::uint64_t delivered_ = 0;
    Clock::time_point lastTaken_{}; // when delivered_ last grew
    bool shutDown_ = false;         // the end of the stream is queued
};

} // namespace

std::unique_ptr<PrinterPort> makeSocketPort(std::string target, std::string host, std::string service)
{
    return std::make_unique<SocketPort>(std::move(target), std::move(host), std::move(service));
}

} // namespace tagsmith::port
