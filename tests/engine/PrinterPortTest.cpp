#include "engine/PrinterPort.h"

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <iterator>
#include <memory>
#include <string>
#include <thread>

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "engine/PrintJobs.h"
#include "tests/cups/CupsTestServer.h"

namespace tagsmith {
namespace {

namespace fs = std::filesystem;

PrintRequest labels(const std::string& last, const std::string& across = "2")
{
    PrintRequest request;
    LabelDefinition& d = request.definition;
    d.Lines = {"PART #", "Größe €", "", "", "", ""};
    d.NumberOfLabelsAcross = across;
    d.LabelWidth = "10";
    d.CharactersAcross = "80";
    d.PrintHeadPasses = "2";
    d.LabelSeperation = "1";
    d.PrinterControls = "*27*15*";
    request.firstSerial = "1";
    request.lastSerial = last;
    return request;
}

// The stream of a request as the engine produces it, for comparison with what a peer got.
std::string expectedStream(const PrintRequest& request)
{
    const fs::path path = fs::temp_directory_path() / ("tagsmith-expected-" + std::to_string(::getpid()));
    std::unique_ptr<PrinterPort> port;
    EXPECT_TRUE(makePrinterPort(path.string(), port));
    EXPECT_TRUE(DirectPortJob(*port, "CP1252").run(request));
    std::ifstream in(path, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    fs::remove(path);
    return bytes;
}

std::string readFile(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

Status printTo(const std::string& target, const PrintRequest& request)
{
    std::unique_ptr<PrinterPort> port;
    if (Status status = makePrinterPort(target, port); !status)
        return status;
    return DirectPortJob(*port, "CP1252").run(request);
}

class TempFolder {
public:
    TempFolder()
    {
        std::string pattern = (fs::temp_directory_path() / "tagsmith-port-XXXXXX").string();
        path_ = ::mkdtemp(pattern.data());
    }
    ~TempFolder() { fs::remove_all(path_); }
    const fs::path& path() const { return path_; }

private:
    fs::path path_;
};

TEST(FilePort, WritesTheStreamFromTheStartOfTheFile)
{
    TempFolder folder;
    const fs::path file = folder.path() / "out.prn";
    {
        std::ofstream old(file, std::ios::binary);
        old << std::string(100000, 'X'); // a longer old content must not survive
    }
    const PrintRequest request = labels("3");
    ASSERT_TRUE(printTo(file.string(), request));
    const std::string bytes = readFile(file);
    EXPECT_EQ(bytes, expectedStream(request));
    EXPECT_EQ(bytes.substr(0, 4), "\x1b\x0f\r\n");
    EXPECT_NE(bytes.find("Gr\xf6\xdf"
                         "e \x80"),
              std::string::npos);
}

TEST(FilePort, ReportsTheDeviceAndTheSystemReason)
{
    struct Case {
        const char* target;
        const char* reason;
    };
    const Case cases[] = {
        {"/dev/full", "No space left on device"}, // opens, then fails while writing
        {"/nonexistent-folder/lp0", "No such file or directory"},
        {"/tmp", "Is a directory"},
        {"/dev/tagsmith-no-such-printer", "No such file or directory"}, // never created in /dev
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.target);
        const Status status = printTo(c.target, labels("2000"));
        ASSERT_FALSE(status.ok());
        EXPECT_NE(status.message().find(std::string("'") + c.target + "'"), std::string::npos)
            << status.message();
        EXPECT_NE(status.message().find(c.reason), std::string::npos) << status.message();
    }
    EXPECT_FALSE(fs::exists("/dev/tagsmith-no-such-printer"));
}

TEST(PrinterPortTarget, RefusesMalformedTargets)
{
    const char* cases[] = {"",
                           "socket://",
                           "socket://host",
                           "socket://host:",
                           "socket://:9100",
                           "socket://host:99999",
                           "socket://host:91x",
                           "cups://",
                           "cups://a/b"};
    for (const char* target : cases) {
        SCOPED_TRACE(target);
        std::unique_ptr<PrinterPort> port;
        const Status status = makePrinterPort(target, port);
        EXPECT_FALSE(status.ok());
        EXPECT_FALSE(port);
    }
    std::unique_ptr<PrinterPort> port;
    ASSERT_TRUE(makePrinterPort("socket://[::1]:9100", port));
    EXPECT_EQ(port->name(), "socket://[::1]:9100");
}

// A stand-in for a network printer's raw port: takes one connection on 127.0.0.1 and keeps what
// arrives, or closes after `limit` bytes like a printer that goes away mid-job.
class Listener {
public:
    explicit Listener(std::size_t limit = std::string::npos)
    {
        socket_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        EXPECT_EQ(::bind(socket_, reinterpret_cast<sockaddr*>(&address), length), 0);
        EXPECT_EQ(::listen(socket_, 1), 0);
        EXPECT_EQ(::getsockname(socket_, reinterpret_cast<sockaddr*>(&address), &length), 0);
        port_ = ntohs(address.sin_port);
        received_ = std::async(std::launch::async, [this, limit] {
            std::string bytes;
            const int peer = ::accept(socket_, nullptr, nullptr);
            char buffer[65536];
            while (bytes.size() < limit) {
                const ssize_t got = ::read(peer, buffer, std::min(sizeof buffer, limit - bytes.size()));
                if (got <= 0)
                    break;
                bytes.append(buffer, static_cast<std::size_t>(got));
            }
            ::close(peer);
            return bytes;
        });
    }
    ~Listener() { ::close(socket_); }

    std::string target() const { return "socket://127.0.0.1:" + std::to_string(port_); }
    std::string received() { return received_.get(); }

private:
    int socket_ = -1;
    unsigned port_ = 0;
    std::future<std::string> received_;
};

TEST(SocketPort, DeliversTheStreamUnchanged)
{
    Listener printer;
    const PrintRequest request = labels("500");
    ASSERT_TRUE(printTo(printer.target(), request));
    EXPECT_EQ(printer.received(), expectedStream(request));
}

TEST(SocketPort, APrinterGoingAwayMidJobFailsTheJob)
{
    Listener printer(4096);
    // Far more than the socket buffers hold, so the writes outlive the peer.
    const PrintRequest request = labels("400000");
    const Status status = printTo(printer.target(), request);
    ASSERT_FALSE(status.ok());
    EXPECT_NE(status.message().find(printer.target()), std::string::npos) << status.message();
    EXPECT_TRUE(status.message().find("Connection reset by peer") != std::string::npos ||
                status.message().find("Broken pipe") != std::string::npos)
        << status.message();
    EXPECT_EQ(printer.received().size(), 4096u);
}

TEST(SocketPort, ANoPrinterListeningIsReported)
{
    int probe = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    ASSERT_EQ(::bind(probe, reinterpret_cast<sockaddr*>(&address), length), 0);
    ASSERT_EQ(::getsockname(probe, reinterpret_cast<sockaddr*>(&address), &length), 0);
    const std::string target = "socket://127.0.0.1:" + std::to_string(ntohs(address.sin_port));
    ::close(probe); // the port is free again and nobody listens on it

    const Status status = printTo(target, labels("3"));
    ASSERT_FALSE(status.ok());
    EXPECT_NE(status.message().find(target), std::string::npos);
    EXPECT_NE(status.message().find("Connection refused"), std::string::npos) << status.message();
}

// The private CUPS scheduler of the test fixture (tests/cups/cups-server.sh).
class CupsPortTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (const std::string unavailable = test::cupsServerUnavailable(); !unavailable.empty())
            GTEST_SKIP() << unavailable;
        rawFile_ = fs::path(test::cupsServerFolder()) / "out" / "raw.prn";
    }
    fs::path rawFile_;
};

TEST_F(CupsPortTest, ARawJobArrivesByteForByte)
{
    PrintRequest request = labels("300");
    request.definition.PrinterControls = "*0*1*2*127*128*254*255*";
    fs::resize_file(rawFile_, 0);                 // the parallel backend overwrites without truncating
    ASSERT_TRUE(printTo("cups://rawq", request)); // returns once CUPS reports the job completed
    EXPECT_EQ(readFile(rawFile_), expectedStream(request));
}

TEST_F(CupsPortTest, AQueueThatDoesNotExistIsReported)
{
    const Status status = printTo("cups://no-such-queue", labels("3"));
    ASSERT_FALSE(status.ok());
    EXPECT_NE(status.message().find("'cups://no-such-queue'"), std::string::npos) << status.message();
    EXPECT_NE(status.message().find("has no queue named 'no-such-queue'"), std::string::npos)
        << status.message();
}

TEST_F(CupsPortTest, AJobOnAStoppedQueueFailsWithTheSchedulersReason)
{
    const Status status = printTo("cups://stoppedq", labels("3"));
    ASSERT_FALSE(status.ok());
    EXPECT_NE(status.message().find("'cups://stoppedq'"), std::string::npos) << status.message();
    EXPECT_NE(status.message().find("stopped queue"), std::string::npos) << status.message();
    EXPECT_NE(status.message().find("paused"), std::string::npos) << status.message();
}

} // namespace
} // namespace tagsmith
