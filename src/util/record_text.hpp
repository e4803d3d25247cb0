// Records written straight to JSON text: a record that declares a direct writer is written
// from its field list without being made into a JSON value first, which a long list of records
// under `-o json` would otherwise do for every element. The writer comes from the same field list
// as the record's converters, so its text is always the record's JSON value written: the header
// declares all three with ZELK_RECORD_TEXT_DECLARE (in place of ZELK_RECORD_DECLARE), and the
// record family's .cpp defines them with ZELK_RECORD_TEXT_DEFINE (in place of ZELK_RECORD_DEFINE,
// util/json.hpp):
//
//   // points.hpp
//   struct Point { std::string At; double Value = 0; };
//   ZELK_RECORD_TEXT_DECLARE(Point)
//
//   // points.cpp
//   ZELK_RECORD_TEXT_DEFINE(Point, F("at", &Point::At), F("value", &Point::Value))
#pragma once

#include "util/json_fwd.hpp"

namespace zelk::util {
class JSONTextWriter;
}

// Declares the JSON converters and the direct writer of a record, in its namespace.
#define ZELK_RECORD_TEXT_DECLARE(T) \
    ZELK_RECORD_DECLARE(T)          \
    void write_json_text(::zelk::util::JSONTextWriter& w, const T& v);
