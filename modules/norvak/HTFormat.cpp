/*
 * Keeps five process-wide registries and builds chains of streams out of them. A chain grows from
 * its far end: the caller hands over a target, and the chosen converter or coder returns a new
 * head that writes into it. Format conversions are picked by how specific their input is and then
 * by quality, content codings by quality alone, and transfer codings by the first record that
 * fits. Work that cannot be done is answered with one of two shared streams, the black hole or the
 * error stream.
 */
#include "HTFormat.h"

#include <cstdlib>
#include <initializer_list>
#include <cstring>

#include "HTRequest.h"
#include "HTString.h"
#include "HTTrace.h"
#include "HTUtils.h"
#include "HTWWWStr.h"

namespace {
HTList* HTConversions = nullptr;
HTList* HTContentCoders = nullptr;
HTList* HTTransferCoders = nullptr;
HTList* HTLanguages = nullptr;
HTList* HTCharsets = nullptr;

// Frees every record of a list, then the list.
void FreeAll(HTList* list) {
  // A registry that was never installed is null, so deleting everything at exit needs no checks by
  // the caller.
  if (!list) return;
  while (void* record = HTList_removeLastObject(list)) free(record);
  HTList_delete(list);
}

// Takes ownership of the list and frees the one it replaces. Installing the list that is already
// in place must free nothing, or the global would point at freed records.
void Install(HTList*& global, HTList* list) {
  if (global != list) FreeAll(global);
  global = list;
}

void AddPreference(HTList* list, const char* name, double quality) {
  if (!list || !name || !*name) return;
  HTAcceptNode* node = static_cast<HTAcceptNode*>(malloc(sizeof(HTAcceptNode)));
  if (!node) return;
  node->atom = HTAtom_for(name);
  node->quality = quality;
  // A node that did not get into the list has no other owner, so it is freed here. The caller is
  // not told.
  if (!node->atom || !HTList_addObject(list, node)) free(node);
}

int Stars(HTAtom* atom) {
  int n = 0;
  for (const char* p = HTAtom_name(atom); p && *p; p++) n += *p == '*';
  return n;
}

// The registered format goes first, as it is the one that may hold wildcards. Equal atoms are
// settled by pointer, without a look at their names.
bool Qualifies(HTAtom* recordFormat, HTAtom* format) {
  return recordFormat == format || HTMIMEMatch(recordFormat, format);
}

HTStream* OrError(HTStream* target) { return target ? target : &HTErrorStream; }

// True for the codings that change no bytes, so that a missing coder does no harm. The name is
// read without a null check; Apply and ApplyList both sort out null codings before they call
// Choose.
bool LeavesTarget(HTAtom* coding) {
  const char* name = HTAtom_name(coding);
  for (const char* same : {"binary", "identity", "7bit", "8bit"})
    if (!strcasecomp(name, same)) return true;
  return false;
}

// The coder that does a coding, as the content or transfer registry and the
// request's own list choose it. `usable` is false when decoding is asked of
// a coding nothing can decode; a null coder with `usable` leaves the target.
struct CODER_CHOICE {
  bool usable;
  HTCoder* coder;
};

// Content codings compare quality across both lists: a request record of 0.5 loses to a global one
// of 0.8. Transfer codings ignore quality, so the request's own record wins by being searched
// first.
CODER_CHOICE Choose(HTAtom* coding, HTRequest* request, bool content, bool encode) {
  if (content) {
    HTCoding* best = nullptr;
    double quality = HT_NO_VALUE;
    for (HTList* list : {HTRequest_encoding(request), HTContentCoders}) {
      HTList* cur = list;
      while (HTCoding* c = static_cast<HTCoding*>(HTList_nextObject(cur))) {
        // The strict comparison keeps the earlier record on a tie, which favours the request's
        // list. Starting from HT_NO_VALUE lets even a record of quality 0 be chosen.
        if (c->coding == coding && c->quality > quality) {
          best = c;
          quality = c->quality;
        }
      }
    }
    if (best) return {true, encode ? best->encoder : best->decoder};
  } else {
    for (HTList* list : {HTRequest_transfer(request), HTTransferCoders}) {
      HTList* cur = list;
      while (HTCoding* c = static_cast<HTCoding*>(HTList_nextObject(cur))) {
        if (c->coding != coding) continue;
        if (encode) return {true, c->encoder};
        // A record that can only encode is passed over when decoding, so a later one for the same
        // coding may still supply the decoder.
        if (c->decoder) return {true, c->decoder};
      }
    }
  }
  // Not registered: nothing to do for an identity coding, and nothing can be
  // done when encoding; a decoding that cannot be done loses the body.
  if (encode && !LeavesTarget(coding))
    HTTRACE(SHOW_STREAM_TRACE, "Codings..... cannot encode %s\n", coding ? HTAtom_name(coding) : "(none)");
  return {encode || LeavesTarget(coding), nullptr};
}

HTStream* Apply(HTAtom* coding, HTStream* target, HTRequest* request, void* param, bool content, bool encode) {
  if (!coding || !request) return OrError(target);
  CODER_CHOICE choice = Choose(coding, request, content, encode);
  // The target is neither wrapped nor closed here, so it remains the caller's to deal with.
  if (!choice.usable) return &HTBlackHoleStream;
  return choice.coder ? choice.coder(request, param, coding, target) : target;
}

// Applies a list of codings, from the front (encoding) or the back
// (decoding). A list with a coding that cannot be decoded gives the black
// hole before anything is built, and the target is left as it is; a coder
// that fails (no memory) gives the error stream, and what was built so far
// is aborted with the target under it.
HTStream* ApplyList(HTList* codings, HTStream* target, HTRequest* request, void* param, bool content, bool encode) {
  if (!codings) return &HTErrorStream;
  if (!request) return OrError(target);
  int count = HTList_count(codings);
  // This pass only asks and builds nothing. Finding an undecodable coding halfway through the
  // second loop would leave coders already stacked on the target.
  for (int i = 0; i < count; i++) {
    HTAtom* coding = static_cast<HTAtom*>(HTList_objectAt(codings, i));
    if (coding && !Choose(coding, request, content, encode).usable) return &HTBlackHoleStream;
  }
  HTStream* top = target;
  for (int i = 0; i < count; i++) {
    // For a list of A then B, encoding wraps A around the target and then B around that, so data
    // meets B first. Decoding wraps B and then A, so data meets A first. The same list therefore
    // undoes what it did.
    HTAtom* coding = static_cast<HTAtom*>(HTList_objectAt(codings, encode ? i : count - 1 - i));
    if (!coding) continue;
    HTStream* next = Apply(coding, top, request, param, content, encode);
    // Null counts as failure too: a null target passed through an identity coding arrives here,
    // which is why top is tested before it is closed.
    if (!next || next == &HTErrorStream) {
      if (top) HTStream_close(top, HT_CLOSE_ABORT);
      return &HTErrorStream;
    }
    top = next;
  }
  return top;
}

}  // namespace

int HTConversion_add(HTList* list, const char* input, const char* output, HTConverter* converter, double quality,
                     double secs, double secsPerByte) {
  if (!list || !input || !output) return 0;
  HTPresentation* p = static_cast<HTPresentation*>(malloc(sizeof(HTPresentation)));
  if (!p) return 0;
  *p = {HTAtom_for(input), HTAtom_for(output), converter, quality, secs, secsPerByte};
  // The record is added whole or not at all; on failure the list is unchanged and the answer is 0.
  if (!p->input || !p->output || !HTList_addObject(list, p)) {
    free(p);
    return 0;
  }
  return 1;
}
void HTConversion_deleteAll(HTList* list) { FreeAll(list); }

int HTCoding_add(HTList* list, const char* coding, HTCoder* encoder, HTCoder* decoder, double quality) {
  // One direction is enough, but a record that can do neither is refused.
  if (!list || !coding || (!encoder && !decoder)) return 0;
  HTCoding* c = static_cast<HTCoding*>(malloc(sizeof(HTCoding)));
  if (!c) return 0;
  *c = {HTAtom_for(coding), encoder, decoder, quality};
  if (!c->coding || !HTList_addObject(list, c)) {
    free(c);
    return 0;
  }
  return 1;
}
void HTCoding_deleteAll(HTList* list) { FreeAll(list); }
const char* HTCoding_name(HTCoding* coding) { return coding ? HTAtom_name(coding->coding) : nullptr; }
double HTCoding_quality(HTCoding* coding) { return coding ? coding->quality : 0; }

void HTLanguage_add(HTList* list, const char* name, double quality) { AddPreference(list, name, quality); }
void HTLanguage_deleteAll(HTList* list) { FreeAll(list); }
void HTCharset_add(HTList* list, const char* name, double quality) { AddPreference(list, name, quality); }
void HTCharset_deleteAll(HTList* list) { FreeAll(list); }

void HTFormat_setConversion(HTList* list) { Install(HTConversions, list); }
HTList* HTFormat_conversion() { return HTConversions; }
void HTFormat_setContentCoding(HTList* list) { Install(HTContentCoders, list); }
HTList* HTFormat_contentCoding() { return HTContentCoders; }
void HTFormat_setTransferCoding(HTList* list) { Install(HTTransferCoders, list); }
HTList* HTFormat_transferCoding() { return HTTransferCoders; }
void HTFormat_setLanguage(HTList* list) { Install(HTLanguages, list); }
HTList* HTFormat_language() { return HTLanguages; }
void HTFormat_setCharset(HTList* list) { Install(HTCharsets, list); }
HTList* HTFormat_charset() { return HTCharsets; }

void HTFormat_deleteAll() {
  // Walks the addresses of the globals so that each can be reset after freeing. A second call then
  // finds only nulls. Lists obtained earlier from the getters are dead after this.
  for (HTList** global : {&HTConversions, &HTContentCoders, &HTTransferCoders, &HTLanguages, &HTCharsets}) {
    FreeAll(*global);
    *global = nullptr;
  }
}

HTStream* HTStreamStack(HTAtom* input, HTAtom* output, HTStream* target, HTRequest* request, int) {
  HTAtom* raw = HTAtom_for("www/void");
  HTAtom* source = HTAtom_for("*/*");
  // Nothing needs converting, so the target itself is the stack.
  if (output == raw || input == output) return OrError(target);
  HTPresentation* best = nullptr;
  for (HTList* list : {HTRequest_conversion(request), HTConversions}) {
    HTList* cur = list;
    while (HTPresentation* p = static_cast<HTPresentation*>(HTList_nextObject(cur))) {
      if (!Qualifies(p->input, input) || !Qualifies(p->output, output)) continue;
      // A more specific input format always wins; among equals the higher quality.
      if (!best || Stars(p->input) < Stars(best->input) ||
          (!(Stars(best->input) < Stars(p->input)) && p->quality > best->quality))
        best = p;
    }
  }
  if (best) {
    if (output == source && best->output != source) return OrError(target);
    HTTRACE(SHOW_STREAM_TRACE, "StreamStack. %s to %s\n", HTAtom_name(best->input), HTAtom_name(best->output));
    // A record without a converter declares that the data can pass to the target as it is.
    return best->converter ? best->converter(request, nullptr, input, output, target) : OrError(target);
  }
  return output == source ? OrError(target) : &HTBlackHoleStream;
}

double HTStackValue(HTList* list, HTAtom* input, HTAtom* output, double initial, long length) {
  if (output == HTAtom_for("*/*") || output == input) return 0;
  for (HTList* l : {list, HTConversions}) {
    HTList* cur = l;
    while (HTPresentation* p = static_cast<HTPresentation*>(HTList_nextObject(cur))) {
      // Unlike HTStreamStack, this wants the very input atom and takes the first record that fits;
      // wildcards count only on the output side.
      if (p->input != input || !Qualifies(p->output, output)) continue;
      double value = initial * p->quality;
      // Time is scaled down so far that it only separates near ties. With initial 1, quality 0.8,
      // secs 2, secsPerByte 0.001 and length 1000, the value is 0.8 - 3/1e10.
      if (HTMaxSecs != 0) value -= (double(length) * p->secsPerByte + p->secs) / HTMaxSecs;
      return value;
    }
  }
  return HT_NO_VALUE;
}

HTStream* HTContentCodingStack(HTAtom* coding, HTStream* target, HTRequest* request, void* param, int encode) {
  return Apply(coding, target, request, param, true, encode);
}

HTStream* HTTransferCodingStack(HTAtom* coding, HTStream* target, HTRequest* request, void* param, int encode) {
  return Apply(coding, target, request, param, false, encode);
}

HTStream* HTContentEncodingStack(HTList* codings, HTStream* target, HTRequest* request, void* param) {
  return ApplyList(codings, target, request, param, true, true);
}
HTStream* HTContentDecodingStack(HTList* codings, HTStream* target, HTRequest* request, void* param) {
  return ApplyList(codings, target, request, param, true, false);
}
HTStream* HTTransferEncodingStack(HTList* codings, HTStream* target, HTRequest* request, void* param) {
  return ApplyList(codings, target, request, param, false, true);
}
HTStream* HTTransferDecodingStack(HTList* codings, HTStream* target, HTRequest* request, void* param) {
  return ApplyList(codings, target, request, param, false, false);
}

HTStream* HTBlackHoleConverter(HTRequest*, void*, HTAtom*, HTAtom*, HTStream*) { return &HTBlackHoleStream; }
// Hands the target back unwrapped, so a conversion registered with this adds no stream to the
// chain.
HTStream* HTThroughLine(HTRequest*, void*, HTAtom*, HTAtom*, HTStream* target) { return target; }
HTStream* HTIdentityCoding(HTRequest*, void*, HTAtom*, HTStream* target) { return target; }
