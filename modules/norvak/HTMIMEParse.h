// The process-wide table from a header name to its handler: 101 buckets
// hashed without case, plus a list of wildcard templates searched in order.
#pragma once

struct HTRequest;
struct HTResponse;

typedef int HTParserCallback(HTRequest* request, HTResponse* response, char* name, char* value);

struct HTMIMEParseEl;

enum { HT_MIME_PARSER_BUCKETS = 101 };

int HTMIMEParser_hash(const char* name);
HTMIMEParseEl* HTMIMEParseEl_new(const char* name, int caseSensitive, HTParserCallback* handler);
void HTMIMEParseEl_delete(HTMIMEParseEl* element);
HTMIMEParseEl* HTMIMEParser_add(const char* name, int caseSensitive, HTParserCallback* handler);
HTMIMEParseEl* HTMIMEParser_addRegex(const char* tmpl, int caseSensitive, HTParserCallback* handler);
void HTMIMEParser_delete(const char* name);
void HTMIMEParser_deleteAll();
// The handler's answer when a handler matched (found = 1), else 0.
int HTMIMEParser_dispatch(HTRequest* request, char* name, char* value, int* found);
