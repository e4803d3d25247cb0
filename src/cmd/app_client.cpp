// The App's road to the contexts file and the API client.
#include "cmd/app.hpp"
#include "cmd/errors.hpp"

namespace zelk::cmd {

std::string expiredTokenHint(App&) { return ""; }

}  // namespace zelk::cmd
