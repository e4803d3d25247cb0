// The message a change saves its new version with: a label the server keeps and shows beside the
// version, never a command to paste.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace zelk::cmd {

// "zelk <change>: " and the names joined by ", " ("zelk env set: LOG_LEVEL, REGION"). The names
// are the settings the change made: the configuration's own keys, or the variable names the user
// gave (those to remove as given, unchecked). It is text for a person reading the version list.
std::string versionMessage(std::string_view change, const std::vector<std::string>& names);

}  // namespace zelk::cmd
