// Replacement templates: the "$" patterns that replace and replaceAll of
// strings and regular expressions put in place of each match. One pass
// measures, a second fills one new string; a template without patterns is
// pushed as it is.
#include <cstring>

#include "Strings.h"

namespace {

bool IsDigit(sxUnit unit) { return unit >= u'0' && unit <= u'9'; }

// The captures come from cells on the stack or, when vector is set, from
// the match vector's pairs over the subject.
struct TEMPLATE {
  const sxUnit* subject;
  int32_t length;
  int32_t position;
  const sxUnit* matched;
  int32_t matchedLength;
  int32_t count;
  sxSlot* captures;
  sxSlot* replacement;
  const int* vector = nullptr;
  int pairs = 0;

  sxSlot* Capture(int32_t j) const { return captures - (j - 1); }

  // Walks the template, handing every piece to emit; answers whether any
  // pattern was replaced.
  template <typename EMIT>
  bool Walk(EMIT emit) const {
    const sxUnit* text = replacement->value.string.data;
    int32_t n = replacement->value.string.length;
    bool replaced = false;
    for (int32_t i = 0; i < n;) {
      if (text[i] != u'$' || i + 1 == n) {
        emit(text + i, 1);
        i++;
        continue;
      }
      sxUnit next = text[i + 1];
      if (next == u'$') {
        emit(text + i, 1);
        replaced = true;
        i += 2;
      } else if (next == u'&') {
        emit(matched, matchedLength);
        replaced = true;
        i += 2;
      } else if (next == u'`') {
        emit(subject, position);
        replaced = true;
        i += 2;
      } else if (next == u'\'') {
        int32_t from = position + matchedLength;
        if (from < length) emit(subject + from, length - from);
        replaced = true;
        i += 2;
      } else if (IsDigit(next)) {
        int32_t j = next - u'0';
        if (i + 2 < n && IsDigit(text[i + 2])) {
          int32_t jj = j * 10 + (text[i + 2] - u'0');
          if (jj >= 1 && jj <= count) {
            EmitCapture(jj, emit);
            replaced = true;
            i += 3;
            continue;
          }
        }
        if (j >= 1 && j <= count) {
          EmitCapture(j, emit);
          replaced = true;
        } else {
          emit(text + i, 2);
        }
        i += 2;
      } else {
        emit(text + i, 2);
        i += 2;
      }
    }
    return replaced;
  }

  template <typename EMIT>
  void EmitCapture(int32_t j, EMIT emit) const {
    if (vector) {
      if (j < pairs && vector[2 * j] >= 0) emit(subject + vector[2 * j], vector[2 * j + 1] - vector[2 * j]);
      return;
    }
    sxSlot* capture = Capture(j);
    if (capture->kind == SX_STRING_KIND || capture->kind == SX_STRING_X_KIND)
      emit(capture->value.string.data, capture->value.string.length);
  }
};

void AppendTemplate(sxMachine* the, sxTextBuilder* builder, const TEMPLATE& pattern) {
  // Runs of plain template text go in whole; the pieces stay where they are
  // while the builder grows, since the caller roots them.
  const sxUnit* run = nullptr;
  int32_t runLength = 0;
  pattern.Walk([&](const sxUnit* from, int32_t n) {
    if (run && run + runLength == from) {
      runLength += n;
      return;
    }
    if (runLength) fxAppendText(the, builder, run, runLength);
    run = from;
    runLength = n;
  });
  if (runLength) fxAppendText(the, builder, run, runLength);
}

}  // namespace

void fxPushSubstitutionString(sxMachine* the, const sxUnit* subject, int32_t length, int32_t position,
                              sxSlot* matched, int32_t matchedLength, int32_t count, sxSlot* captures,
                              sxSlot* replacement) {
  TEMPLATE pattern{subject, length, position, matched->value.string.data, matchedLength, count, captures, replacement};
  int64_t total = 0;
  bool replaced = pattern.Walk([&](const sxUnit*, int32_t n) { total += n; });
  sxSlot* result = fxPush(the);
  if (!replaced) {
    result->kind = replacement->kind;
    result->value = replacement->value;
    return;
  }
  sxUnit* text = fxNewStringText(the, result, total);
  // The subject and the captures are rooted by the caller; the chunk of the
  // new text moves nothing.
  pattern.Walk([&](const sxUnit* from, int32_t n) {
    std::memcpy(text, from, size_t(n) * sizeof(sxUnit));
    text += n;
  });
  *text = 0;
}

void fxAppendSubstitution(sxMachine* the, sxTextBuilder* builder, const sxUnit* subject, int32_t length,
                          int32_t position, sxSlot* matched, int32_t matchedLength, int32_t count, sxSlot* captures,
                          sxSlot* replacement) {
  TEMPLATE pattern{subject, length, position, matched->value.string.data, matchedLength, count, captures, replacement};
  AppendTemplate(the, builder, pattern);
}

void fxAppendMatchSubstitution(sxMachine* the, sxTextBuilder* builder, const sxUnit* subject, int32_t length,
                               const int* vector, int pairs, int32_t count, sxSlot* replacement) {
  TEMPLATE pattern{subject, length, vector[0], subject + vector[0], vector[1] - vector[0], count, nullptr, replacement,
                   vector, pairs};
  AppendTemplate(the, builder, pattern);
}
