// The news client ("news:" and "nntp:" addresses): fetches an article by
// its message identifier, lists a server's groups or a group's articles, and
// posts articles. Event driven: it never blocks the dispatch worker.
#pragma once

struct HTNet;
struct HTRequest;
struct HTStream;
struct HTHost;

enum {
  NEWS_STATUS_LINE = 4096,   // a reply line is cut here
  NEWS_COMMAND_CHUNK = 128,
  NEWS_POST_BUFFER = 512,
  NEWS_FROM_MAX = 255,       // a longer address gets no From line
};

// What a failed news request ends with.
enum { HT_NEWS_FAILED = -404 };

// Replies the client acts on.
enum {
  NNTP_GROUP_SELECTED = 211,
  NNTP_SEND_ARTICLE = 340,
  NNTP_NO_SUCH_ARTICLE = 423,
};

int HTLoadNews(HTRequest* request, HTNet* net, int mode);

// The article limit of group listings: 0 for none.
int HTNews_maxArticles();
int HTNews_setMaxArticles(int n);

// The stream that reads the server's replies for a request expecting data of
// `expect` after a 2xx reply (null: none); its writes answer 200 after each
// reply line and after each data block's end line. For tests and fuzzing;
// closing it frees all.
HTStream* HTNewsStatus_probe(HTRequest* request, const char* expect);
