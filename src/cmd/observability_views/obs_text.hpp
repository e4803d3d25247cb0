// Texts the observability commands share: milliseconds for tables, clock times of epoch
// milliseconds, header lists and body markers of captured requests.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "util/gotext.hpp"

namespace zelk::api {
struct ObsAttrs;
}
namespace zelk::output {
class TableWriter;
}

namespace zelk::cmd {

// "0.25ms" (two decimals below 1), "12.5ms" (one decimal, trailing zeros dropped, below 1000),
// "1.24s" (seconds with at most two decimals). Rounds half away from zero on the value as
// written in decimal, so 1.25 gives 1.3ms and 999.96 gives 1000ms.
std::string obsMs(double ms);

// "2026-10-01 14:03:09" in the local zone; "-" for 0 or a negative value.
std::string obsClock(int64_t epochMs);

// "14:03:09.042" in the local zone.
std::string obsTimeOfDay(int64_t epochMs);

// The value written with exactly `places` decimals after moving the point `shift` places
// (shift -3 turns milliseconds into seconds), rounded half away from zero on its shortest
// decimal form.
std::string decimalFixed(double v, int shift, int places);

// decimalFixed without trailing zeros after the point: 12.30 gives "12.3", 12.00 gives "12".
std::string decimalShort(double v, int shift, int places);

// One note per header ("  Name: value", names in byte order), or "  -" for none.
void obsHeaderNotes(output::TableWriter& t, const api::ObsAttrs& headers);

// "" or " (base64)", " (truncated)", " (base64, truncated)".
std::string obsCut(bool truncated, bool base64);

// "Name: value" values of --header cut at the first colon, name and value trimmed; later values
// of a name win. A value without a name is the usage error "--header %q is not Name: value".
std::map<std::string, std::string> obsHeaders(const std::vector<std::string>& values);

// A duration flag as whole seconds within [min, max]; otherwise the usage error
// "<flag> must be whole seconds" or "<flag> must be between <min>s and <max>s".
int64_t obsSeconds(const std::string& flag, Duration d, int64_t min, int64_t max);

// A percentage in its shortest plain decimal form followed by "%"; "-" when absent.
std::string obsPercent(const std::optional<double>& v);

}  // namespace zelk::cmd
