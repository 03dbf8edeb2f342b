/*
 * Fetches one gopher item and turns menus, index results and phone-book answers into HTML while
 * they arrive. HTLoadGopher sets up the state of a request and enters GopherEvent, a state machine
 * that leaves when the network would block and resumes from the saved state at the next event. A
 * search address without a query is answered by a local page and never connects. Menu bytes go
 * through the GOPHERMENU stream, which cuts them into lines and writes each into a structured HTML
 * target. A request ends in GopherCleanup, which closes the streams and frees the state.
 */
#include "HTGopher.h"

#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

#include "HTEscape.h"
#include "HTFormat.h"
#include "HTHost.h"
#include "HTMLGen.h"
#include "HTNet.h"
#include "HTParse.h"
#include "HTRequest.h"
#include "HTResponse.h"
#include "HTString.h"
#include "HTTCP.h"
#include "HTTrace.h"
#include "HTUtils.h"

namespace {
// GS_BEGIN has to stay the zero value, because HTLoadGopher gets the state from calloc and does
// not set it.
enum GOPHER_STATE { GS_BEGIN, GS_CONNECT, GS_SEND, GS_RECEIVE, GS_GOT_DATA, GS_ERROR };

// Allocated with calloc and released with free, so it must not gain members that need a
// constructor. It owns command; net and request are borrowed.
struct GOPHER {
  char type;
  int state;
  char* command;
  HTNet* net;
  HTRequest* request;
};

void Start(HTStructured* t, int element) { HTStructured_start(t, element, nullptr, nullptr); }
void End(HTStructured* t, int element) { HTStructured_end(t, element); }
void Text(HTStructured* t, const std::string& text) { HTStructured_putString(t, text.c_str()); }

// The format is set to HTML on the response before the generator is made. The generator then
// converts from HTML to whatever the request wants and writes into the request's input stream.
HTStructured* Generator(HTRequest* request) {
  HTResponse_setFormat(HTRequest_response(request), HTAtom_for("text/html"));
  return HTMLGenerator(request, nullptr, HTAtom_for("text/html"), HTRequest_inputFormat(request),
                       HTRequest_inputStream(request));
}

// ---- search pages ----

void SearchPage(HTRequest* request, const char* title, const char* heading, const char* note) {
  HTResponse_setTitle(HTRequest_response(request), title);
  HTStructured* t = Generator(request);
  Start(t, HTML_HTML);
  Start(t, HTML_HEAD);
  Start(t, HTML_TITLE);
  Text(t, heading);
  End(t, HTML_TITLE);
  End(t, HTML_HEAD);
  Start(t, HTML_BODY);
  Start(t, HTML_H1);
  Text(t, heading);
  End(t, HTML_H1);
  if (note) Text(t, note);
  // ISINDEX makes the browser ask for words and request the same address with "?words" added,
  // which is the query HTGopherCommand looks for.
  Start(t, HTML_ISINDEX);
  End(t, HTML_BODY);
  End(t, HTML_HTML);
  HTStructured_close(t, HT_CLOSE_NORMAL);
}

void display_index(HTRequest* request) {
  SearchPage(request, "Searchable Gopher Index", "Searchable Gopher Index", nullptr);
}

void display_cso(HTRequest* request) {
  SearchPage(request, "Searchable CSO Index", "Searchable Index of a CSO Name Server",
             "A CSO Name Server usually provides directory information about people.");
}

// ---- the menu stream ----

struct GOPHERMENU {
  // Has to stay the first member: the stream functions cast the HTStream pointer straight back to
  // GOPHERMENU.
  HTStream base;
  HTStructured* target;
  HTRequest* request;
  std::string address;
  bool cso;
  bool inPre;
  bool inList;
  bool done;
  // Record number of the previous phone-book line, kept to notice where a new record starts.
  std::string record;
  // Not null-terminated; length tells how much is in use.
  char line[GOPHER_LINE];
  int length;
  // The last byte was a CR. It is kept across writes, so a CR LF split between two buffers still
  // ends one line.
  bool afterCR;
  // The current line is too long; its remaining bytes are skipped up to the line end.
  bool junk;
};

std::string GopherIcon(char type) {
  const char* name;
  switch (type) {
    case '0':
    case 'h':
    case 'w': name = ".txt"; break;
    case '1': name = "folder"; break;
    case '2': name = ".cso"; break;
    case '7': name = ".index"; break;
    case '8': name = ".telnet"; break;
    case '9': name = ".bin"; break;
    case ':':
    case 'I': name = ".img"; break;
    case ';': name = ".vid"; break;
    case '<':
    case 's': name = ".aud"; break;
    case 'g': name = ".gif"; break;
    default: name = "blank"; break;
  }
  return std::string("stock:icon/") + name;
}

std::string Escaped(const std::string& text, int mask) {
  char* e = HTEscape(text.c_str(), mask);
  std::string result = e ? e : "";
  free(e);
  return result;
}

bool AllDigits(const std::string& text) {
  // An empty port is refused as well, so its menu line is left out.
  if (text.empty()) return false;
  for (char c : text)
    if (c < '0' || c > '9') return false;
  return true;
}

bool WebScheme(const std::string& address) {
  for (const char* scheme : {"http://", "https://", "ftp://", "gopher://"})
    if (!strncasecomp(address.c_str(), scheme, int(strlen(scheme)))) return true;
  return false;
}

void GopherTitle(GOPHERMENU* me) {
  std::string title = "GopherMenu";
  if (me->cso) {
    title = "CSO Search ";
    size_t query = me->address.find('?');
    if (query != std::string::npos) {
      // HTUnEscape works in place, so it gets a copy and the stored address stays as it was. A
      // query of "a%20b" gives the title "CSO Search for a b".
      char* text = strdup(me->address.c_str() + query + 1);
      if (text) {
        HTUnEscape(text);
        title += "for ";
        title += text;
        free(text);
      }
    }
  }
  HTStructured* t = me->target;
  Start(t, HTML_HTML);
  Start(t, HTML_HEAD);
  Start(t, HTML_TITLE);
  Text(t, title);
  End(t, HTML_TITLE);
  End(t, HTML_HEAD);
  // BODY stays open for the lines to come; GopherBottom closes it.
  Start(t, HTML_BODY);
  Start(t, HTML_H1);
  Text(t, title);
  End(t, HTML_H1);
}

void GopherBottom(GOPHERMENU* me) {
  // PRE is opened by the first menu link and DL by the first phone-book entry, so an empty answer
  // has neither to close.
  if (me->inPre) End(me->target, HTML_PRE);
  if (me->inList) End(me->target, HTML_DL);
  End(me->target, HTML_BODY);
  End(me->target, HTML_HTML);
}

// One menu line; false when it ends the menu.
bool GopherMenuLine(GOPHERMENU* me, const std::string& line) {
  HTStructured* t = me->target;
  // The first character is the item type; GopherMenu_write passes on no empty lines. With tabs
  // between the fields, "1Docs", "docs", "host", "70" becomes a link named Docs to
  // "//host:70/1docs".
  char type = line[0];
  size_t tab = line.find('\t');
  if (type == GOPHER_INFO || type == GOPHER_ERROR || line.find("error.host") != std::string::npos ||
      line.find("errorhost") != std::string::npos) {
    // Informational and error lines point nowhere useful, so only their text up to the first tab
    // is shown, without a link.
    Text(t, line.substr(1, tab == std::string::npos ? std::string::npos : tab - 1));
    return true;
  }
  if (type == GOPHER_END) return false;
  // An incomplete line is dropped, but the answer is true so that the rest of the menu is still
  // read.
  if (tab == std::string::npos) return true;
  std::string name = line.substr(1, tab - 1);
  size_t tab2 = line.find('\t', tab + 1);
  if (tab2 == std::string::npos) return true;
  std::string selector = line.substr(tab + 1, tab2 - tab - 1);
  size_t tab3 = line.find('\t', tab2 + 1);
  if (tab3 == std::string::npos) return true;  // no port: left out
  std::string host = line.substr(tab2 + 1, tab3 - tab2 - 1);
  size_t tab4 = line.find('\t', tab3 + 1);
  // Fields after a fourth tab are cut off, so a port followed by a tab and "+" is still read as
  // the port alone.
  std::string port = line.substr(tab3 + 1, tab4 == std::string::npos ? std::string::npos : tab4 - tab3 - 1);
  // The server's host and port go into a link: only a plain port is taken
  // and the host is escaped, so neither can reach past its part.
  if (!AllDigits(port)) return true;
  std::string hostPort = Escaped(host, HT_ESCAPE_STRICT);
  // Port 0 is left out of the link instead of being written as ":0".
  if (port != "0") hostPort += ":" + port;
  if (!me->inPre) {
    Start(t, HTML_PRE);
    me->inPre = true;
  }
  HTMLPutImg(t, GopherIcon(type).c_str(), nullptr, nullptr);
  Text(t, " ");
  std::string escaped = Escaped(selector, HT_ESCAPE_PATH);
  if (type == GOPHER_WWW) {
    // A web address keeps its scheme's colon only for the network schemes,
    // so a server cannot make a script link.
    std::string address = WebScheme(selector) ? Escaped(selector, HT_ESCAPE_PATH | HT_ESCAPE_COLON) : escaped;
    HTStartAnchor(t, nullptr, address.c_str());
    Text(t, name);
    End(t, HTML_A);
    return true;
  }
  std::string link;
  if (type == GOPHER_TELNET)
    link = escaped.empty() ? "telnet://" + hostPort + "/" : "telnet://" + escaped + "@" + hostPort + "/";
  else if (type == GOPHER_TN3270)
    link = escaped.empty() ? "tn3270://" + hostPort + "/" : "tn3270://" + escaped + "@" + hostPort + "/";
  else
    link = "//" + hostPort + "/" + type + escaped;
  HTStartAnchor(t, nullptr, link.c_str());
  Text(t, name);
  End(t, HTML_A);
  Text(t, "\n");
  return true;
}

std::string Strip(const std::string& text) {
  size_t a = 0, b = text.size();
  while (a < b && (text[a] == ' ' || text[a] == '\t')) a++;
  while (b > a && (text[b - 1] == ' ' || text[b - 1] == '\t')) b--;
  return text.substr(a, b - a);
}

// One line of a phone-book answer; false when it ends the answer.
bool GopherCSOLine(GOPHERMENU* me, const std::string& line) {
  HTStructured* t = me->target;
  char first = line[0];
  // A line starting with 2 is the final status of the answer. Data lines carry their code behind a
  // minus sign and so do not match.
  if (first == '2') return false;
  // Status lines are shown without their code: "501:No matches" prints "No matches".
  if (first == '1' || first == '5' || (first != '-' && first != '2')) {
    size_t colon = line.find(':');
    Text(t, colon == std::string::npos ? line : line.substr(colon + 1));
    return true;
  }
  size_t c1 = line.find(':');
  size_t c2 = c1 == std::string::npos ? c1 : line.find(':', c1 + 1);
  if (c2 == std::string::npos) return true;
  // For "-200:1:phone: 555" the record is "1", the field "phone" and the value "555".
  std::string record = line.substr(c1 + 1, c2 - c1 - 1);
  // The stored number was cut in the same way, so the comparison below stays consistent; numbers
  // that differ only after nine characters count as the same record.
  if (record.size() > GOPHER_RECORD_MAX) record.resize(GOPHER_RECORD_MAX);
  // Bold marks the first line of each record: either the list has just been opened or the number
  // differs from the previous line's.
  bool bold = false;
  if (!me->inList) {
    Start(t, HTML_DL);
    me->inList = true;
    bold = true;
  } else if (record != me->record) {
    bold = true;
  }
  if (bold) Start(t, HTML_B);
  size_t c3 = line.find(':', c2 + 1);
  Start(t, HTML_DT);
  Text(t, Strip(line.substr(c2 + 1, c3 == std::string::npos ? std::string::npos : c3 - c2 - 1)));
  Start(t, HTML_DD);
  // The placeholder stands for a missing third colon. A colon with nothing behind it gives an
  // empty value.
  Text(t, c3 == std::string::npos ? std::string("Empty value") : Strip(line.substr(c3 + 1)));
  if (bold) End(t, HTML_B);
  me->record = record;
  return true;
}

int GopherMenu_write(HTStream* stream, const char* bytes, int length) {
  GOPHERMENU* me = reinterpret_cast<GOPHERMENU*>(stream);
  for (int i = 0; i < length && !me->done; i++) {
    char c = bytes[i];
    bool end = false;
    if (me->afterCR) {
      me->afterCR = false;
      // A CR counts as a line end only together with the LF after it. With another byte following,
      // the CR is dropped and that byte joins the line.
      if (c == '\n')
        end = true;
      else if (!me->junk && me->length < GOPHER_LINE)
        me->line[me->length++] = c;
    } else if (c == '\r') {
      me->afterCR = true;
    } else if (c == '\n') {
      end = true;
    } else if (!me->junk) {
      // A line of 255 characters still fits; the 256th marks it as junk.
      if (me->length >= GOPHER_LINE - 1)
        me->junk = true;
      else
        me->line[me->length++] = c;
    }
    // The branch after a lone CR can fill the last place in the buffer, so the limit is tested
    // again here.
    if (me->length >= GOPHER_LINE) me->junk = true;
    if (!end) continue;
    if (me->junk) {
      HTTRACE(SHOW_PROTOCOL_TRACE, "Gopher...... Line too long - ignored\n");
    } else if (me->length) {
      // Empty lines are skipped, which lets both line functions read the first character without a
      // check.
      std::string line(me->line, size_t(me->length));
      if (!(me->cso ? GopherCSOLine(me, line) : GopherMenuLine(me, line))) me->done = true;
    }
    // Both are reset after every line, so one overlong line does not spoil the next.
    me->length = 0;
    me->junk = false;
  }
  if (!me->done) return HT_OK;
  // What follows the end line is not read.
  HTHost_setRemainingRead(HTNet_host(HTRequest_net(me->request)), 0);
  return HT_LOADED;
}

int GopherMenu_flush(HTStream* stream, int flags) {
  return HTStructured_flush(reinterpret_cast<GOPHERMENU*>(stream)->target, flags);
}

int GopherMenu_close(HTStream* stream, int flags) {
  GOPHERMENU* me = reinterpret_cast<GOPHERMENU*>(stream);
  // Only a normal close finishes the page; after an abort the open elements are left as they are.
  if (flags & HT_CLOSE_NORMAL) GopherBottom(me);
  int status = HTStructured_close(me->target, flags);
  if ((flags & HT_CLOSE_NORMAL) && status == HT_WOULD_BLOCK) return status;
  delete me;
  return HT_OK;
}

const HTStreamClass GopherMenuClass = {"GopherMenu", GopherMenu_write, GopherMenu_flush, GopherMenu_close};

// ---- the request ----

int GopherCleanup(HTRequest* request, GOPHER* gopher, int status) {
  HTNet* net = HTRequest_net(request);
  // Only an interruption aborts. After a timeout or an error the streams are closed normally, so
  // what has arrived still becomes a complete page.
  int flags = status == HT_INTERRUPTED ? HT_CLOSE_ABORT : HT_CLOSE_NORMAL;
  if (HTStream* input = HTNet_readStream(net)) {
    HTStream_close(input, flags);
    // Cleared at once, so that nothing can reach the closed stream through the net.
    HTNet_setReadStream(net, nullptr);
  }
  if (HTStream* output = HTRequest_outputStream(request)) {
    HTStream_close(output, flags);
    HTRequest_setOutputStream(request, nullptr);
  }
  // The state is null when HTLoadGopher ran out of memory, and command is null when no line was
  // built.
  if (gopher) free(gopher->command);
  free(gopher);
  // The handler still holds the pointer just freed, so it is removed before the net is concluded.
  HTNet_setEventHandler(net, nullptr, nullptr);
  HTNet_conclude(net, status);
  return status;
}

// Serves both as the event handler and as the direct first call. GopherCleanup frees the state
// behind the pointer, so each call to it is returned at once.
int GopherEvent(int, void* pointer, int event) {
  GOPHER* gopher = static_cast<GOPHER*>(pointer);
  HTRequest* request = gopher->request;
  HTNet* net = gopher->net;
  HTHost* host = HTNet_host(net);
  switch (event) {
    case HTEvent_CLOSED: return GopherCleanup(request, gopher, HT_OK);
    case HTEvent_TIMEOUT: return GopherCleanup(request, gopher, HT_TIMEOUT);
    case HTEvent_TERMINATE: return GopherCleanup(request, gopher, HT_INTERRUPTED);
    case HTEvent_RESET: return GopherCleanup(request, gopher, HT_ERROR);
    default: break;
  }
  // Runs from state to state without waiting for events. When something would block, the function
  // returns HT_OK with the state unchanged, and the next event repeats that step.
  for (;;) {
    switch (gopher->state) {
      case GS_BEGIN:
        if (!HTGopherCommand(HTRequest_physicalAddress(request), &gopher->type, &gopher->command)) {
          // The command is refused only for index and phone-book addresses, so anything but an
          // index here is a phone book.
          if (gopher->type == GOPHER_INDEX)
            display_index(request);
          else
            display_cso(request);
          gopher->state = GS_GOT_DATA;
          break;
        }
        // No command despite a true answer means that memory ran out.
        gopher->state = gopher->command ? GS_CONNECT : GS_ERROR;
        break;
      case GS_CONNECT: {
        int status = HTConnect(host, net);
        if (status == HT_WOULD_BLOCK) return HT_OK;
        if (status != HT_OK) {
          gopher->state = GS_ERROR;
          break;
        }
        const char* cls = HTHost_class(host);
        // A host already marked for another protocol is refused; one without a class is marked as
        // gopher below.
        if (cls && strcasecomp(cls, "gopher")) {
          gopher->state = GS_ERROR;
          break;
        }
        HTHost_setClass(host, "gopher");
        HTStream* input;
        // Index results come as menu lines, so they share the menu stream. Items other than menus,
        // searches and phone books go to the request's own conversion as data of unknown type.
        if (gopher->type == GOPHER_MENU || gopher->type == GOPHER_INDEX)
          input = GopherMenu_new(request, HTRequest_physicalAddress(request), false);
        else if (gopher->type == GOPHER_CSO)
          input = GopherMenu_new(request, HTRequest_physicalAddress(request), true);
        else
          input = HTStreamStack(HTAtom_for("www/unknown"), HTRequest_inputFormat(request),
                                HTRequest_inputStream(request), request, 0);
        HTNet_setReadStream(net, input ? input : &HTErrorStream);
        HTRequest_setOutputStream(request, HTHost_channelOutput(host));
        gopher->state = GS_SEND;
        break;
      }
      case GS_SEND: {
        HTStream* output = HTRequest_outputStream(request);
        int status = output ? HTStream_write(output, gopher->command, int(strlen(gopher->command))) : HT_ERROR;
        if (status == HT_WOULD_BLOCK) return HT_OK;
        gopher->state = status == HT_OK ? GS_RECEIVE : GS_ERROR;
        break;
      }
      case GS_RECEIVE: {
        int status = HTHost_read(host, net);
        if (status == HT_WOULD_BLOCK) return HT_OK;
        // A gopher server ends an item by closing the connection, so HT_CLOSED is as good as
        // HT_LOADED here.
        gopher->state = status == HT_LOADED || status == HT_CLOSED ? GS_GOT_DATA : GS_ERROR;
        break;
      }
      case GS_GOT_DATA: return GopherCleanup(request, gopher, HT_LOADED);
      default: return GopherCleanup(request, gopher, HT_ERROR);
    }
  }
}
}  // namespace

// Type and command are set even when the answer is false, so the caller can pick its page. An
// empty path gives the root menu with a bare CR LF, "/1docs" sends "docs", "/7find?a+b" sends
// "find", a tab and "a b", and "/2?x" sends "query x". The caller frees the command.
bool HTGopherCommand(const char* address, char* type, char** command) {
  *type = GOPHER_MENU;
  *command = nullptr;
  char* parsed = HTParse(address ? address : "", "", PARSE_PATH | PARSE_PUNCTUATION);
  std::string path = parsed ? parsed : "";
  free(parsed);
  if (!path.empty() && path[0] == '/') path.erase(0, 1);
  std::string selector, query, separator;
  bool hasQuery = false;
  if (!path.empty()) {
    *type = path[0];
    selector = path.substr(1);
  }
  if (*type == GOPHER_INDEX || *type == GOPHER_CSO) {
    size_t mark = selector.find('?');
    // No question mark, or nothing behind it, means there is nothing to search for yet.
    if (mark == std::string::npos || mark + 1 == selector.size()) return false;
    query = selector.substr(mark + 1);
    selector = *type == GOPHER_INDEX ? selector.substr(0, mark) : std::string();
    separator = *type == GOPHER_INDEX ? "\t" : "query ";
    hasQuery = true;
  }
  std::string line = selector;
  if (hasQuery) {
    // Done before unescaping, so a plus written as "%2B" survives as a real plus.
    for (char& c : query)
      if (c == '+') c = ' ';
    line += separator + query;
  }
  char* text = strdup(line.c_str());
  if (!text) return true;
  HTUnEscape(text);
  // Has to follow the unescaping, because an escaped line break such as "%0D%0A" turns into
  // control characters only there.
  HTCleanTelnetString(text);
  size_t n = strlen(text);
  // Room for CR, LF and the terminating null; the copy of three bytes below takes the null from
  // the literal.
  char* full = static_cast<char*>(malloc(n + 3));
  if (full) {
    memcpy(full, text, n);
    memcpy(full + n, "\r\n", 3);
  }
  free(text);
  *command = full;
  return true;
}

HTStream* GopherMenu_new(HTRequest* request, const char* address, bool cso) {
  // The parentheses zero the flags and the length, which the line reader relies on for its first
  // byte.
  GOPHERMENU* me = new (std::nothrow) GOPHERMENU();
  if (!me) return &HTErrorStream;
  me->base.isa = &GopherMenuClass;
  me->request = request;
  me->address = address ? address : "";
  me->cso = cso;
  me->target = Generator(request);
  // The page head is written on creation, before any line has arrived, so the target must already
  // be in place.
  GopherTitle(me);
  return &me->base;
}

int HTLoadGopher(HTRequest* request, HTNet* net, int) {
  // The response has to exist first: the search pages and the HTML generator both write to it.
  HTRequest_setResponse(request, HTResponse_new());
  GOPHER* gopher = static_cast<GOPHER*>(calloc(1, sizeof(GOPHER)));
  if (!gopher) return GopherCleanup(request, nullptr, HT_ERROR);
  gopher->type = GOPHER_MENU;
  gopher->net = net;
  gopher->request = request;
  // Registered before the first step, since that step may block and later events must find the
  // state.
  HTNet_setEventHandler(net, GopherEvent, gopher);
  // HTEvent_BEGIN matches none of the ending events, so this call goes straight into the state
  // machine.
  return GopherEvent(HTHost_channelSocket(HTNet_host(net)), gopher, HTEvent_BEGIN);
}
