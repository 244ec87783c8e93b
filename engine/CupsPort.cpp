// The cups:// port: a raw job through the CUPS scheduler.

#include <optional>
#include <thread>
#include <utility>

#include <cups/cups.h>

#include "engine/LazyLibrary.h"
#include "engine/PortParts.h"

namespace tagsmith::port {
namespace {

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

// The list above expands twice, into one pointer member per libcups function and into bind, so a
// function added to the list gets both; bind returns the text its expansions leave in missing.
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
    // Only stores the names; the library is loaded and the scheduler reached in open().
    CupsPort(std::string target, std::string queue) : target_(std::move(target)), queue_(std::move(queue)) {}
    // A port destroyed mid-job closes its connection and cancels its job in the scheduler, so a
    // half-sent job does not print later.
    ~CupsPort() override { abandon(); }

    // Loads libcups, connects, installs the wait callback, checks the queue, creates the job and
    // starts its one raw document; a failure after connecting closes the connection and cancels
    // any job created.
    Status open() override
    {
        written_ = 0;
        // A fresh patience before the first scheduler call, so keepWaiting and interrupted measure
        // from here.
        patience_.emplace(control_, stallLimit_, cancelGraceUntil_);
        std::string error;
        cups_ = lazyLibrary<LibCups>(error);
        if (!cups_)
            return Status::failure("Cannot print on the printer port '" + target_ + "': " + error);
        // A blocking connection to the configured scheduler and port; libcups takes the connect
        // timeout in milliseconds, here the count of the stall limit.
        connection_ =
            cups_->httpConnect2(cups_->cupsServer(), cups_->ippPort(), nullptr, AF_UNSPEC,
                                cups_->cupsEncryption(), 1, static_cast<int>(stallLimit_.count()), nullptr);
        if (!connection_)
            return failure("Cannot reach the print scheduler for");
        // Every wait on the scheduler comes back here a few times a second, for the cancel and
        // the limit of the PortTimeout setting.
        cups_->httpSetTimeout(connection_, 0.2, &CupsPort::keepWaiting, this);
        // Checking the queue first gives a message naming the scheduler; the destination itself is
        // only needed to prove the queue exists.
        if (cups_dest_t* destination = cups_->cupsGetNamedDest(connection_, queue_.c_str(), nullptr)) {
            cups_->cupsFreeDests(1, destination);
        } else {
            // This path reports its own message rather than libcups's last error, so it abandons
            // directly instead of through failure.
            abandon();
            return Status::failure("Cannot print on the printer port '" + target_ +
                                   "': the print scheduler " + cups_->cupsServer() + " has no queue named '" +
                                   queue_ + "'");
        }
        // cupsCreateJob returns 0 when the scheduler refuses, and abandon cancels only a positive
        // id.
        jobId_ = cups_->cupsCreateJob(connection_, queue_.c_str(), "Tagsmith labels", 0, nullptr);
        if (jobId_ <= 0)
            return failure("Cannot create a job on");
        // The raw format hands the bytes to the printer unfiltered; the final 1 marks this as the
        // job's last document.
        if (cups_->cupsStartDocument(connection_, queue_.c_str(), jobId_, "labels", CUPS_FORMAT_RAW, 1) !=
            HTTP_STATUS_CONTINUE)
            return failure("Cannot start the document on");
        return {};
    }

    Status write(const char* data, std::size_t size) override
    {
        // Each write gets its own patience, so the limit counts from the start of this write, not
        // of the job.
        patience_.emplace(control_, stallLimit_, cancelGraceUntil_);
        // When keepWaiting returns 0 libcups abandons the send and it fails; interrupted tells a
        // cancel or stall from a scheduler error.
        if (cups_->cupsWriteRequestData(connection_, data, size) != HTTP_STATUS_CONTINUE)
            return interrupted() ? interruption() : failure("Cannot write to");
        written_ += size;
        patience_->took(size);
        return {};
    }

    Status close() override
    {
        // A port already abandoned, or never connected, has nothing to finish.
        if (!connection_)
            return {};
        patience_.emplace(control_, stallLimit_, cancelGraceUntil_);
        if (cups_->cupsFinishDocument(connection_, queue_.c_str()) != IPP_STATUS_OK)
            return interrupted() ? interruption() : failure("Cannot finish the document on");
        // The connection stays open until the scheduler reports how the job ended, since the
        // polling runs over it.
        Status outcome = waitForOutcome();
        // Clearing connection_ and jobId_ makes the destructor's abandon do nothing, so a finished
        // job is not cancelled.
        cups_->httpClose(std::exchange(connection_, nullptr));
        jobId_ = 0;
        return outcome;
    }

    void abandon() override
    {
        // The early return makes a second call, such as the destructor's after a failure, do
        // nothing.
        if (!connection_)
            return;
        // The port's own connection is closed first, so the cancel goes over libcups's default
        // connection; exchange clears jobId_ so the job is cancelled once.
        cups_->httpClose(std::exchange(connection_, nullptr));
        if (jobId_ > 0)
            cups_->cupsCancelJob2(CUPS_HTTP_DEFAULT, queue_.c_str(), std::exchange(jobId_, 0), 0);
    }

    std::string name() const override { return target_; }

    // The scheduler tells when the job completed, not how much of it the printer took before
    // it ended otherwise: what it was handed may have printed.
    bool knowsDelivery() const override { return false; }

private:
    // libcups calls this every 0.2 seconds of a wait, with the port as its data; 1 keeps waiting,
    // 0 abandons the operation under way.
    static int keepWaiting(http_t*, void* port)
    {
        auto* self = static_cast<CupsPort*>(port);
        // With no patience, as withdrawn leaves it, a wait is never cut short.
        if (!self->patience_)
            return 1;
        if (self->patience_->givesUp() || self->patience_->stalled())
            return 0;
        self->patience_->waiting();
        return 1;
    }

    // givesUp is read as a cancel and stalled as the limit running out, as interruption and
    // withdrawn show.
    bool interrupted() { return patience_ && (patience_->givesUp() || patience_->stalled()); }

    // The scheduler took no data within the limit, or the job was cancelled: the job is
    // withdrawn from the queue so that it does not print later.
    Status interruption()
    {
        const bool cancelled = patience_->givesUp();
        // The byte count goes into the stall message; 0 when the port has no control.
        const std::uint64_t taken = control_ ? control_->bytesTaken() : 0;
        abandon();
        return cancelled ? cancelledOn(target_) : stalledOn(target_, stallLimit_, taken);
    }

    Status failure(const std::string& what)
    {
        // Read before abandon, whose cancel request can replace libcups's last error.
        const std::string reason =
            cups_->cupsLastErrorString() ? cups_->cupsLastErrorString() : "unknown error";
        abandon();
        return Status::failure(what + " the printer port '" + target_ + "': " + reason);
    }

    Status waitForOutcome()
    {
        // Names the job in the URI form CUPS uses for jobs; the request itself travels over
        // connection_.
        const std::string jobUri = "ipp://localhost/jobs/" + std::to_string(jobId_);
        // A job that shows no progress (state, reasons, pages, bytes processed) for the limit
        // is cancelled in the scheduler and reported, rather than waited for for ever.
        std::string lastSeen;
        // progress spans the whole wait and moves only when the job's attributes change, while
        // patience_ is renewed for each request and bounds that request alone.
        Patience progress(control_, stallLimit_, cancelGraceUntil_);
        for (;;) {
            patience_.emplace(control_, stallLimit_, cancelGraceUntil_);
            ipp_t* request = cups_->ippNewRequest(IPP_OP_GET_JOB_ATTRIBUTES);
            cups_->ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "job-uri", nullptr, jobUri.c_str());
            cups_->ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_NAME, "requesting-user-name", nullptr,
                                cups_->cupsUser());
            ipp_t* response = cups_->cupsDoRequest(connection_, request, "/");
            // A missing response or a status above successful-ok-conflicting-attributes means the
            // poll failed; a wait cut short by keepWaiting is told apart from a scheduler error.
            if (!response || cups_->ippGetStatusCode(response) > IPP_STATUS_OK_CONFLICTING) {
                cups_->ippDelete(response);
                if (interrupted())
                    return withdrawn(patience_->givesUp(), "");
                return failure("Cannot learn the outcome of the job on");
            }
            // A fingerprint of the six progress attributes, such as
            // 'job-state=processing;job-k-octets-processed=12;'; any change in it counts as
            // progress.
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
            // With no job-state attribute the state is 0, which matches no case below and falls to
            // the default.
            const auto state =
                static_cast<ipp_jstate_t>(stateAttribute ? cups_->ippGetInteger(stateAttribute, 0) : 0);
            std::string reasons;
            bool printerStopped = false;
            if (ipp_attribute_t* attribute =
                    cups_->ippFindAttribute(response, "job-state-reasons", IPP_TAG_KEYWORD)) {
                for (int at = 0; at < cups_->ippGetCount(attribute); ++at) {
                    const std::string reason = cups_->ippGetString(attribute, at, nullptr);
                    // Kept even when the list also names other reasons; 'none' is left out of the
                    // text, so an idle job adds nothing.
                    printerStopped = printerStopped || reason == "printer-stopped";
                    if (reason != "none")
                        reasons += (reasons.empty() ? "" : ", ") + reason;
                }
            }
            // The scheduler's message, when present and not empty, follows the reasons after a
            // semicolon.
            if (ipp_attribute_t* attribute =
                    cups_->ippFindAttribute(response, "job-printer-state-message", IPP_TAG_TEXT);
                attribute && cups_->ippGetString(attribute, 0, nullptr) &&
                *cups_->ippGetString(attribute, 0, nullptr))
                reasons +=
                    std::string(reasons.empty() ? "" : "; ") + cups_->ippGetString(attribute, 0, nullptr);
            cups_->ippDelete(response);

            const char* ending = nullptr;
            switch (state) {
            // Only a completed job is success; close() then closes the connection.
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
            // Pending, processing and an absent state land here; queueStopped asks the scheduler
            // only when no printer-stopped reason was seen.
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
                    // Only a held job and a pending one on a stopped queue are cancelled; the
                    // other endings are left as the scheduler has them.
                    cups_->cupsCancelJob2(connection_, queue_.c_str(), jobId_, 0);
                    reasons += std::string(reasons.empty() ? "" : "; ") + "the job was withdrawn";
                }
                return Status::failure("The job " + std::to_string(jobId_) + " on the printer port '" +
                                       target_ + "' " + ending + (reasons.empty() ? "" : ": " + reasons));
            }
            // The progress checks come after the state, so a job that has just ended is reported
            // by its state rather than as stalled.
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
        // An earlier abandon can have cleared the connection or the id; then no cancel is sent
        // here.
        if (connection_ && job > 0)
            cups_->cupsCancelJob2(connection_, queue_.c_str(), job, 0);
        // Cleared before abandon, so abandon sends no second cancel over the default connection.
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
        // A fresh destination each poll, since the queue's state can change while the job waits;
        // it is freed at the end.
        cups_dest_t* destination = cups_->cupsGetNamedDest(connection_, queue_.c_str(), nullptr);
        if (!destination)
            return false;
        const char* state =
            cups_->cupsGetOption("printer-state", destination->num_options, destination->options);
        // printer-state comes as the decimal text of the enum, so stopped reads as '5'.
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
    // Null until open() loads libcups; close and abandon test connection_ first, which is only set
    // once cups_ is.
    const LibCups* cups_ = nullptr; // loaded by open()
    http_t* connection_ = nullptr;
    int jobId_ = 0;
    // Renewed before each scheduler operation and read by keepWaiting and interrupted; empty only
    // before the first open or after withdrawn resets it.
    std::optional<Patience> patience_; // of the scheduler operation under way
};

} // namespace

// Creating the port loads nothing and contacts no scheduler; both wait for open().
std::unique_ptr<PrinterPort> makeCupsPort(std::string target, std::string queue)
{
    return std::make_unique<CupsPort>(std::move(target), std::move(queue));
}

} // namespace tagsmith::port
