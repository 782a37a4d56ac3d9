// Result types shared by every adapter: a value or an error message, never an exception
// across the adapter's API. The app decides what the user sees from the message.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <variant>

namespace vireon {

// The outcome of an operation that yields nothing but may fail.
class [[nodiscard]] Status {
public:
    Status() = default;
    static Status Ok() { return Status(); }
    static Status Error(std::string message) {
        Status s;
        s.error_ = std::move(message);
        return s;
    }

    bool ok() const { return !error_.has_value(); }
    explicit operator bool() const { return ok(); }
    // The error text; empty when the operation succeeded.
    const std::string& error() const {
        static const std::string kEmpty;
        return error_ ? *error_ : kEmpty;
    }

private:
    std::optional<std::string> error_;
};

// A value of T, or an error message.
template <typename T>
class [[nodiscard]] Result {
public:
    Result(T value) : data_(std::move(value)) {}
    Result(Status status) : data_(status.ok() ? Status::Error("no value") : std::move(status)) {}
    static Result Error(std::string message) { return Result(Status::Error(std::move(message))); }

    bool ok() const { return std::holds_alternative<T>(data_); }
    explicit operator bool() const { return ok(); }
    const T& value() const& { return std::get<T>(data_); }
    T& value() & { return std::get<T>(data_); }
    T&& value() && { return std::get<T>(std::move(data_)); }
    const T& operator*() const& { return value(); }
    T& operator*() & { return value(); }
    const T* operator->() const { return &value(); }
    T* operator->() { return &value(); }
    const std::string& error() const {
        static const std::string kEmpty;
        return ok() ? kEmpty : std::get<Status>(data_).error();
    }
    Status status() const { return ok() ? Status::Ok() : std::get<Status>(data_); }
    T value_or(T fallback) const { return ok() ? value() : std::move(fallback); }

private:
    std::variant<T, Status> data_;
};

}  // namespace vireon
