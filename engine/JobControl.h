#pragma once
// What a running print job shares with whoever watches it: the rows done so far, whether the
// printer is taking data, and the operator's wish to cancel. The job writes it from its own
// thread; a window reads it from the window's thread and a signal handler may ask to cancel, so
// everything here is a lock-free atomic.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <limits>

namespace tagsmith {

class JobControl {
public:
    using Clock = std::chrono::steady_clock;

    // Asks the job to stop: at the end of the current row or separation line, and within about
    // a second even when the printer takes no data. Safe in a signal handler.
    void requestCancel() noexcept { cancel_.store(true, std::memory_order_relaxed); }
    bool cancelRequested() const noexcept { return cancel_.load(std::memory_order_relaxed); }

    // Rows of the job handed to the printer so far, and of the whole job.
    void setRows(std::uint64_t done, std::uint64_t total) noexcept
    {
        rowsTotal_.store(total, std::memory_order_relaxed);
        rowsDone_.store(done, std::memory_order_relaxed);
    }
    std::uint64_t rowsDone() const noexcept { return rowsDone_.load(std::memory_order_relaxed); }
    std::uint64_t rowsTotal() const noexcept { return rowsTotal_.load(std::memory_order_relaxed); }

    // Rows the printer is known to have taken whole while the direct path runs (a lower bound:
    // rowsDone() counts the rows handed to the port). A record kept during the job reads it.
    void setRowsDelivered(std::uint64_t rows) noexcept
    {
        rowsDelivered_.store(rows, std::memory_order_relaxed);
    }
    std::uint64_t rowsDelivered() const noexcept { return rowsDelivered_.load(std::memory_order_relaxed); }

    // The printer port tells when it waits for the printer to take data and when it took some.
    void portWaiting(Clock::time_point lastTaken) noexcept
    {
        waitingSince_.store(lastTaken.time_since_epoch().count(), std::memory_order_relaxed);
    }
    void portTook(std::uint64_t bytes) noexcept
    {
        bytesTaken_.fetch_add(bytes, std::memory_order_relaxed);
        waitingSince_.store(kNotWaiting, std::memory_order_relaxed);
    }
    // How long the printer has taken no data while the job waited for it (zero when it is not
    // waiting), and the bytes it took in all.
    std::chrono::milliseconds portStalledFor(Clock::time_point now = Clock::now()) const noexcept
    {
        const Clock::rep since = waitingSince_.load(std::memory_order_relaxed);
        if (since == kNotWaiting)
            return {};
        return std::chrono::duration_cast<std::chrono::milliseconds>(
            now - Clock::time_point(Clock::duration(since)));
    }
    std::uint64_t bytesTaken() const noexcept { return bytesTaken_.load(std::memory_order_relaxed); }

private:
    static constexpr Clock::rep kNotWaiting = std::numeric_limits<Clock::rep>::min();

    std::atomic<bool> cancel_{false};
    std::atomic<std::uint64_t> rowsDone_{0};
    std::atomic<std::uint64_t> rowsTotal_{0};
    std::atomic<std::uint64_t> rowsDelivered_{0};
    std::atomic<std::uint64_t> bytesTaken_{0};
    std::atomic<Clock::rep> waitingSince_{kNotWaiting};
};

} // namespace tagsmith
