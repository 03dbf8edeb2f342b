// Registries of converters (format to format), coders (content and transfer
// codings) and preferences (languages, charsets), and the building of stream
// stacks from them. A request's own registries are searched before the
// global ones.
#pragma once
#include "HTAtom.h"
#include "HTList.h"
#include "HTStream.h"

struct HTRequest;

typedef HTStream* HTConverter(HTRequest* request, void* param, HTAtom* input, HTAtom* output, HTStream* target);
typedef HTStream* HTCoder(HTRequest* request, void* param, HTAtom* coding, HTStream* target);

struct HTPresentation {
  HTAtom* input;
  HTAtom* output;
  HTConverter* converter;
  double quality;
  double secs;
  double secsPerByte;
};

struct HTCoding {
  HTAtom* coding;
  HTCoder* encoder;
  HTCoder* decoder;
  double quality;
};

struct HTAcceptNode {
  HTAtom* atom;
  double quality;
};

// The time scale of a stack's value.
constexpr double HTMaxSecs = 1e10;
constexpr double HT_NO_VALUE = -1e30;

int HTConversion_add(HTList* list, const char* input, const char* output, HTConverter* converter, double quality,
                     double secs, double secsPerByte);
void HTConversion_deleteAll(HTList* list);
int HTCoding_add(HTList* list, const char* coding, HTCoder* encoder, HTCoder* decoder, double quality);
void HTCoding_deleteAll(HTList* list);
const char* HTCoding_name(HTCoding* coding);
double HTCoding_quality(HTCoding* coding);
void HTLanguage_add(HTList* list, const char* name, double quality);
void HTLanguage_deleteAll(HTList* list);
void HTCharset_add(HTList* list, const char* name, double quality);
void HTCharset_deleteAll(HTList* list);

// Global registries; the library owns what is installed.
void HTFormat_setConversion(HTList* list);
HTList* HTFormat_conversion();
void HTFormat_setContentCoding(HTList* list);
HTList* HTFormat_contentCoding();
void HTFormat_setTransferCoding(HTList* list);
HTList* HTFormat_transferCoding();
void HTFormat_setLanguage(HTList* list);
HTList* HTFormat_language();
void HTFormat_setCharset(HTList* list);
HTList* HTFormat_charset();
void HTFormat_deleteAll();

HTStream* HTStreamStack(HTAtom* input, HTAtom* output, HTStream* target, HTRequest* request, int guess);
double HTStackValue(HTList* list, HTAtom* input, HTAtom* output, double initial, long length);
HTStream* HTContentCodingStack(HTAtom* coding, HTStream* target, HTRequest* request, void* param, int encode);
HTStream* HTTransferCodingStack(HTAtom* coding, HTStream* target, HTRequest* request, void* param, int encode);
// A list of codings applied at once. Decoding a list that holds a coding
// nothing can decode gives the black hole and builds nothing (the target is
// untouched); a coder that fails gives the error stream, the target aborted.
HTStream* HTContentEncodingStack(HTList* codings, HTStream* target, HTRequest* request, void* param);
HTStream* HTContentDecodingStack(HTList* codings, HTStream* target, HTRequest* request, void* param);
HTStream* HTTransferEncodingStack(HTList* codings, HTStream* target, HTRequest* request, void* param);
HTStream* HTTransferDecodingStack(HTList* codings, HTStream* target, HTRequest* request, void* param);

HTStream* HTBlackHoleConverter(HTRequest* request, void* param, HTAtom* input, HTAtom* output, HTStream* target);
HTStream* HTThroughLine(HTRequest* request, void* param, HTAtom* input, HTAtom* output, HTStream* target);
HTStream* HTIdentityCoding(HTRequest* request, void* param, HTAtom* coding, HTStream* target);
