// Region input files: the kubeconfig, secret and credential-list readers, the one-stdin rule
// and the owner-only file writer.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "cmd/app/app.hpp"
#include "cmd/root/errors.hpp"
#include "cmd/regions/regions_inputs.hpp"
#include "platform/files.hpp"
#include "support/error_text.hpp"
#include "support/test_app.hpp"

using namespace zelk;
using namespace zelk::cmd;
using test::errorText;

namespace {

// Checks the readers behind the region commands' file flags and the writer of secret files, using
// real files in a temporary directory. The fixture writes content to a file and hands its path to
// a reader. A refusal is thrown, and errorText turns it into text that the tests compare. The file
// name is the same on each call, so messages that quote the path can be predicted.
struct Inputs : ::testing::Test {
    test::TempDir dir;
    test::TestApp t;

    std::string file(const std::string& content) {
        dir.write("in", content);
        return dir.file("in");
    }
    std::map<std::string, std::string> s3(const std::string& content) {
        return rlcReadKeyValues(*t.app, "registry-s3", file(content), s3CredentialKeys);
    }
};

}  // namespace

TEST_F(Inputs, KubeconfigAndSecret) {
    // The leading blank line comes back unchanged: the content is tested for being blank but is
    // not trimmed.
    EXPECT_EQ(rlcReadKubeconfig(*t.app, "kubeconfig", file("\napiVersion: v1\n")), "\napiVersion: v1\n");
    EXPECT_EQ(errorText([&] { rlcReadKubeconfig(*t.app, "kubeconfig", ""); }),
              "--kubeconfig FILE (or - for stdin) is required");
    EXPECT_EQ(errorText([&] { rlcReadKubeconfig(*t.app, "kubeconfig", file(" \n\n")); }),
              "--kubeconfig " + dir.file("in") + " is empty");
    // With "-" the reader takes the input set here. Catching usageError checks the type of the
    // error as well as its text.
    t.setInput("  \n");
    try {
        rlcReadKubeconfig(*t.app, "kubeconfig", "-");
        FAIL();
    } catch (const usageError& e) {
        EXPECT_STREQ(e.what(), "--kubeconfig - is empty");
    }

    // Only the line end is dropped, CRLF included. Spaces inside or after the password belong to
    // it, so "pa ss  " keeps both trailing spaces.
    EXPECT_EQ(rlcReadSecret(*t.app, "redis-password-file", file("s3cret\r\n")), "s3cret");
    EXPECT_EQ(rlcReadSecret(*t.app, "redis-password-file", file("pa ss  \n")), "pa ss  ");
    EXPECT_EQ(errorText([&] { rlcReadSecret(*t.app, "redis-password-file", file("\n")); }),
              "--redis-password-file " + dir.file("in") + " is empty");
    EXPECT_NE(errorText([&] { rlcReadSecret(*t.app, "redis-password-file", dir.file("missing")); })
                  .find("no such file or directory"),
              std::string::npos);
}

TEST_F(Inputs, CredentialLists) {
    using M = std::map<std::string, std::string>;
    // One input covers the tolerated forms: an export prefix, an AWS_ alias, a comment, an empty
    // line, a key in mixed case, spaces around "=", quotes and CRLF.
    EXPECT_EQ(s3("export AWS_ACCESS_KEY_ID=abc\n# comment\n\n  Bucket = 'b1'\r\n"),
              (M{{"access_key", "abc"}, {"bucket", "b1"}}));
    // Quotes go only as a matching pair, so a lone quote or a mixed pair stays. The line splits at
    // its first "=", which keeps "a=b" whole.
    const std::pair<std::string, std::string> values[] = {
        {"\"\"", ""}, {"\"", "\""}, {"'x\"", "'x\""}, {"\"a=b\"", "a=b"}, {" 'q' ", "q"},
    };
    for (const auto& [raw, want] : values) EXPECT_EQ(s3("bucket=" + raw)["bucket"], want) << raw;
    // Both spellings stand for access_key, and the later line wins.
    EXPECT_EQ(s3("access_key=1\naws_access_key_id=2\n"), (M{{"access_key", "2"}}));
    EXPECT_EQ(rlcReadKeyValues(*t.app, "credentials", file("USER=me\npassword=pw"), registryCredentialKeys),
              (M{{"username", "me"}, {"password", "pw"}}));

    // Comment lines count towards the line number. Neither this message nor the next repeats the
    // value from the file.
    EXPECT_EQ(errorText([&] { s3("bucket=b\n# note\nnonsense\n"); }), "--registry-s3 line 3 is not KEY=VALUE");
    EXPECT_EQ(errorText([&] { s3("token=secret-value\n"); }),
              "--registry-s3: unknown key token (ACCESS_KEY, ACCESS_KEY_ID, AWS_ACCESS_KEY_ID, AWS_REGION, "
              "AWS_SECRET_ACCESS_KEY, BUCKET, ENDPOINT, REGION, SECRET_ACCESS_KEY, SECRET_KEY)");

    // The line reader takes lines of up to 64 KiB with their line end.
    std::string fits(65535, 'v');
    // "bucket=" takes 7 bytes, the value 65528 and the line end 1: exactly 65536, the longest line
    // accepted.
    EXPECT_EQ(s3("bucket=" + fits.substr(7) + "\n")["bucket"].size(), 65535u - 7);
    std::string text = errorText([&] { s3("endpoint=e\nbucket=" + std::string(65536, 'v') + "\n"); });
    EXPECT_EQ(text, "read --registry-s3: line 2 is longer than 64 KiB");
    EXPECT_EQ(text.find("vvv"), std::string::npos);
}

TEST_F(Inputs, OneStdinReader) {
    // The empty path means the flag was not given, so its name is left out of the message.
    EXPECT_EQ(errorText([] { rlcOneStdin({{"kubeconfig", "-"}, {"redis-password-file", ""}, {"registry-s3", "-"}}); }),
              "only one of --kubeconfig, --registry-s3 can read stdin (-)");
    EXPECT_EQ(errorText([] { rlcOneStdin({{"kubeconfig", "-"}, {"registry-s3", "f"}}); }), "(no error)");
}

TEST_F(Inputs, SecretFileIsOwnerOnly) {
    ZELK_NEEDS_PRIVATE_ACCESS();
    namespace fs = std::filesystem;
    const std::string path = dir.file("kubeconfig.yaml");
    // Mode 0600 exactly where files have modes; on Windows an access list of the user alone.
    auto isPrivate = [&] {
        if (auto mode = platform::posixMode(path)) return *mode == 0600;
        return platform::ownerOnly(path);
    };

    writeSecretFile({}, path, "one", false);
    EXPECT_TRUE(isPrivate());

    try {
        writeSecretFile({}, path, "two", false);
        FAIL();
    } catch (const usageError& e) {
        EXPECT_EQ(std::string(e.what()), path + " exists: --force overwrites it");
    }
    std::ifstream kept(test::fsPath(path));
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(kept), {}), "one");

    // The file is opened up to group and others first, so the forced write has to narrow the
    // access again. "2" is shorter than "one", so leftover old bytes would show.
    fs::permissions(test::fsPath(path), fs::perms::owner_all | fs::perms::group_read | fs::perms::others_read);
    writeSecretFile({}, path, "2", true);
    std::ifstream replaced(test::fsPath(path));
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(replaced), {}), "2");
    EXPECT_TRUE(isPrivate());

    // The parent directory does not exist, and the writer reports the failed open instead of
    // creating it.
    EXPECT_NE(errorText([&] { writeSecretFile({}, dir.file("no/such/dir"), "x", false); }).find("open "),
              std::string::npos);
}
