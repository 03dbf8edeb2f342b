// Request methods: single bits, translated to and from their names.
#pragma once

enum HTMethod {
  METHOD_INVALID = 0,
  METHOD_GET = 1,
  METHOD_HEAD = 2,
  METHOD_POST = 4,
  METHOD_PUT = 8,
  METHOD_PATCH = 16,
  METHOD_DELETE = 32,
  METHOD_TRACE = 64,
  METHOD_OPTIONS = 128,
  METHOD_LINK = 256,
  METHOD_UNLINK = 512,
};

int HTMethod_enum(const char* name);
const char* HTMethod_name(int method);
int HTMethod_hasEntity(int method);
// There are no extension methods: both always answer 0.
int HTMethod_setExtensionMethod(int method, const char* name, int hasEntity);
int HTMethod_deleteExtensionMethod(int method);
