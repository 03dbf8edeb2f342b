/*
 * Reads a WAIS source description, a parenthesized record of ":name value" fields, and turns it
 * into an HTML page. Writes feed a character-level state machine that collects the field values;
 * nothing is put out until the close. A normal close writes the page through an HTML generator and
 * then tries to save the description in a cache folder, while an abort skips both. The cache
 * folder is shared by all parsers of the process.
 */
#include "HTWSRC.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

#include "HTAtom.h"
#include "HTEscape.h"
#include "HTMLGen.h"
#include "HTProxy.h"
#include "HTRequest.h"
#include "HTString.h"
#include "HTTrace.h"
#include "HTUtils.h"

namespace {
std::string CacheFolder = WSRC_CACHE_FOLDER;

// The order must match kFieldNames, which is indexed by these values. PAR_UNKNOWN has to follow
// the known fields, because the name search stops there; values of unrecognized fields land in its
// slot.
enum FIELD {
  PAR_VERSION,
  PAR_IP_ADDRESS,
  PAR_IP_NAME,
  PAR_TCP_PORT,
  PAR_DATABASE_NAME,
  PAR_COST,
  PAR_COST_UNIT,
  PAR_FREE,
  PAR_MAINTAINER,
  PAR_DESCRIPTION,
  PAR_KEYWORD_LIST,
  PAR_SOURCE,
  PAR_UNKNOWN,
  PAR_COUNT,
};
const char* const kFieldNames[PAR_COUNT] = {"version",    "ip-address",  "ip-name", "tcp-port",     "database-name",
                                            "cost",       "cost-unit",   "free",    "maintainer",   "description",
                                            "keyword-list", "source",    "unknown"};

// A field runs from S_BEFORE_FIELD through S_NAME and S_BEFORE_VALUE into one of the value states,
// then back to S_BEFORE_FIELD.
enum STATE { S_START, S_BEFORE_FIELD, S_NAME, S_BEFORE_VALUE, S_WORD, S_LIST, S_QUOTED, S_ESCAPED, S_END };

// The base must stay the first member, since the stream functions cast between the two pointers.
// The string members are why the object is made with new and delete rather than calloc and free.
struct WSRC {
  HTStream base;
  HTStream* output;
  HTStructured* target;
  HTRequest* request;
  std::string values[PAR_COUNT];
  // Tells a field that was given with an empty value from one that did not appear.
  bool given[PAR_COUNT];
  int state;
  std::string buffer;
  int field;
  int depth;  // of parentheses in a list value
};

// Characters past WSRC_VALUE_MAX are dropped without an error and parsing goes on, so a long value
// is cut and memory stays bounded.
void Append(WSRC* me, char c) {
  if (me->buffer.size() < WSRC_VALUE_MAX) me->buffer += c;
}

// A field that appears twice keeps its last value.
void Complete(WSRC* me) {
  me->values[me->field] = me->buffer;
  me->given[me->field] = true;
  me->state = S_BEFORE_FIELD;
}

// All progress is kept in the object, so a name, a value or an escape may be split between two
// writes at any byte.
int WSRCParser_write(HTStream* stream, const char* bytes, int length) {
  WSRC* me = reinterpret_cast<WSRC*>(stream);
  for (int i = 0; i < length; i++) {
    char c = bytes[i];
    bool space = HT_isSpace(static_cast<unsigned char>(c));
    switch (me->state) {
      case S_START:
        // Text before the first opening parenthesis is skipped.
        if (c == '(') me->state = S_BEFORE_FIELD;
        break;
      case S_BEFORE_FIELD:
        if (c == ')') {
          me->state = S_END;
        } else if (c == ':') {
          me->buffer.clear();
          me->state = S_NAME;
        }
        break;
      case S_NAME:
        if (!space) {
          Append(me, c);
          break;
        }
        // The white space after the name triggers the search, which compares exactly and with
        // case. An unknown field still has its value parsed, so that the fields after it are read
        // correctly.
        me->field = PAR_UNKNOWN;
        for (int f = 0; f < PAR_UNKNOWN; f++)
          if (me->buffer == kFieldNames[f]) me->field = f;
        if (me->field == PAR_UNKNOWN) HTTRACE(SHOW_STREAM_TRACE, "WSRCParser.. Unknown field `%s'\n", me->buffer.c_str());
        me->state = S_BEFORE_VALUE;
        break;
      case S_BEFORE_VALUE:
        // The record ends where a value was expected, and the field stays not given.
        if (c == ')') {
          me->state = S_END;
        } else if (space) {
        } else {
          me->buffer.clear();
          if (c == '"') {
            me->state = S_QUOTED;
          } else {
            Append(me, c);
            me->state = c == '(' ? S_LIST : S_WORD;
            // Counts the parenthesis just read; a word ignores it. For "(a (b) c)" the depth goes
            // 1, 2, 1, 0, and the value is complete at 0.
            me->depth = 1;
          }
        }
        break;
      case S_WORD:
        if (space)
          Complete(me);
        else
          Append(me, c);
        break;
      case S_LIST:
        // Lists nest: the value ends at the parenthesis that closes its own.
        if (c == '(') me->depth++;
        if (c == ')' && --me->depth == 0)
          Complete(me);
        else
          Append(me, c);
        break;
      case S_QUOTED:
        if (c == '"')
          Complete(me);
        else if (c == '\\')
          me->state = S_ESCAPED;
        else
          Append(me, c);
        break;
      case S_ESCAPED:
        // The character after a backslash is taken literally, so an escaped quote does not end the
        // value.
        Append(me, c);
        me->state = S_QUOTED;
        break;
      default: return HT_OK;  // the rest is not read
    }
  }
  return HT_OK;
}

int WSRCParser_flush(HTStream*, int) { return HT_OK; }

void Put(HTStructured* t, const std::string& text) { HTStructured_putBlock(t, text.data(), int(text.size())); }
void Start(HTStructured* t, int element) { HTStructured_start(t, element, nullptr, nullptr); }
void End(HTStructured* t, int element) { HTStructured_end(t, element); }

// A server-given text that would leave the cache folder as part of a file name.
bool SafeInFileName(const std::string& text) {
  return text.find('/') == std::string::npos && text.find("..") == std::string::npos;
}

void WriteCacheFile(WSRC* me) {
  // Both names are needed to form the file name; the port has a default.
  if (!me->given[PAR_DATABASE_NAME] || !me->given[PAR_IP_NAME]) return;
  char* escaped = HTEscape(me->values[PAR_DATABASE_NAME].c_str(), HT_ESCAPE_STRICT);
  std::string name = escaped ? escaped : "";
  free(escaped);
  // The cut applies to the escaped text, so the limit counts escape characters too.
  if (name.size() > WSRC_NAME_IN_FILE) name.resize(WSRC_NAME_IN_FILE);
  std::string host = me->values[PAR_IP_NAME];
  std::string port = me->given[PAR_TCP_PORT] ? me->values[PAR_TCP_PORT] : WSRC_DEFAULT_PORT;
  // Host and port come from the record unescaped; a slash or ".." in any of the three parts means
  // no file is written, while the page is not affected.
  if (!SafeInFileName(host) || !SafeInFileName(port) || !SafeInFileName(name)) {
    HTTRACE(SHOW_STREAM_TRACE, "WSRCParser.. Refused as a cache file name\n");
    return;
  }
  // Host "h1", port "8000" and database "db" give "WSRC-h1:8000:db.txt" straight after the folder,
  // and an existing file of that name is overwritten.
  std::string path = CacheFolder + "WSRC-" + host + ":" + port + ":" + name + ".txt";
  FILE* f = fopen(path.c_str(), "wb");
  if (!f) return;  // the cache is optional
  // The conditional makes a temporary string, which the const reference keeps alive to the end of
  // the function.
  const std::string& text = me->given[PAR_DESCRIPTION] ? me->values[PAR_DESCRIPTION] : "Description not available\n";
  fwrite(text.data(), 1, text.size(), f);
  fclose(f);
}

void WritePage(WSRC* me) {
  HTStructured* t = me->target;
  if (me->given[PAR_DATABASE_NAME]) {
    std::string shortName = me->values[PAR_DATABASE_NAME];
    // The suffix is dropped in either case, "cook.SRC" giving "cook", but a name that is just
    // ".src" stays whole.
    if (shortName.size() > 4 && !strcasecomp(shortName.c_str() + shortName.size() - 4, ".src"))
      shortName.resize(shortName.size() - 4);
    Start(t, HTML_TITLE);
    Put(t, shortName + " WAIS source file");
    End(t, HTML_TITLE);
    Start(t, HTML_H1);
    Put(t, shortName + " description");
    End(t, HTML_H1);
  }
  Start(t, HTML_DL);
  Start(t, HTML_DT);
  Put(t, "Access link");
  Start(t, HTML_DD);
  // A link needs both host and database; otherwise the page says which is missing, as in "ip-name:
  // h1; database-name NOT GIVEN in source file; ".
  if (me->given[PAR_IP_NAME] && me->given[PAR_DATABASE_NAME]) {
    char* escaped = HTEscape(me->values[PAR_DATABASE_NAME].c_str(), HT_ESCAPE_STRICT);
    std::string database = escaped ? escaped : "";
    free(escaped);
    // The host goes into a link: escaped so that it stays its part.
    char* hostEscaped = HTEscape(me->values[PAR_IP_NAME].c_str(), HT_ESCAPE_STRICT);
    std::string host = hostEscaped ? hostEscaped : "";
    free(hostEscaped);
    std::string port;
    // Without a given port the link carries none; the default used for the cache file is not put
    // in here.
    if (me->given[PAR_TCP_PORT]) {
      char* p = HTEscape(me->values[PAR_TCP_PORT].c_str(), HT_ESCAPE_STRICT);
      port = std::string(":") + (p ? p : "");
      free(p);
    }
    char* gateway = HTGateway_find(HTRequest_nominalAddress(me->request));
    std::string address = gateway ? std::string(gateway) + host + port + "/" + database
                                  : "wais://" + host + port + "/" + database;
    HTStartAnchor(t, nullptr, address.c_str());
    Put(t, gateway ? "Through a gateway" : "Direct access");
    End(t, HTML_A);
    free(gateway);
  } else {
    for (int f : {PAR_IP_NAME, PAR_DATABASE_NAME}) {
      Put(t, kFieldNames[f]);
      Put(t, me->given[f] ? ": " + me->values[f] + "; " : std::string(" NOT GIVEN in source file; "));
    }
  }
  if (me->given[PAR_MAINTAINER]) {
    Start(t, HTML_DT);
    Put(t, "Maintainer");
    Start(t, HTML_DD);
    Put(t, me->values[PAR_MAINTAINER]);
  }
  if (me->given[PAR_IP_NAME]) {
    Start(t, HTML_DT);
    Put(t, "Host");
    Start(t, HTML_DD);
    Put(t, me->values[PAR_IP_NAME]);
  }
  End(t, HTML_DL);
  if (me->given[PAR_DESCRIPTION]) {
    Start(t, HTML_PRE);
    Put(t, me->values[PAR_DESCRIPTION]);
    End(t, HTML_PRE);
  }
}

int WSRCParser_close(HTStream* stream, int flags) {
  WSRC* me = reinterpret_cast<WSRC*>(stream);
  if (flags & HT_CLOSE_NORMAL) {
    // The page must be written before the target is closed below. It is made from whatever fields
    // were completed, even if the record's closing parenthesis did not arrive.
    WritePage(me);
    WriteCacheFile(me);
  }
  HTStructured_close(me->target, flags);
  // The parser is freed whatever the flags or the target's answer, so a close cannot be repeated.
  delete me;
  return HT_OK;
}

const HTStreamClass WSRCParserHooks = {"WSRCParser", WSRCParser_write, WSRCParser_flush, WSRCParser_close};
}  // namespace

HTStream* HTWSRCConvert(HTRequest* request, void*, HTAtom*, HTAtom* output, HTStream* target) {
  WSRC* me = new (std::nothrow) WSRC();
  if (!me) return &HTErrorStream;
  me->base.isa = &WSRCParserHooks;
  me->request = request;
  me->output = target;
  // The parser's output goes through this generator, which is given the caller's target stream to
  // write to.
  me->target = HTMLGenerator(request, nullptr, HTAtom_for("text/html"), output, target);
  return &me->base;
}

void HTWSRC_addConverters(HTList* conversions) {
  HTConversion_add(conversions, "text/x-wais-source", "*/*", HTWSRCConvert, 1.0, 0, 0);
}

// The folder is put before file names as it stands, so it must end with its own slash. Null brings
// back the default.
void HTWSRC_setCacheFolder(const char* folder) { CacheFolder = folder ? folder : WSRC_CACHE_FOLDER; }
