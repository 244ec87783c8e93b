#include "engine/PrinterPort.h"

#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstring>
#include <thread>
#include <utility>

#include <cups/cups.h>
#include <fcntl.h>
#include <netdb.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tagsmith {
namespace {

std::string systemReason(int error)
{
    return std::strerror(error);
}

// Writes everything or reports the reason; interrupted and short writes go on.
Status writeAll(int descriptor, const char* data, std::size_t size, const std::string& name, bool socket)
{
    while (size > 0) {
        const ssize_t written =
            socket ? ::send(descriptor, data, size, MSG_NOSIGNAL) : ::write(descriptor, data, size);
        if (written < 0) {
            if (errno == EINTR)
                continue;
            return Status::failure("Cannot write to the printer port '" + name + "': " + systemReason(errno));
        }
        if (written == 0)
            return Status::failure("Cannot write to the printer port '" + name + "': it takes no more data");
        data += written;
        size -= static_cast<std::size_t>(written);
    }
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
        descriptor_ = ::open(path_.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY | (device ? 0 : O_CREAT), 0666);
        if (descriptor_ < 0)
            return Status::failure("Cannot open the printer port '" + path_ + "': " + systemReason(errno));
        struct stat info {};
        // A device is written from its start anyway; a regular file loses its old content.
        if (::fstat(descriptor_, &info) == 0 && S_ISREG(info.st_mode) && ::ftruncate(descriptor_, 0) != 0) {
            const int error = errno;
            abandon();
            return Status::failure("Cannot empty the printer port '" + path_ + "': " + systemReason(error));
        }
        return {};
    }

    Status write(const char* data, std::size_t size) override
    {
        return writeAll(descriptor_, data, size, path_, false);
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
};

class DescriptorPort : public PrinterPort {
public:
    DescriptorPort(int descriptor, std::string name) : descriptor_(descriptor), name_(std::move(name)) {}
    Status open() override { return {}; }
    Status write(const char* data, std::size_t size) override
    {
        return writeAll(descriptor_, data, size, name_, false);
    }
    Status close() override { return {}; }
    void abandon() override {}
    std::string name() const override { return name_; }

private:
    int descriptor_;
    std::string name_;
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
        int lastError = ECONNREFUSED;
        for (addrinfo* address = found; address; address = address->ai_next) {
            descriptor_ =
                ::socket(address->ai_family, address->ai_socktype | SOCK_CLOEXEC, address->ai_protocol);
            if (descriptor_ < 0) {
                lastError = errno;
                continue;
            }
            if (::connect(descriptor_, address->ai_addr, address->ai_addrlen) == 0)
                break;
            lastError = errno;
            ::close(std::exchange(descriptor_, -1));
        }
        ::freeaddrinfo(found);
        if (descriptor_ < 0)
            return Status::failure("Cannot connect to the printer port '" + target_ +
                                   "': " + systemReason(lastError));
        return {};
    }

    Status write(const char* data, std::size_t size) override
    {
        return writeAll(descriptor_, data, size, target_, true);
    }

    Status close() override
    {
        const int descriptor = std::exchange(descriptor_, -1);
        if (descriptor < 0)
            return {};
        // Tell the printer the job is complete, then see whether it took all of it: a peer that
        // went away while the last bytes were in flight answers with a reset.
        Status status;
        if (::shutdown(descriptor, SHUT_WR) != 0)
            status = Status::failure("Cannot finish the job on the printer port '" + target_ +
                                     "': " + systemReason(errno));
        if (::close(descriptor) != 0 && status)
            status = Status::failure("Cannot finish the job on the printer port '" + target_ +
                                     "': " + systemReason(errno));
        return status;
    }

    void abandon() override
    {
        if (descriptor_ >= 0)
            ::close(std::exchange(descriptor_, -1));
    }

    std::string name() const override { return target_; }

private:
    std::string target_;
    std::string host_;
    std::string service_;
    int descriptor_ = -1;
};

// cups://QUEUE: a raw job through the CUPS scheduler (the server that CUPS_SERVER or the
// client configuration names), waited for until CUPS reports its outcome.
class CupsPort : public PrinterPort {
public:
    CupsPort(std::string target, std::string queue) : target_(std::move(target)), queue_(std::move(queue)) {}
    ~CupsPort() override { abandon(); }

    Status open() override
    {
        connection_ =
            httpConnect2(cupsServer(), ippPort(), nullptr, AF_UNSPEC, cupsEncryption(), 1, 30000, nullptr);
        if (!connection_)
            return failure("Cannot reach the print scheduler for");
        if (cups_dest_t* destination = cupsGetNamedDest(connection_, queue_.c_str(), nullptr)) {
            cupsFreeDests(1, destination);
        } else {
            abandon();
            return Status::failure("Cannot print on the printer port '" + target_ +
                                   "': the print scheduler " + cupsServer() + " has no queue named '" +
                                   queue_ + "'");
        }
        jobId_ = cupsCreateJob(connection_, queue_.c_str(), "Tagsmith labels", 0, nullptr);
        if (jobId_ <= 0)
            return failure("Cannot create a job on");
        if (cupsStartDocument(connection_, queue_.c_str(), jobId_, "labels", CUPS_FORMAT_RAW, 1) !=
            HTTP_STATUS_CONTINUE)
            return failure("Cannot start the document on");
        return {};
    }

    Status write(const char* data, std::size_t size) override
    {
        if (cupsWriteRequestData(connection_, data, size) != HTTP_STATUS_CONTINUE)
            return failure("Cannot write to");
        return {};
    }

    Status close() override
    {
        if (!connection_)
            return {};
        if (cupsFinishDocument(connection_, queue_.c_str()) != IPP_STATUS_OK)
            return failure("Cannot finish the document on");
        Status outcome = waitForOutcome();
        httpClose(std::exchange(connection_, nullptr));
        jobId_ = 0;
        return outcome;
    }

    void abandon() override
    {
        if (!connection_)
            return;
        httpClose(std::exchange(connection_, nullptr));
        if (jobId_ > 0)
            cupsCancelJob2(CUPS_HTTP_DEFAULT, queue_.c_str(), std::exchange(jobId_, 0), 0);
    }

    std::string name() const override { return target_; }

private:
    Status failure(const std::string& what)
    {
        const std::string reason = cupsLastErrorString() ? cupsLastErrorString() : "unknown error";
        abandon();
        return Status::failure(what + " the printer port '" + target_ + "': " + reason);
    }

    Status waitForOutcome()
    {
        const std::string jobUri = "ipp://localhost/jobs/" + std::to_string(jobId_);
        for (;;) {
            ipp_t* request = ippNewRequest(IPP_OP_GET_JOB_ATTRIBUTES);
            ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "job-uri", nullptr, jobUri.c_str());
            ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_NAME, "requesting-user-name", nullptr,
                         cupsUser());
            ipp_t* response = cupsDoRequest(connection_, request, "/");
            if (!response || ippGetStatusCode(response) > IPP_STATUS_OK_CONFLICTING) {
                ippDelete(response);
                return failure("Cannot learn the outcome of the job on");
            }
            ipp_attribute_t* stateAttribute = ippFindAttribute(response, "job-state", IPP_TAG_ENUM);
            const auto state =
                static_cast<ipp_jstate_t>(stateAttribute ? ippGetInteger(stateAttribute, 0) : 0);
            std::string reasons;
            bool printerStopped = false;
            if (ipp_attribute_t* attribute =
                    ippFindAttribute(response, "job-state-reasons", IPP_TAG_KEYWORD)) {
                for (int at = 0; at < ippGetCount(attribute); ++at) {
                    const std::string reason = ippGetString(attribute, at, nullptr);
                    printerStopped = printerStopped || reason == "printer-stopped";
                    if (reason != "none")
                        reasons += (reasons.empty() ? "" : ", ") + reason;
                }
            }
            if (ipp_attribute_t* attribute =
                    ippFindAttribute(response, "job-printer-state-message", IPP_TAG_TEXT);
                attribute && ippGetString(attribute, 0, nullptr) && *ippGetString(attribute, 0, nullptr))
                reasons += std::string(reasons.empty() ? "" : "; ") + ippGetString(attribute, 0, nullptr);
            ippDelete(response);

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
                    cupsCancelJob2(connection_, queue_.c_str(), jobId_, 0);
                    reasons += std::string(reasons.empty() ? "" : "; ") + "the job was withdrawn";
                }
                return Status::failure("The job " + std::to_string(jobId_) + " on the printer port '" +
                                       target_ + "' " + ending + (reasons.empty() ? "" : ": " + reasons));
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
    }

    // True when the queue is stopped; adds the scheduler's words for why to `reasons`.
    bool queueStopped(std::string& reasons)
    {
        cups_dest_t* destination = cupsGetNamedDest(connection_, queue_.c_str(), nullptr);
        if (!destination)
            return false;
        const char* state = cupsGetOption("printer-state", destination->num_options, destination->options);
        const bool stopped = state && std::string(state) == std::to_string(IPP_PSTATE_STOPPED);
        if (stopped) {
            for (const char* name : {"printer-state-reasons", "printer-state-message"}) {
                const char* value = cupsGetOption(name, destination->num_options, destination->options);
                if (value && *value && std::string(value) != "none")
                    reasons += std::string(reasons.empty() ? "" : "; ") + value;
            }
        }
        cupsFreeDests(1, destination);
        return stopped;
    }

    std::string target_;
    std::string queue_;
    http_t* connection_ = nullptr;
    int jobId_ = 0;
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
