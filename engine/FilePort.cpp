// The file, device and FIFO port, and standard output: bytes written are bytes delivered.

#include <cerrno>
#include <thread>
#include <utility>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "engine/PortParts.h"

namespace tagsmith {
namespace {

using namespace port;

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
        Patience patience(control_, stallLimit_, cancelGraceUntil_);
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
        // A device is written from its start anyway; a regular file loses its old content. Only a
        // file that has some is emptied: ext4 writes a file that was truncated back in full when
        // it is closed, which makes a large job into a new file wait at its close for the disk.
        if (::fstat(descriptor_, &info) == 0 && S_ISREG(info.st_mode) && info.st_size > 0 &&
            ::ftruncate(descriptor_, 0) != 0) {
            const int error = errno;
            abandon();
            return Status::failure("Cannot empty the printer port '" + path_ + "': " + systemReason(error));
        }
        written_ = 0;
        return {};
    }

    Status write(const char* data, std::size_t size) override
    {
        Patience patience(control_, stallLimit_, cancelGraceUntil_);
        return writeAll(descriptor_, data, size, path_, false, patience, written_,
                        [this] { return written_; });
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

// Standard output of tagsmith-batch. It is shared with the caller, so it keeps its blocking mode;
// a cancel reaches a blocked write through the signal that asked for it.
class DescriptorPort : public PrinterPort {
public:
    DescriptorPort(int descriptor, std::string name) : descriptor_(descriptor), name_(std::move(name)) {}
    Status open() override { return {}; }
    Status write(const char* data, std::size_t size) override
    {
        Patience patience(control_, stallLimit_, cancelGraceUntil_);
        return writeAll(descriptor_, data, size, name_, false, patience, written_,
                        [this] { return written_; });
    }
    Status close() override { return {}; }
    void abandon() override {}
    std::string name() const override { return name_; }

private:
    int descriptor_;
    std::string name_;
};

} // namespace

std::unique_ptr<PrinterPort> makeFilePort(std::string path)
{
    return std::make_unique<FilePort>(std::move(path));
}

std::unique_ptr<PrinterPort> makeDescriptorPort(int descriptor, std::string name)
{
    return std::make_unique<DescriptorPort>(descriptor, std::move(name));
}

} // namespace tagsmith
