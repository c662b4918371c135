#pragma once

#include <QString>
#include <exception>
#include <new>
#include <utility>
#include <variant>

namespace Format {

// Why an operation failed: a short text fit for a diagnostic line or a message box, and
// what kind of failure it is, so that callers can tell the user in plain words without
// reading the text.
struct Failure {
    enum class Kind {
        Other,             // none of the kinds below
        Unreadable,        // the file could not be opened or read
        Unwritable,        // the file could not be written
        DiskFull,          // the file could not be written: its disk is full, or the user's quota used up
        Unrecognised,      // the input is not of the expected format at all
        SignatureMismatch, // a signed token whose signature fails: another key, or changed bytes
        Damaged,           // the expected format, broken somewhere inside
        Refused,           // well-formed, but holding a record that is not accepted
    };

    QString reason;
    Kind kind = Kind::Other;
};

// The value of an operation that can fail, or the reason it failed. The codec reports
// every failure this way and never throws.
template <typename T>
class Result
{
public:
    Result(T value) : state_(std::in_place_index<0>, std::move(value)) {}
    Result(Failure failure) : state_(std::in_place_index<1>, std::move(failure)) {}

    bool ok() const { return state_.index() == 0; }
    explicit operator bool() const { return ok(); }

    // The value; only valid when ok().
    const T &value() const & { return *std::get_if<0>(&state_); }
    T &value() & { return *std::get_if<0>(&state_); }
    T &&value() && { return std::move(*std::get_if<0>(&state_)); }

    // The reason; an empty text when ok().
    QString error() const
    {
        const Failure *failure = std::get_if<1>(&state_);
        return failure ? failure->reason : QString();
    }

    // The kind of the failure; Other when ok().
    Failure::Kind kind() const
    {
        const Failure *failure = std::get_if<1>(&state_);
        return failure ? failure->kind : Failure::Kind::Other;
    }

    // The failure itself, reason and kind, for passing on; only valid when !ok().
    const Failure &failure() const { return *std::get_if<1>(&state_); }

private:
    std::variant<T, Failure> state_;
};

// Runs `body`, which returns a Result, and turns an exception escaping it (memory
// exhausted by a huge input, above all) into a failure, so that none crosses the API.
template <typename Body>
auto guarded(Body &&body) -> decltype(body())
{
    try {
        return body();
    } catch (const std::bad_alloc &) {
        return Failure{QStringLiteral("out of memory")};
    } catch (const std::exception &error) {
        return Failure{QString::fromUtf8(error.what())};
    }
}

} // namespace Format
