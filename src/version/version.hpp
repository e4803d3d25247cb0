// The program's build version and revision.
#pragma once

#include <string>

namespace zelk::version {

// The program version ("0.1.0"), set at build time.
std::string Version();
// The version-control revision of the build, empty when unknown.
std::string Commit();
// Operating system and processor of the build ("linux", "amd64").
std::string OS();
std::string Arch();

}  // namespace zelk::version
