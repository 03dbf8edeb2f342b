/*
 * Supplies the shared do-nothing objects that stand in where a real stream is absent or could not
 * be made, so code can call through a stream pointer without a null test. Each object is just a
 * pointer to a constant table of functions that keep no state, so one instance serves many callers
 * at once and stays usable after a close.
 */
#include "HTStream.h"

#include "HTUtils.h"

namespace {
int HTBlackHole_write(HTStream*, const char*, int) { return HT_OK; }
int HTBlackHole_flush(HTStream*, int) { return HT_OK; }
int HTBlackHole_close(HTStream*, int) { return HT_OK; }
const HTStreamClass BlackHoleHooks = {"BlackHole", HTBlackHole_write, HTBlackHole_flush, HTBlackHole_close};

// HT_ERROR from each call makes a pipeline that ends here fail at its first write. HTTP.cpp also
// compares pointers with &HTErrorStream to see that a converter gave no usable stream.
int HTErrorStream_write(HTStream*, const char*, int) { return HT_ERROR; }
int HTErrorStream_flush(HTStream*, int) { return HT_ERROR; }
int HTErrorStream_close(HTStream*, int) { return HT_ERROR; }
const HTStreamClass ErrorStreamHooks = {"ErrorStream", HTErrorStream_write, HTErrorStream_flush, HTErrorStream_close};

int HTVoid_put_character(HTStructured*, char) { return HT_ERROR; }
int HTVoid_put_string(HTStructured*, const char*) { return HT_ERROR; }
int HTVoid_put_block(HTStructured*, const char*, int) { return HT_ERROR; }
void HTVoid_start_element(HTStructured*, int, const bool*, const char**) {}
void HTVoid_end_element(HTStructured*, int) {}
void HTVoid_put_entity(HTStructured*, int) {}
int HTVoid_flush(HTStructured*, int) { return HT_ERROR; }
int HTVoid_close(HTStructured*, int) { return HT_ERROR; }
const HTStructuredClass VoidUpmarkerHooks = {"VoidUpmarker", HTVoid_put_character, HTVoid_put_string,
                                             HTVoid_put_block, HTVoid_start_element, HTVoid_end_element,
                                             HTVoid_put_entity, HTVoid_flush, HTVoid_close};
}  // namespace

HTStream HTBlackHoleStream = {&BlackHoleHooks};
HTStream HTErrorStream = {&ErrorStreamHooks};
HTStructured HTVoidUpmarker = {&VoidUpmarkerHooks};

HTStream* HTBlackHole() { return &HTBlackHoleStream; }
HTStream* HTErrorStream_get() { return &HTErrorStream; }
HTStructured* HTVoidStructured() { return &HTVoidUpmarker; }
