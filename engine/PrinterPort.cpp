#include "engine/PrinterPort.h"

#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstring>
#include <optional>
#include <thread>
#include <utility>

#include <cups/cups.h>
#include <fcntl.h>
#include <linux/sockios.h>
#include <netdb.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include "engine/JobControl.h"
#include "engine/LazyLibrary.h"

namespace tagsmith {
namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// A blocked wait looks at the clock and the cancel this often.
constexpr milliseconds kWaitSlice{100};
// After a cancel, a printer that is still taking data gets this long to take the rest of the
// current write; past it the port gives up, so a cancel ends the job within about a second.
constexpr milliseconds kCancelGrace{700};

std::string systemReason(int error)
{
    return std::strerror(error);
}

std::string secondsText(milliseconds duration)
{
    return std::to_string((duration.count() + 500) / 1000) + " s";
}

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
Status waitFor(int descriptor, short events, Patience& patience, const std::string& name, std::uint64_t taken)
{
    for (;;) {
        if (patience.givesUp())
            return cancelledOn(name);
        if (patience.stalled())
            return stalledOn(name, patience.limit(), taken);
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
                Patience& patience, std::uint64_t& taken)
{
    bool refusedWhenReady = false;
    while (size > 0) {
        const ssize_t written =
            socket ? ::send(descriptor, data, size, MSG_NOSIGNAL) : ::write(descriptor, data, size);
        if (written > 0) {
            data += written;
            size -= static_cast<std::size_t>(written);
            taken += static_cast<std::uint64_t>(written);
            patience.took(static_cast<std::size_t>(written));
            refusedWhenReady = false;
            if (size > 0 && patience.givesUp())
                return cancelledOn(name);
            continue;
        }
        if (written < 0 && errno == EINTR) {
            if (patience.givesUp())
                return cancelledOn(name);
            continue;
        }
        if (written < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            // A device whose driver cannot be polled says "ready" at once; it is asked again a
            // little later rather than in a tight loop.
            if (refusedWhenReady)
                std::this_thread::sleep_for(milliseconds(10));
            if (Status status = waitFor(descriptor, POLLOUT, patience, name, taken); !status)
                return status;
            refusedWhenReady = true;
            continue;
        }
        if (written == 0)
            return Status::failure("Cannot write to the printer port '" + name + "': it takes no more data");
        return Status::failure("Cannot write to the printer port '" + name + "': " + systemReason(errno));
    }
    patience.done();
    return {};
}

// A device (/dev/usb/lp0) or a file, opened for writing from its start.
class FilePort : public PrinterPort {
public:
    explicit FilePort(std::string path) : path_(std::move(path)) {}
    ~FilePort() override { abandon(); }

    Status open() override
    {
        // A printer that is not plugged in has no device node; creating a plain file in its place
        // would swallow the job and report success.
        const bool device = path_.rfind("/dev/", 0) == 0;
        // Without blocking, so that a printer (or a pipe) that takes no data is waited for within
        // the port's limits instead of for ever.
        const int flags = O_WRONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK | (device ? 0 : O_CREAT);
        Patience patience(control_, stallLimit_);
        for (;;) {
            descriptor_ = ::open(path_.c_str(), flags, 0666);
            if (descriptor_ >= 0)
                break;
            // A named pipe that nobody reads yet: its reader may come.
            if (errno != ENXIO)
                return Status::failure("Cannot open the printer port '" + path_ +
                                       "': " + systemReason(errno));
            if (patience.givesUp())
                return cancelledOn(path_);
            if (patience.stalled())
                return Status::failure("Cannot open the printer port '" + path_ +
                                       "': nothing read from it for " + secondsText(patience.limit()));
            patience.waiting();
            std::this_thread::sleep_for(kWaitSlice);
        }
        patience.done();
        struct stat info {};
        // A device is written from its start anyway; a regular file loses its old content.
        if (::fstat(descriptor_, &info) == 0 && S_ISREG(info.st_mode) && ::ftruncate(descriptor_, 0) != 0) {
            const int error = errno;
            abandon();
            return Status::failure("Cannot empty the printer port '" + path_ + "': " + systemReason(error));
        }
        taken_ = 0;
        return {};
    }

    Status write(const char* data, std::size_t size) override
    {
        Patience patience(control_, stallLimit_);
        return writeAll(descriptor_, data, size, path_, false, patience, taken_);
    }

    Status close() override
    {
        const int descriptor = std::exchange(descriptor_, -1);
        if (descriptor >= 0 && ::close(descriptor) != 0)
            return Status::failure("Cannot finish writing to the printer port '" + path_ +
                                   "': " + systemReason(errno));
        return {};
    }

    void abandon() override
    {
        if (descriptor_ >= 0)
            ::close(std::exchange(descriptor_, -1));
    }

    std::string name() const override { return path_; }

private:
    std::string path_;
    int descriptor_ = -1;
    std::uint64_t taken_ = 0;
};

// Standard output of tagsmith-batch. It is shared with the caller, so it keeps its blocking mode;
// a cancel reaches a blocked write through the signal that asked for it.
class DescriptorPort : public PrinterPort {
public:
    DescriptorPort(int descriptor, std::string name) : descriptor_(descriptor), name_(std::move(name)) {}
    Status open() override { return {}; }
    Status write(const char* data, std::size_t size) override
    {
        Patience patience(control_, stallLimit_);
        return writeAll(descriptor_, data, size, name_, false, patience, taken_);
    }
    Status close() override { return {}; }
    void abandon() override {}
    std::string name() const override { return name_; }

private:
    int descriptor_;
    std::string name_;
    std::uint64_t taken_ = 0;
};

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

// libcups, loaded for the first cups:// job only (engine/LazyLibrary.h).
#define TAGSMITH_LIBCUPS_FUNCTIONS(X)                                                                        \
    X(cupsCancelJob2)                                                                                        \
    X(cupsCreateJob)                                                                                         \
    X(cupsDoRequest)                                                                                         \
    X(cupsEncryption)                                                                                        \
    X(cupsFinishDocument)                                                                                    \
    X(cupsFreeDests)                                                                                         \
    X(cupsGetNamedDest)                                                                                      \
    X(cupsGetOption)                                                                                         \
    X(cupsLastErrorString)                                                                                   \
    X(cupsServer)                                                                                            \
    X(cupsStartDocument)                                                                                     \
    X(cupsUser)                                                                                              \
    X(cupsWriteRequestData)                                                                                  \
    X(httpClose)                                                                                             \
    X(httpConnect2)                                                                                          \
    X(httpSetTimeout)                                                                                        \
    X(ippAddString)                                                                                          \
    X(ippAttributeString)                                                                                    \
    X(ippDelete)                                                                                             \
    X(ippFindAttribute)                                                                                      \
    X(ippGetCount)                                                                                           \
    X(ippGetInteger)                                                                                         \
    X(ippGetStatusCode)                                                                                      \
    X(ippGetString)                                                                                          \
    X(ippNewRequest)                                                                                         \
    X(ippPort)

struct LibCups {
    static constexpr const char* kSoname = "libcups.so.2";
    TAGSMITH_LIBCUPS_FUNCTIONS(TAGSMITH_LAZY_POINTER)
    std::string bind(void* library)
    {
        std::string missing;
        TAGSMITH_LIBCUPS_FUNCTIONS(TAGSMITH_LAZY_BIND)
        return missing;
    }
};

// cups://QUEUE: a raw job through the CUPS scheduler (the server that CUPS_SERVER or the
// client configuration names), waited for until CUPS reports its outcome.
class CupsPort : public PrinterPort {
public:
    CupsPort(std::string target, std::string queue) : target_(std::move(target)), queue_(std::move(queue)) {}
    ~CupsPort() override { abandon(); }

    Status open() override
    {
        patience_.emplace(control_, stallLimit_);
        std::string error;
        cups_ = lazyLibrary<LibCups>(error);
        if (!cups_)
            return Status::failure("Cannot print on the printer port '" + target_ + "': " + error);
        connection_ =
            cups_->httpConnect2(cups_->cupsServer(), cups_->ippPort(), nullptr, AF_UNSPEC,
                                cups_->cupsEncryption(), 1, static_cast<int>(stallLimit_.count()), nullptr);
        if (!connection_)
            return failure("Cannot reach the print scheduler for");
        // Every wait on the scheduler comes back here a few times a second, for the cancel and
        // the limit of the PortTimeout setting.
        cups_->httpSetTimeout(connection_, 0.2, &CupsPort::keepWaiting, this);
        if (cups_dest_t* destination = cups_->cupsGetNamedDest(connection_, queue_.c_str(), nullptr)) {
            cups_->cupsFreeDests(1, destination);
        } else {
            abandon();
            return Status::failure("Cannot print on the printer port '" + target_ +
                                   "': the print scheduler " + cups_->cupsServer() + " has no queue named '" +
                                   queue_ + "'");
        }
        jobId_ = cups_->cupsCreateJob(connection_, queue_.c_str(), "Tagsmith labels", 0, nullptr);
        if (jobId_ <= 0)
            return failure("Cannot create a job on");
        if (cups_->cupsStartDocument(connection_, queue_.c_str(), jobId_, "labels", CUPS_FORMAT_RAW, 1) !=
            HTTP_STATUS_CONTINUE)
            return failure("Cannot start the document on");
        return {};
    }

    Status write(const char* data, std::size_t size) override
    {
        patience_.emplace(control_, stallLimit_);
        if (cups_->cupsWriteRequestData(connection_, data, size) != HTTP_STATUS_CONTINUE)
            return interrupted() ? interruption() : failure("Cannot write to");
        patience_->took(size);
        return {};
    }

    Status close() override
    {
        if (!connection_)
            return {};
        patience_.emplace(control_, stallLimit_);
        if (cups_->cupsFinishDocument(connection_, queue_.c_str()) != IPP_STATUS_OK)
            return interrupted() ? interruption() : failure("Cannot finish the document on");
        Status outcome = waitForOutcome();
        cups_->httpClose(std::exchange(connection_, nullptr));
        jobId_ = 0;
        return outcome;
    }

    void abandon() override
    {
        if (!connection_)
            return;
        cups_->httpClose(std::exchange(connection_, nullptr));
        if (jobId_ > 0)
            cups_->cupsCancelJob2(CUPS_HTTP_DEFAULT, queue_.c_str(), std::exchange(jobId_, 0), 0);
    }

    std::string name() const override { return target_; }

private:
    static int keepWaiting(http_t*, void* port)
    {
        auto* self = static_cast<CupsPort*>(port);
        if (!self->patience_)
            return 1;
        if (self->patience_->givesUp() || self->patience_->stalled())
            return 0;
        self->patience_->waiting();
        return 1;
    }

    bool interrupted() { return patience_ && (patience_->givesUp() || patience_->stalled()); }

    // The scheduler took no data within the limit, or the job was cancelled: the job is
    // withdrawn from the queue so that it does not print later.
    Status interruption()
    {
        const bool cancelled = patience_->givesUp();
        const std::uint64_t taken = control_ ? control_->bytesTaken() : 0;
        abandon();
        return cancelled ? cancelledOn(target_) : stalledOn(target_, stallLimit_, taken);
    }

    Status failure(const std::string& what)
    {
        const std::string reason =
            cups_->cupsLastErrorString() ? cups_->cupsLastErrorString() : "unknown error";
        abandon();
        return Status::failure(what + " the printer port '" + target_ + "': " + reason);
    }

    Status waitForOutcome()
    {
        const std::string jobUri = "ipp://localhost/jobs/" + std::to_string(jobId_);
        // A job that shows no progress (state, reasons, pages, bytes processed) for the limit
        // is cancelled in the scheduler and reported, rather than waited for for ever.
        std::string lastSeen;
        Patience progress(control_, stallLimit_);
        for (;;) {
            patience_.emplace(control_, stallLimit_);
            ipp_t* request = cups_->ippNewRequest(IPP_OP_GET_JOB_ATTRIBUTES);
            cups_->ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "job-uri", nullptr, jobUri.c_str());
            cups_->ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_NAME, "requesting-user-name", nullptr,
                                cups_->cupsUser());
            ipp_t* response = cups_->cupsDoRequest(connection_, request, "/");
            if (!response || cups_->ippGetStatusCode(response) > IPP_STATUS_OK_CONFLICTING) {
                cups_->ippDelete(response);
                if (interrupted())
                    return withdrawn(patience_->givesUp(), "");
                return failure("Cannot learn the outcome of the job on");
            }
            std::string seen;
            for (const char* name :
                 {"job-state", "job-state-reasons", "job-impressions-completed", "job-media-sheets-completed",
                  "job-k-octets-processed", "job-printer-state-message"}) {
                if (ipp_attribute_t* attribute = cups_->ippFindAttribute(response, name, IPP_TAG_ZERO)) {
                    char value[512];
                    cups_->ippAttributeString(attribute, value, sizeof value);
                    seen += std::string(name) + "=" + value + ";";
                }
            }
            if (seen != lastSeen) {
                progress.took(0);
                lastSeen = seen;
            }
            ipp_attribute_t* stateAttribute = cups_->ippFindAttribute(response, "job-state", IPP_TAG_ENUM);
            const auto state =
                static_cast<ipp_jstate_t>(stateAttribute ? cups_->ippGetInteger(stateAttribute, 0) : 0);
            std::string reasons;
            bool printerStopped = false;
            if (ipp_attribute_t* attribute =
                    cups_->ippFindAttribute(response, "job-state-reasons", IPP_TAG_KEYWORD)) {
                for (int at = 0; at < cups_->ippGetCount(attribute); ++at) {
                    const std::string reason = cups_->ippGetString(attribute, at, nullptr);
                    printerStopped = printerStopped || reason == "printer-stopped";
                    if (reason != "none")
                        reasons += (reasons.empty() ? "" : ", ") + reason;
                }
            }
            if (ipp_attribute_t* attribute =
                    cups_->ippFindAttribute(response, "job-printer-state-message", IPP_TAG_TEXT);
                attribute && cups_->ippGetString(attribute, 0, nullptr) &&
                *cups_->ippGetString(attribute, 0, nullptr))
                reasons +=
                    std::string(reasons.empty() ? "" : "; ") + cups_->ippGetString(attribute, 0, nullptr);
            cups_->ippDelete(response);

            const char* ending = nullptr;
            switch (state) {
            case IPP_JSTATE_COMPLETED:
                return {};
            case IPP_JSTATE_ABORTED:
                ending = "was aborted";
                break;
            case IPP_JSTATE_CANCELED:
                ending = "was cancelled";
                break;
            case IPP_JSTATE_STOPPED:
                ending = "was stopped";
                break;
            case IPP_JSTATE_HELD:
                ending = "is held";
                break;
            default:
                // A job waiting on a stopped queue would wait for ever.
                if (printerStopped || queueStopped(reasons))
                    ending = "waits on a stopped queue";
                break;
            }
            if (ending) {
                // A held job, or one on a stopped queue, would print whenever someone releases it,
                // long after the operator was told it failed: it is withdrawn.
                if (state == IPP_JSTATE_HELD || state == IPP_JSTATE_PENDING) {
                    cups_->cupsCancelJob2(connection_, queue_.c_str(), jobId_, 0);
                    reasons += std::string(reasons.empty() ? "" : "; ") + "the job was withdrawn";
                }
                return Status::failure("The job " + std::to_string(jobId_) + " on the printer port '" +
                                       target_ + "' " + ending + (reasons.empty() ? "" : ": " + reasons));
            }
            if (progress.givesUp())
                return withdrawn(true, reasons);
            if (progress.stalled())
                return withdrawn(false, reasons);
            progress.waiting();
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
    }

    Status withdrawn(bool cancelled, const std::string& reasons)
    {
        const int job = jobId_;
        patience_.reset(); // the cancel itself must not be cut short
        if (connection_ && job > 0)
            cups_->cupsCancelJob2(connection_, queue_.c_str(), job, 0);
        jobId_ = 0;
        abandon();
        if (cancelled)
            return cancelledOn(target_);
        return Status::failure("The job " + std::to_string(job) + " on the printer port '" + target_ +
                               "' made no progress for " + secondsText(stallLimit_) + " and was cancelled" +
                               (reasons.empty() ? "" : ": " + reasons));
    }

    // True when the queue is stopped; adds the scheduler's words for why to `reasons`.
    bool queueStopped(std::string& reasons)
    {
        cups_dest_t* destination = cups_->cupsGetNamedDest(connection_, queue_.c_str(), nullptr);
        if (!destination)
            return false;
        const char* state =
            cups_->cupsGetOption("printer-state", destination->num_options, destination->options);
        const bool stopped = state && std::string(state) == std::to_string(IPP_PSTATE_STOPPED);
        if (stopped) {
            for (const char* name : {"printer-state-reasons", "printer-state-message"}) {
                const char* value =
                    cups_->cupsGetOption(name, destination->num_options, destination->options);
                if (value && *value && std::string(value) != "none")
                    reasons += std::string(reasons.empty() ? "" : "; ") + value;
            }
        }
        cups_->cupsFreeDests(1, destination);
        return stopped;
    }

    std::string target_;
    std::string queue_;
    const LibCups* cups_ = nullptr; // loaded by open()
    http_t* connection_ = nullptr;
    int jobId_ = 0;
    std::optional<Patience> patience_; // of the scheduler operation under way
};

bool startsWith(const std::string& text, std::string_view start)
{
    return text.compare(0, start.size(), start) == 0;
}

} // namespace

Status makePrinterPort(const std::string& target, std::unique_ptr<PrinterPort>& port)
{
    port.reset();
    if (target.empty())
        return Status::failure("No printer port is set");
    if (startsWith(target, "socket://")) {
        const std::string address = target.substr(9);
        const std::size_t colon = address.rfind(':');
        std::string host = colon == std::string::npos ? std::string() : address.substr(0, colon);
        const std::string service = colon == std::string::npos ? std::string() : address.substr(colon + 1);
        if (host.size() > 2 && host.front() == '[' && host.back() == ']')
            host = host.substr(1, host.size() - 2); // [::1]:9100
        unsigned number = 0;
        const auto [end, error] = std::from_chars(service.data(), service.data() + service.size(), number);
        if (host.empty() || service.empty() || error != std::errc() ||
            end != service.data() + service.size() || number == 0 || number > 65535) {
            return Status::failure("The printer port '" + target + "' is not of the form socket://HOST:PORT");
        }
        port = std::make_unique<SocketPort>(target, host, service);
        return {};
    }
    if (startsWith(target, "cups://")) {
        const std::string queue = target.substr(7);
        if (queue.empty() || queue.find_first_of("/# \t") != std::string::npos)
            return Status::failure("The printer port '" + target + "' is not of the form cups://QUEUE");
        port = std::make_unique<CupsPort>(target, queue);
        return {};
    }
    port = std::make_unique<FilePort>(target);
    return {};
}

std::unique_ptr<PrinterPort> makeFilePort(std::string path)
{
    return std::make_unique<FilePort>(std::move(path));
}

std::unique_ptr<PrinterPort> makeDescriptorPort(int descriptor, std::string name)
{
    return std::make_unique<DescriptorPort>(descriptor, std::move(name));
}

} // namespace tagsmith
