/*
 * Uploads a project's code and reads it back through the client's do_. Both uploads build a JSON
 * object and hand it to save, which posts it and decodes the new version; both reads send an
 * optional version id and decode a record of their own. No state is kept here, and errors from do_
 * or the decoding pass through to the caller.
 */
#include "api/code/code.hpp"

#include "api/client.hpp"
#include "api/decode.hpp"
#include "api/types.hpp"
#include "api/url.hpp"

namespace zelk::api {

namespace {

struct SavedAnswer {
    Version version;
};
ZELK_RECORD_DEFINE(SavedAnswer, F("version", &SavedAnswer::version))

struct FilesAnswer {
    Json files;  // decoded afterwards as a file map
    bool is_default = false;
};
ZELK_RECORD_DEFINE(FilesAnswer, F("files", &FilesAnswer::files),
                   F("is_default", &FilesAnswer::is_default))

struct CodeAnswer {
    std::string code;
    bool is_default = false;
};
ZELK_RECORD_DEFINE(CodeAnswer, F("code", &CodeAnswer::code),
                   F("is_default", &CodeAnswer::is_default))

Version save(const Client& c, std::stop_token ctx, const std::string& path, Json body,
             const std::string& message) {
    // The body arrives as an object holding "files" or "code"; the key is added here so that both
    // uploads treat the message alike.
    if (!message.empty()) body["message"] = message;
    std::string answer;
    c.do_(ctx, {.Method = "POST", .Path = path, .Body = std::move(body)}, &answer);
    return decodeData<SavedAnswer>(answer, "version").version;
}

std::map<std::string, std::vector<std::string>> versionQuery(const std::string& versionID) {
    // An empty map sends no version_id at all, rather than an empty one.
    if (versionID.empty()) return {};
    return {{"version_id", {versionID}}};
}

}  // namespace

Version SaveFiles(const Client& c, std::stop_token ctx, const std::string& project,
                  const std::vector<File>& files, const std::string& message) {
    Json body = Json::object();
    // The vector converts through the JSON definition of File in code_types.cpp.
    body["files"] = files;
    return save(c, ctx, projectPath(project, "/files"), std::move(body), message);
}

Version SaveCode(const Client& c, std::stop_token ctx, const std::string& project,
                 const std::string& code, const std::string& message) {
    Json body = Json::object();
    body["code"] = code;
    return save(c, ctx, projectPath(project, "/code"), std::move(body), message);
}

FilesResult GetFiles(const Client& c, std::stop_token ctx, const std::string& project,
                     const std::string& versionID) {
    std::string answer;
    c.do_(ctx,
          {.Method = "GET", .Path = projectPath(project, "/files"), .Query = versionQuery(versionID)},
          &answer);
    auto a = decodeData<FilesAnswer>(answer, "files");
    // decodeFileMap takes JSON text, so the decoded value is encoded again; a null is passed as
    // empty text, not as the word "null".
    return {decodeFileMap(a.files.is_null() ? "" : util::encodeJSON(a.files)), a.is_default};
}

CodeResult GetCode(const Client& c, std::stop_token ctx, const std::string& project,
                   const std::string& versionID) {
    std::string answer;
    c.do_(ctx,
          {.Method = "GET", .Path = projectPath(project, "/code"), .Query = versionQuery(versionID)},
          &answer);
    auto a = decodeData<CodeAnswer>(answer, "code");
    return {a.code, a.is_default};
}

}  // namespace zelk::api
