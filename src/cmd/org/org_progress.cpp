// The progress lines of a transfer that export and import follow.
#include "cmd/app/app.hpp"
#include "cmd/org/org.hpp"

namespace zelk::cmd {

// Prints at most one line per change: the returned function remembers the last status, phase and
// step in a shared string, so its copies suppress repeats together. It holds app by reference.
std::function<void(const api::OrgTransfer&)> orgProgress(App& app, const std::string& label) {
    auto lastKey = std::make_shared<std::string>();
    return [&app, label, lastKey](const api::OrgTransfer& t) {
        // Integer division: a progress of 47 gives step 4, printed as 40%.
        const int64_t step = t.Progress / 10;
        std::string key = t.Status + "/" + t.Phase + "/" + std::to_string(step);
        if (key == *lastKey) return;
        *lastKey = key;
        std::string line = label + ": " + statusText(t) + " " + std::to_string(step * 10) + "%";
        if (!t.Message.empty()) line += " — " + t.Message;
        app.Progress("{}", line);
    };
}

}  // namespace zelk::cmd
