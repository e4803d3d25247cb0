// The error of a server without runtime sources, as the runtime source and catalog commands say it.
#include "api/errors.hpp"
#include "cmd/root/errors.hpp"
#include "cmd/runtimes/runtimes.hpp"

namespace zelk::cmd {

std::exception_ptr runtimeSourcesUnsupported(std::exception_ptr err) {
    try {
        std::rethrow_exception(err);
    } catch (const std::exception& e) {
        if (is(e, api::ErrNotSupported))
            return std::make_exception_ptr(Error("this Zelk API has no runtime sources (an older release)"));
    } catch (...) {
    }
    return err;
}

}  // namespace zelk::cmd
