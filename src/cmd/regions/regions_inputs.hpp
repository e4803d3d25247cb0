// Region credentials come from files or standard input, never from arguments: a kubeconfig,
// a secret file, KEY=VALUE credential lists with their key aliases, the rule that one flag at
// most reads standard input, and the writer of files only their owner may read.
#pragma once

#include <map>
#include <stop_token>
#include <string>

#include "cmd/helpers/tables.hpp"

namespace zelk::cmd {

struct App;

// The kubeconfig named by --<flag> ("-": standard input), unchanged; refused when not given or
// blank.
std::string rlcReadKubeconfig(App& app, const std::string& flag, const std::string& value);
// A secret file's content without its trailing line ends; refused when that leaves nothing.
std::string rlcReadSecret(App& app, const std::string& flag, const std::string& value);
// KEY=VALUE lines (comments, blank lines and "export " allowed; one pair of quotes removed)
// mapped through the alias table (s3CredentialKeys, registryCredentialKeys of cmd/tables.hpp);
// an unknown key or a line without "=" is refused by line.
std::map<std::string, std::string> rlcReadKeyValues(App& app, const std::string& flag,
                                                    const std::string& value,
                                                    TextTable aliases);
// Refuses a command line on which two of the file flags (name to value, given or not) are "-".
void rlcOneStdin(const std::map<std::string, std::string>& flags);

// Writes a file only its owner may read, whole or not at all (a failed write leaves the file
// that was there); an existing name, whatever it is, is refused unless force is set ("PATH
// exists: --force overwrites it", also for one that appears meanwhile). With force a named pipe
// or a device is written as a stream instead, its mode untouched (it holds nothing to
// protect), and false is returned.
bool writeSecretFile(std::stop_token ctx, const std::string& path, const std::string& data, bool force);

}  // namespace zelk::cmd
