// The dotenv reader that `env set --from-file` and the bindings commands share.
#pragma once

#include <map>
#include <stop_token>
#include <string>

namespace zelk::cmd {

// KEY=VALUE lines of a dotenv file: blank lines and "#" comments skipped, an "export " prefix
// dropped, one pair of matching quotes around a value removed, nothing else interpreted; a
// later line wins. A line without "=" fails with "<path>:<line>: not KEY=VALUE". A file that is
// a pipe is waited for until the command is stopped.
std::map<std::string, std::string> readEnvFile(const std::string& path, std::stop_token ctx);

}  // namespace zelk::cmd
