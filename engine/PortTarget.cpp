// Reads the PrinterPort setting into the port of its kind.

#include <charconv>
#include <string_view>

#include "engine/PortParts.h"
#include "engine/PrinterPort.h"

namespace tagsmith {
namespace {

bool startsWith(const std::string& text, std::string_view start)
{
    return text.compare(0, start.size(), start) == 0;
}

} // namespace

// The port is reset first, so every failure leaves it empty. The scheme prefix picks the kind of
// port; a target with neither prefix is taken as a file port.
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
        // The service must be digits only, from 1 to 65535: "9100x" stops before its end and "0"
        // is refused.
        const auto [end, error] = std::from_chars(service.data(), service.data() + service.size(), number);
        if (host.empty() || service.empty() || error != std::errc() ||
            end != service.data() + service.size() || number == 0 || number > 65535) {
            return Status::failure("The printer port '" + target + "' is not of the form socket://HOST:PORT");
        }
        port = port::makeSocketPort(target, host, service);
        return {};
    }
    if (startsWith(target, "cups://")) {
        const std::string queue = target.substr(7);
        // A queue name is refused if it is empty or holds a slash, '#', space or tab.
        if (queue.empty() || queue.find_first_of("/# \t") != std::string::npos)
            return Status::failure("The printer port '" + target + "' is not of the form cups://QUEUE");
        port = port::makeCupsPort(target, queue);
        return {};
    }
    port = makeFilePort(target);
    return {};
}

} // namespace tagsmith
