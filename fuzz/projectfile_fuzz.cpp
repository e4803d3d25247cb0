// libFuzzer target for the project-file parser: any input must end in a parsed file or a
// ValidationError, and a parsed file must write back as YAML that parses to the same text.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "projectfile/file.hpp"
#include "projectfile/scale_schedule.hpp"
#include "projectfile/trigger_schema.hpp"

using namespace zelk::projectfile;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string text(reinterpret_cast<const char*>(data), size);

    // The small text rules see the raw input too.
    (void)validCron(text);
    (void)validTimeZone(text);
    (void)Slug(text);
    try {
        ValidateName(text);
    } catch (const zelk::Error&) {
    }
    try {
        ParseScaleScheduleRow(text);
    } catch (const zelk::Error&) {
    }

    File f;
    try {
        f = Parse(text);
    } catch (const ValidationError&) {
        return 0;
    }
    std::string out = f.Marshal();
    try {
        File g = Parse(out);
        if (g.Marshal() != out) std::abort();  // writing is not stable
    } catch (const ValidationError&) {
        std::abort();  // what we wrote does not read back
    }
    return 0;
}
