// Header tokenizers, dates, size texts, media-type templates and file
// addresses. The tokenizers cut the text they walk in place: they write a
// NUL after each token and advance a cursor past it.
#pragma once
#include <cstdint>
#include <ctime>

#include "HTAtom.h"

char* HTNextField(char** cursor);
char* HTNextLWSToken(char** cursor);
char* HTNextPair(char** cursor);
char* HTNextParam(char** cursor);
char* HTNextSegment(char** cursor);
char* HTNextElement(char** cursor);
char* HTNextSExp(char** cursor, char** parameters);

// Seconds since 1970, or 0 when no valid date was found. A plain number is a
// delta from now, read by the clock the caller gives (the system's by default).
int64_t HTParseTime(const char* text);
int64_t HTParseTimeAt(const char* text, int64_t now);
const char* HTDateTimeStr(int64_t seconds);  // HTTP date, static buffer
int HTDateDirStr(int64_t seconds, char* buffer, int size);
int HTNumToStr(uint64_t bytes, char* buffer, int length);

struct HTUserProfile;
struct HTHost;

// "<time in hex>Z<process id>@<host>" in a static buffer; null when the
// host name does not fit.
const char* HTMessageIdStr(HTUserProfile* profile, HTHost* host);

int HTMIMEMatch(HTAtom* tmpl, HTAtom* type);
// The local path of a "file:" or "cache:" address on this machine, or null.
char* HTWWWToLocal(const char* address, const char* base, HTUserProfile* profile);
char* HTLocalToWWW(const char* path, const char* scheme);
