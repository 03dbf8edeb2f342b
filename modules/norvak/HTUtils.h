// Status codes and stream flags shared by every module of the protocol library.
#pragma once

enum {
  HT_OK = 0,                // done, or go on
  HT_ERROR = -1,
  HT_WOULD_BLOCK = -901,
  HT_INTERRUPTED = -902,
  HT_PAUSE = -903,
  HT_RECOVER_PIPE = -904,
  HT_TIMEOUT = -905,
  HT_NO_HOST = -906,        // the host's name has no address
  HT_CONNECTION_LOST = -907,
  HT_HEADERS_TOO_LARGE = -908,  // a request's header block past its limit: nothing was sent
  HT_CONTINUE = 100,        // an interim header block ended
  HT_LOADED = 200,          // a message is complete
  HT_NO_DATA = 204,
  HT_IGNORE = 900,          // a close without the release flag; a net ending without after filters
  HT_CLOSED = 901,          // closed by the peer
  HT_PENDING = 902,
};

// Flags of a stream's close.
enum {
  HT_CLOSE_ABORT = 0,
  HT_CLOSE_NORMAL = 4,      // finish the output first
  HT_CLOSE_RELEASE = 8,     // free the stream object
};
