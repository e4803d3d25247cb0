// The wait-then-show step of the region commands whose wait keeps the record it read last.
#include <exception>
#include <functional>

#include "cmd/regions/regions.hpp"

namespace zelk::cmd {

void waitThenShow(const std::function<void()>& wait, const std::function<void()>& show) {
    std::exception_ptr failure;
    try {
        wait();
    } catch (...) {
        failure = std::current_exception();
    }
    try {
        show();
    } catch (...) {
        if (!failure) throw;
    }
    if (failure) std::rethrow_exception(failure);
}

}  // namespace zelk::cmd
