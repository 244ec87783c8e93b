#include "engine/PrinterPort.h"

#include <atomic>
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
#include <sys/stat.h>
#include <unistd.h>

#include "engine/JobControl.h"
#include "engine/Numbers.h"
#include "engine/PrintDispatch.h"
#include "engine/PrintJobs.h"
#include "tests/cups/CupsTestServer.h"
#include "tests/engine/LatePrinter.h"

namespace tagsmith {
namespace {

namespace fs = std::filesystem;

PrintRequest labels(const std::string& last, const std::string& across = "2")
{
    PrintRequest request;
    LabelDefinition& d = request.definition;
    d.Lines = {"PART #", "Größe €", "", "", "", ""};
    d.NumberOfLabelsAcross = across;
    d.LabelWidth = "12"; // room for "PART 400000"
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
    EXPECT_TRUE(DirectPortJob(*port, "CP1252").run(request).complete());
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
    return DirectPortJob(*port, "CP1252").run(request).status();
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
// arrives; or closes after `limit` bytes like a printer that goes away mid-job; or never reads,
// like a printer out of paper; or reads slowly.
class Listener {
public:
    enum class Reads { All, Never, Slowly };

    explicit Listener(std::size_t limit = std::string::npos, Reads reads = Reads::All)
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
        received_ = std::async(std::launch::async, [this, limit, reads] {
            std::string bytes;
            const int peer = ::accept(socket_, nullptr, nullptr);
            if (reads == Reads::Never) {
                // Holds the connection without reading until the sender gives up on it.
                char byte;
                while (::recv(peer, &byte, 1, MSG_PEEK) > 0 && !released_.load())
                    std::this_thread::sleep_for(std::chrono::milliseconds(20));
                ::close(peer);
                return bytes;
            }
            char buffer[65536];
            while (bytes.size() < limit) {
                const std::size_t want = reads == Reads::Slowly ? 4096 : sizeof buffer;
                const ssize_t got = ::read(peer, buffer, std::min(want, limit - bytes.size()));
                if (got <= 0)
                    break;
                bytes.append(buffer, static_cast<std::size_t>(got));
                if (reads == Reads::Slowly)
                    std::this_thread::sleep_for(std::chrono::milliseconds(2));
            }
            ::close(peer);
            return bytes;
        });
    }
    ~Listener()
    {
        released_ = true;
        ::close(socket_);
    }

    std::string target() const { return "socket://127.0.0.1:" + std::to_string(port_); }
    std::string received() { return received_.get(); }

private:
    int socket_ = -1;
    unsigned port_ = 0;
    std::atomic<bool> released_{false};
    std::future<std::string> received_;
};

// A job through a port whose printer may take no data for `timeout`.
JobOutcome watchedJob(const std::string& target, const PrintRequest& request,
                      std::chrono::milliseconds timeout, JobControl& control)
{
    std::unique_ptr<PrinterPort> port;
    if (Status status = makePrinterPort(target, port); !status)
        return JobOutcome::failure(status.message());
    port->watch(&control, timeout);
    CheckedJob job;
    if (Status status = checkPrintRequest(request, job); !status)
        return JobOutcome::failure(status.message());
    return DirectPortJob(*port, "CP1252").run(job, control);
}

Status printWatched(const std::string& target, const PrintRequest& request, std::chrono::milliseconds timeout,
                    JobControl& control)
{
    return watchedJob(target, request, timeout, control).status();
}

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

// A printer that reads a little of a small job and closes: every byte fitted into the socket
// buffers, so no write fails; only waiting for the printer's own close shows the loss.
TEST(SocketPort, APrinterClosingBeforeTheEndFailsTheJob)
{
    PrintRequest request = labels("100", "1"); // about 5,000 bytes
    const std::size_t size = expectedStream(request).size();
    ASSERT_GT(size, 4000u);
    ASSERT_LT(size, 8000u);
    for (int run = 0; run < 20; ++run) {
        SCOPED_TRACE(run);
        Listener printer(100);
        JobControl control;
        const Status status = printWatched(printer.target(), request, std::chrono::seconds(10), control);
        ASSERT_FALSE(status.ok());
        EXPECT_NE(status.message().find("'" + printer.target() + "'"), std::string::npos) << status.message();
        EXPECT_TRUE(status.message().find("Connection reset by peer") != std::string::npos ||
                    status.message().find("Broken pipe") != std::string::npos)
            << status.message();
        EXPECT_EQ(printer.received().size(), 100u);
    }
}

TEST(SocketPort, APrinterThatTakesNoDataFailsAfterTheTimeout)
{
    Listener printer(std::string::npos, Listener::Reads::Never);
    JobControl control;
    const auto started = std::chrono::steady_clock::now();
    const Status status = printWatched(printer.target(), labels("400000"), std::chrono::seconds(1), control);
    const auto took = std::chrono::steady_clock::now() - started;
    ASSERT_FALSE(status.ok());
    for (const std::string& part : {"'" + printer.target() + "'", std::string("took no data for 1 s"),
                                    std::string("bytes of the job were taken")})
        EXPECT_NE(status.message().find(part), std::string::npos) << status.message();
    EXPECT_LT(took, std::chrono::seconds(30)); // bounded, far from for ever
}

TEST(SocketPort, ASlowPrinterGetsTheWholeJob)
{
    Listener printer(std::string::npos, Listener::Reads::Slowly);
    const PrintRequest request = labels("3000");
    JobControl control;
    const Status status = printWatched(printer.target(), request, std::chrono::seconds(5), control);
    ASSERT_TRUE(status.ok()) << status.message();
    EXPECT_EQ(printer.received(), expectedStream(request));
    EXPECT_EQ(control.rowsDone(), 1500u);
}

// Cancel while the printer takes no data: the blocked write gives up within about a second,
// long before the port's timeout, and the job counts as cancelled.
TEST(SocketPort, ACancelEndsAWriteThatIsBlocked)
{
    Listener printer(std::string::npos, Listener::Reads::Never);
    JobControl control;
    std::chrono::steady_clock::time_point cancelled;
    std::thread operatorThread([&] {
        while (control.portStalledFor() < std::chrono::milliseconds(300))
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        cancelled = std::chrono::steady_clock::now();
        control.requestCancel();
    });
    const JobOutcome outcome =
        watchedJob(printer.target(), labels("400000"), std::chrono::seconds(60), control);
    const auto ended = std::chrono::steady_clock::now();
    operatorThread.join();
    EXPECT_TRUE(outcome.cancelled()) << outcome.message;
    EXPECT_LT(ended - cancelled, std::chrono::seconds(10));
}

// A job ended early by a cancel or by the timeout says what the printer took, and the printer
// gets exactly that: whole rows and the bytes of one more, never what the kernel still held.
TEST(SocketPort, AJobEndedEarlySaysWhatThePrinterTook)
{
    struct Case {
        const char* name;
        test::LatePrinter::Reads reads;
        bool cancel; // else the printer's timeout ends the job
    };
    const Case cases[] = {
        {"a printer that takes nothing, cancelled", test::LatePrinter::Reads::Nothing, true},
        {"a slow printer, cancelled", test::LatePrinter::Reads::Slowly, true},
        {"a printer that takes nothing, timed out", test::LatePrinter::Reads::Nothing, false},
    };
    constexpr std::size_t kControls = 4; // ESC SI CR LF
    constexpr std::size_t kRowBytes = 2 * (2 * 13 + 2) + 2;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::LatePrinter printer(c.reads);
        CheckedJob job;
        ASSERT_TRUE(checkPrintRequest(labels("400000", "1"), job));
        PrintTarget target;
        ASSERT_TRUE(makePrinterPort(printer.target(), target.port));
        target.portTimeout = c.cancel ? std::chrono::seconds(60) : std::chrono::seconds(1);
        JobControl control;
        std::thread operatorThread([&] {
            if (!c.cancel)
                return;
            while (c.reads == test::LatePrinter::Reads::Slowly
                       ? printer.taken() < 40000
                       : control.portStalledFor() < std::chrono::milliseconds(300))
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            control.requestCancel();
        });
        const JobOutcome outcome = runPrintJob(job, target, control);
        operatorThread.join();
        target.port.reset();
        const std::string received = printer.received();

        EXPECT_EQ(outcome.end, c.cancel ? JobOutcome::End::Cancelled : JobOutcome::End::Failed);
        ASSERT_GT(received.size(), kControls);
        const std::size_t rows = (received.size() - kControls) / kRowBytes;
        const std::size_t partial = (received.size() - kControls) % kRowBytes;
        ASSERT_GT(rows, 0u);
        EXPECT_EQ(outcome.rowsWhole, rows);
        EXPECT_EQ(outcome.partRowBytes, partial);
        EXPECT_EQ(control.rowsDelivered(), rows); // what a record kept during the job last saw
        EXPECT_EQ(received, expectedStream(labels(std::to_string(rows + 1), "1")).substr(0, received.size()));
        std::string took = "took " + groupedCount(rows) + " of 400,000 rows whole (serials 1 to " +
                           std::to_string(rows) + ")";
        if (partial > 0)
            took += " and " + std::to_string(partial) + " of the 58 bytes of the row of " +
                    std::to_string(rows + 1);
        took += ".";
        EXPECT_NE(outcome.message.find(took), std::string::npos) << outcome.message;
        if (c.cancel)
            EXPECT_EQ(outcome.message.rfind("Cancelled: the printer ", 0), 0u) << outcome.message;
        else
            EXPECT_NE(
                outcome.message.find("took no data for 1 s; " + groupedCount(received.size()) + " bytes"),
                std::string::npos)
                << outcome.message;
    }
}

// A printer that closes its side in order (not with a reset) before it took the whole job has
// not printed the rest: the job fails and says how much it took. The job fits the socket
// buffers, so only the end of the job can see it.
TEST(SocketPort, APrinterClosingItsSideInOrderBeforeTheEndFailsTheJob)
{
    test::LatePrinter printer(test::LatePrinter::Reads::ThenClosesItsSide, 1000);
    const PrintRequest request = labels("2000", "1"); // about 100,000 bytes
    JobControl control;
    const Status status = printWatched(printer.target(), request, std::chrono::seconds(1), control);
    const std::string received = printer.received();
    ASSERT_FALSE(status.ok());
    EXPECT_LT(received.size(), expectedStream(request).size());
    EXPECT_NE(status.message().find("'" + printer.target() +
                                    "' closed the connection before it took the whole job (it took " +
                                    groupedCount(received.size()) + " of "),
              std::string::npos)
        << status.message();
}

TEST(FilePort, ANamedPipeThatNobodyReadsIsGivenUp)
{
    TempFolder folder;
    const fs::path pipe = folder.path() / "printer.fifo";
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    JobControl control;
    const Status status = printWatched(pipe.string(), labels("3"), std::chrono::seconds(1), control);
    ASSERT_FALSE(status.ok());
    EXPECT_NE(status.message().find("'" + pipe.string() + "'"), std::string::npos) << status.message();
    EXPECT_NE(status.message().find("nothing read from it for 1 s"), std::string::npos) << status.message();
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

// A queue whose printer accepts the connection and never reads: the job sits in the scheduler
// without progress. After the port's timeout it is cancelled in CUPS and reported, instead of
// being waited for for ever.
TEST_F(CupsPortTest, AJobWithoutProgressIsCancelledInTheScheduler)
{
    Listener printer(std::string::npos, Listener::Reads::Never);
    // An IPP printer at the listener: the scheduler's backend connects and waits for an answer.
    const std::string add = "lpadmin -h " + std::string(std::getenv("CUPS_SERVER")) +
                            " -p stallq -E -v ipp://127.0.0.1:" + printer.target().substr(19) + "/ipp/print";
    ASSERT_EQ(std::system(add.c_str()), 0);
    JobControl control;
    const Status status = printWatched("cups://stallq", labels("3"), std::chrono::seconds(2), control);
    const std::string remove = "lpadmin -h " + std::string(std::getenv("CUPS_SERVER")) + " -x stallq";
    EXPECT_EQ(std::system(remove.c_str()), 0);
    ASSERT_FALSE(status.ok());
    EXPECT_NE(status.message().find("'cups://stallq'"), std::string::npos) << status.message();
    EXPECT_NE(status.message().find("made no progress for 2 s and was cancelled"), std::string::npos)
        << status.message();
}

// A cancelled cups:// job is withdrawn from the scheduler, which says only whether a job completed:
// the rows it was handed may have printed, and the outcome says so rather than a count it does
// not know.
TEST_F(CupsPortTest, ACancelledJobSaysItsRowsMayHavePrinted)
{
    Listener printer(std::string::npos, Listener::Reads::Never);
    const std::string add = "lpadmin -h " + std::string(std::getenv("CUPS_SERVER")) +
                            " -p cancelq -E -v ipp://127.0.0.1:" + printer.target().substr(19) + "/ipp/print";
    ASSERT_EQ(std::system(add.c_str()), 0);
    JobControl control;
    std::thread operatorThread([&control] {
        while (control.portStalledFor() < std::chrono::milliseconds(300))
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        control.requestCancel();
    });
    const JobOutcome outcome = watchedJob("cups://cancelq", labels("3"), std::chrono::seconds(60), control);
    operatorThread.join();
    const std::string remove = "lpadmin -h " + std::string(std::getenv("CUPS_SERVER")) + " -x cancelq";
    EXPECT_EQ(std::system(remove.c_str()), 0);
    ASSERT_TRUE(outcome.cancelled()) << outcome.message;
    EXPECT_FALSE(outcome.deliveryKnown);
    EXPECT_EQ(outcome.rowsWhole, 2u);
    EXPECT_EQ(outcome.message,
              "Cancelled: 2 of 2 rows (serials 1 to 3) went to the print scheduler and may have printed.");
}

} // namespace
} // namespace tagsmith
