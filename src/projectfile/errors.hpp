// Errors of the project file: none found, and the list of every validation problem.
#pragma once

#include <string>
#include <vector>

#include "util/errors.hpp"

namespace zelk::projectfile {

inline const Sentinel ErrNoProjectFile{"no zelk.yaml found (run `zelk init` or pass --project)"};

// Every problem found in a project file, in the order found.
class ValidationError : public Error {
public:
    std::vector<std::string> Problems;
    explicit ValidationError(std::vector<std::string> problems)
        : Error(text(problems)), Problems(std::move(problems)) {}

    static std::string text(const std::vector<std::string>& problems) {
        if (problems.size() == 1) return "invalid zelk.yaml: " + problems[0];
        std::string out = "invalid zelk.yaml:";
        for (const auto& p : problems) out += "\n  - " + p;
        return out;
    }
};

}  // namespace zelk::projectfile
