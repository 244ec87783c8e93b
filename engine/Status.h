#pragma once
// The result of an operation that can fail: success, or a message for the operator that names
// what failed (a file, a device, a field) and why.

#include <string>
#include <utility>

namespace tagsmith {

class [[nodiscard]] Status {
public:
    Status() = default; // success
    static Status failure(std::string message) { return Status(std::move(message)); }

    bool ok() const { return !failed_; }
    explicit operator bool() const { return ok(); }
    const std::string& message() const { return message_; }

private:
    explicit Status(std::string message) : failed_(true), message_(std::move(message)) {}
    bool failed_ = false;
    std::string message_;
};

} // namespace tagsmith
