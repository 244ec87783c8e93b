#pragma once
// A loopback stand-in for a network printer's raw port that takes its data late, for tests
// that compare what a job says the printer took with what the printer got.

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <future>
#include <string>
#include <thread>

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace tagsmith::test {

// A network printer with a small receive buffer, so that what it took is what its kernel
// acknowledged: it takes nothing, or takes its data slowly, or takes `limit` bytes and closes its
// side in order (not a reset) while keeping the connection. Once released it reads whatever it
// was given, which is what it would have printed.
class LatePrinter {
public:
    enum class Reads { Nothing, Slowly, ThenClosesItsSide };

    explicit LatePrinter(Reads reads, std::size_t limit = 0)
    {
        socket_ = ::socket(AF_INET, SOCK_STREAM, 0);
        const int small = 16384;
        ::setsockopt(socket_, SOL_SOCKET, SO_RCVBUF, &small, sizeof small); // inherited by the peer
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        EXPECT_EQ(::bind(socket_, reinterpret_cast<sockaddr*>(&address), length), 0);
        EXPECT_EQ(::listen(socket_, 1), 0);
        EXPECT_EQ(::getsockname(socket_, reinterpret_cast<sockaddr*>(&address), &length), 0);
        port_ = ntohs(address.sin_port);
        received_ = std::async(std::launch::async, [this, reads, limit] {
            std::string bytes;
            const int peer = ::accept(socket_, nullptr, nullptr);
            connected_ = true;
            char buffer[65536];
            const auto take = [&](std::size_t most, int flags) {
                const ssize_t got = ::recv(peer, buffer, std::min(most, sizeof buffer), flags);
                if (got > 0) {
                    bytes.append(buffer, static_cast<std::size_t>(got));
                    taken_ = bytes.size();
                }
                return got;
            };
            while (!released_) {
                if (reads == Reads::Slowly) {
                    // Bursts far apart, as a printer empties its buffer line by line.
                    if (take(2048, MSG_DONTWAIT) == 0)
                        break;
                    std::this_thread::sleep_for(std::chrono::milliseconds(20));
                    continue;
                }
                if (reads == Reads::ThenClosesItsSide && bytes.size() < limit) {
                    if (take(limit - bytes.size(), 0) <= 0)
                        break;
                    if (bytes.size() == limit)
                        ::shutdown(peer, SHUT_WR);
                    continue;
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
            while (take(sizeof buffer, 0) > 0) {
            }
            ::close(peer);
            return bytes;
        });
    }
    ~LatePrinter()
    {
        release();
        ::close(socket_);
    }

    std::string target() const { return "socket://127.0.0.1:" + std::to_string(port_); }
    bool connected() const { return connected_; }
    std::size_t taken() const { return taken_; }
    void release() { released_ = true; }
    std::string received()
    {
        release();
        return received_.get();
    }

private:
    int socket_ = -1;
    unsigned port_ = 0;
    std::atomic<bool> released_{false};
    std::atomic<bool> connected_{false};
    std::atomic<std::size_t> taken_{0};
    std::future<std::string> received_;
};

} // namespace tagsmith::test
