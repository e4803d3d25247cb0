// Records written straight to JSON text: a record that declares a direct writer is written
// from its field list without being made into a JSON value first, which a long list of records
// under `-o json` would otherwise do for every element. For headers: the writer itself is defined
// once, in the record's .cpp, with ZELK_RECORD_TEXT_DEFINE (util/record_text_fields.hpp).
#pragma once

namespace zelk::util {
class JSONTextWriter;
}

// Declares the direct writer of a record declared with ZELK_RECORD_DECLARE, in its namespace.
#define ZELK_RECORD_TEXT_DECLARE(T) void write_json_text(::zelk::util::JSONTextWriter& w, const T& v);
