/*
 * Stops a credential that a terminal could act on before it is printed; the error carries only the
 * description passed in, not the value.
 */
#include "cmd/helpers/printed_credential.hpp"

#include <fmt/format.h>

#include "platform/utf8.hpp"
#include "util/errors.hpp"

namespace zelk::cmd {

void checkPrintedCredential(std::string_view what, std::string_view value) {
    if (platform::holdsControl(value))
        throw Error(fmt::format("the API answered {} holding a control character or a byte that is not UTF-8; "
                                "it is not printed",
                                what));
}

}  // namespace zelk::cmd
