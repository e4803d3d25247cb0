/*
 * Searches and rewraps exceptions that carry their causes nested inside them, and turns any
 * exception into its text.
 */
#include "util/errors.hpp"

namespace zelk {

bool is(const std::exception& e, const Sentinel& s) {
    return walk_chain(e, [&s](const std::exception& x) {
               auto se = dynamic_cast<const SentinelError*>(&x);
               return se && se->which() == &s;
           }) != nullptr;
}

void rethrow_wrapped(const std::string& context) {
    std::string cause;
    try {
        throw;
    } catch (const std::exception& e) {
        cause = e.what();
    } catch (...) {
        cause = "unknown error";
    }
    // The inner handlers have ended by now, so what gets nested is again the exception the
    // caller's catch block is handling.
    std::throw_with_nested(Error(context + ": " + cause));
}

std::string message_of(std::exception_ptr p) {
    if (!p) return "";
    try {
        std::rethrow_exception(p);
    } catch (const std::exception& e) {
        return e.what();
    } catch (...) {
        return "unknown error";
    }
}

}  // namespace zelk
