// Error model: every failure is thrown as a zelk::Error (or a subclass; the base types are
// declared in platform/errors.hpp, which the system layer throws too). Context is added by
// wrapping with std::throw_with_nested, so the cause stays reachable for classification.
#pragma once

#include <exception>
#include <stdexcept>
#include <string>
#include <utility>

#include <fmt/format.h>

#include "platform/errors.hpp"

namespace zelk {

// Implemented by errors that decide the process exit status themselves.
class ExitStatusCarrier {
public:
    virtual ~ExitStatusCarrier() = default;
    virtual int ExitStatus() const = 0;
};

// Command-line misuse: bad arguments, flags or combinations, a missing project reference, a
// confirmation that cannot be asked. Exit code 2. Lives here because the client also refuses a
// name or id that cannot be one before it builds a path.
class usageError : public Error {
public:
    explicit usageError(const std::string& msg) : Error(msg) {}
};

// The one walk over a chain of nested causes (outermost first): returns the first error for
// which `match` is true, or nullptr. The pointer stays valid while `e` lives.
template <class Pred>
const std::exception* walk_chain(const std::exception& e, Pred&& match) {
    if (match(e)) return &e;
    auto n = dynamic_cast<const std::nested_exception*>(&e);
    if (!n || !n->nested_ptr()) return nullptr;
    try {
        n->rethrow_nested();
    } catch (const std::exception& inner) {
        return walk_chain(inner, match);
    } catch (...) {
    }
    return nullptr;
}

// The first T in the chain, or nullptr.
template <class T>
const T* find_in_chain(const std::exception& e) {
    return dynamic_cast<const T*>(
        walk_chain(e, [](const std::exception& x) { return dynamic_cast<const T*>(&x) != nullptr; }));
}

// True when the chain holds the sentinel `s` (several sentinels may sit in one chain).
bool is(const std::exception& e, const Sentinel& s);

// Rethrows the current exception wrapped in Error("<context>: <cause>"); call only inside a
// catch block. Mirrors Go's fmt.Errorf("context: %w", err).
[[noreturn]] void rethrow_wrapped(const std::string& context);

// Runs f and wraps any exception it throws with "<context>: <cause>".
template <class F>
auto with_context(const std::string& context, F&& f) -> decltype(f()) {
    try {
        return f();
    } catch (const std::exception&) {
        rethrow_wrapped(context);
    }
}

// Message of an arbitrary exception pointer.
std::string message_of(std::exception_ptr p);

}  // namespace zelk
