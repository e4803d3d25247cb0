// What export and import read from the command line and the environment alike: a variable's
// value, the passphrase, and an S3 place with its credentials.
#include "cmd/root/errors.hpp"
#include "cmd/org/org.hpp"
#include "platform/platform.hpp"
#include "util/fileio.hpp"
#include "util/text.hpp"
#include "util/user_text.hpp"

namespace zelk::cmd {

std::string envValue(const char* name) { return util::envText(name); }

std::string readPassphrase(std::stop_token ctx, const std::string& file, const std::string& variable) {
    if (file.empty()) return envValue(variable.c_str());
    std::string text;
    try {
        text = util::readUserTextFile(file, ctx);
    } catch (const CanceledError&) {
        throw;  // not a file that cannot be read: the command was stopped
    } catch (const std::exception& e) {
        throw usageErrorf("--passphrase-file: {}", e.what());
    }
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
    return text;
}

S3Place s3Place(const std::string& flag, const std::string& rest, const std::string& region,
                const std::function<void(S3Place&)>& checks) {
    S3Place p;
    const auto slash = rest.find('/');
    p.Bucket = rest.substr(0, slash);
    p.Path = slash == std::string::npos ? "" : rest.substr(slash + 1);
    checks(p);
    p.AccessKeyID = envValue("AWS_ACCESS_KEY_ID");
    p.SecretAccessKey = envValue("AWS_SECRET_ACCESS_KEY");
    if (p.AccessKeyID.empty() || p.SecretAccessKey.empty())
        throw usageErrorf("{} s3://… needs AWS_ACCESS_KEY_ID and AWS_SECRET_ACCESS_KEY in the environment", flag);
    p.Region = region;
    for (const char* var : {"AWS_REGION", "AWS_DEFAULT_REGION"})
        if (p.Region.empty()) p.Region = envValue(var);
    if (p.Region.empty()) p.Region = "us-east-1";
    return p;
}

}  // namespace zelk::cmd
