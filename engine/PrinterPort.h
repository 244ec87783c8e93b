#pragma once
// Where the direct path's bytes go, chosen by the PrinterPort setting:
//   a device or file path          /dev/usb/lp0, out.prn (opened for writing from its start)
//   socket://HOST:PORT             raw TCP, such as port 9100 of a network printer
//   cups://QUEUE                   a raw job through the CUPS scheduler, waited for until done

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "engine/Status.h"

namespace tagsmith {

class JobControl;

// How long a printer may take no data before its job fails (the PortTimeout setting).
inline constexpr std::chrono::seconds kDefaultPortTimeout{60};

class PrinterPort {
public:
    virtual ~PrinterPort() = default;

    // Bounds every wait of the port: connecting, and each write, fail once the printer has taken
    // no data for `stallLimit`; and a cancel asked through `control` ends a write that does not
    // finish within about a second. Without it the bound is kDefaultPortTimeout.
    void watch(JobControl* control, std::chrono::milliseconds stallLimit)
    {
        control_ = control;
        stallLimit_ = stallLimit;
    }

    // After a cancel, writes and waits go on until `until` instead of giving up at once: the
    // job lets the printer finish the row in progress, so that only whole rows print.
    void allowAfterCancel(std::chrono::steady_clock::time_point until) { cancelGraceUntil_ = until; }

    virtual Status open() = 0;
    virtual Status write(const char* data, std::size_t size) = 0;
    // Finishes the job: flushes, closes, and for a spooler queue waits for its outcome.
    virtual Status close() = 0;
    // Gives up a job that will not be finished (after a failure or a cancel); never throws.
    // Whatever the printer has not taken is discarded, never sent later: a connection is reset,
    // a spooler job withdrawn.
    virtual void abandon() = 0;
    // The target as the operator named it, for messages.
    virtual std::string name() const = 0;

    // Bytes of the job handed to the port since open() (every port adds what it accepted to
    // written_), and of those the bytes the printer took.
    // A file, device or FIFO takes what is written. On a socket the kernel may still hold bytes
    // written long ago: only what the printer acknowledged counts, and after abandon() it stays
    // what it was when the connection was reset.
    std::uint64_t written() const { return written_; }
    virtual std::uint64_t delivered() { return written_; }
    // False for a spooler queue: it takes the whole job and prints it later, so delivered() says
    // only what was handed over.
    virtual bool knowsDelivery() const { return true; }
    // Waits until the printer took `bytes` of the job, or until `until`, or until it cannot take
    // any more. Returns at once where written bytes are delivered bytes.
    virtual void awaitDelivered(std::uint64_t bytes, std::chrono::steady_clock::time_point until)
    {
        (void)bytes;
        (void)until;
    }

protected:
    JobControl* control_ = nullptr;
    std::chrono::milliseconds stallLimit_ = kDefaultPortTimeout;
    std::chrono::steady_clock::time_point cancelGraceUntil_{};
    std::uint64_t written_ = 0;
};

// Makes the port for a PrinterPort setting; a malformed target is an error naming it.
Status makePrinterPort(const std::string& target, std::unique_ptr<PrinterPort>& port);

// A port on a file or device path, whatever the path looks like (tagsmith-batch --output).
std::unique_ptr<PrinterPort> makeFilePort(std::string path);

// A port on a descriptor that is already open (standard output of tagsmith-batch); it is
// written to but never closed. `name` is used in messages.
std::unique_ptr<PrinterPort> makeDescriptorPort(int descriptor, std::string name);

} // namespace tagsmith
