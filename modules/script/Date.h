// Dates: time values in milliseconds since the epoch, broken down and
// rebuilt by the C library's reentrant time functions. Shared with the date
// text reader.
#pragma once
#include <ctime>

#include "Script.h"

// The largest magnitude of a time value the setters keep.
constexpr double kMaxTimeValue = 8.64e15;

// Local fields to seconds (daylight saving decided by the C library) and
// UTC fields to seconds; false when the fields name no representable time.
// The fields are normalised in place.
bool fxLocalFieldsToSeconds(struct tm* fields, time_t* seconds);
bool fxUTCFieldsToSeconds(struct tm* fields, time_t* seconds);

// The text reader behind Date.parse: a time value, NaN when the text is not
// a date it knows.
double fxParseDate(const sxUnit* text, int32_t length);

void fx_Date_parse(sxMachine* the);
