#include "util/errors.hpp"

namespace zelk {

bool is(const std::exception& e, const Sentinel& s) {
    const std::exception* cur = &e;
    // Walk manually: several SentinelErrors may sit in one chain.
    while (cur) {
        if (auto se = dynamic_cast<const SentinelError*>(cur); se && se->which() == &s) return true;
        auto n = dynamic_cast<const std::nested_exception*>(cur);
        if (!n || !n->nested_ptr()) return false;
        try {
            n->rethrow_nested();
        } catch (const std::exception& inner) {
            if (is(inner, s)) return true;
            return false;
        } catch (...) {
            return false;
        }
    }
    return false;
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
