// libcurl as the peer of the protocol library's and the network engine's
// benchmarks: easy handles that count body bytes, and its multi interface
// fetching one address many times over a few connections.
#pragma once
#include <curl/curl.h>

#include <cstdint>
#include <string>
#include <vector>

namespace CurlPeer {

inline size_t Discard(char*, size_t size, size_t count, void* bytes) {
  *static_cast<int64_t*>(bytes) += int64_t(size * count);
  return size * count;
}

// An easy handle adding its body bytes to *bytes; certificates trusted from
// caFile when one is given.
inline CURL* Easy(int64_t* bytes, const std::string& caFile = "") {
  CURL* curl = curl_easy_init();
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, Discard);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, bytes);
  if (!caFile.empty()) curl_easy_setopt(curl, CURLOPT_CAINFO, caFile.c_str());
  return curl;
}

// count GETs of address over at most `connections` connections, each easy
// handle asking again as soon as its answer is in; false when any failed.
inline bool FetchMulti(const std::string& address, int connections, int count, int64_t* bytes,
                       const std::string& caFile = "") {
  CURLM* multi = curl_multi_init();
  curl_multi_setopt(multi, CURLMOPT_MAX_TOTAL_CONNECTIONS, long(connections));
  std::vector<CURL*> handles;
  int started = 0, done = 0;
  bool ok = true;
  for (int i = 0; i < connections && started < count; i++, started++) {
    CURL* curl = Easy(bytes, caFile);
    curl_easy_setopt(curl, CURLOPT_URL, address.c_str());
    curl_multi_add_handle(multi, curl);
    handles.push_back(curl);
  }
  while (done < count) {
    int running = 0;
    curl_multi_perform(multi, &running);
    int left = 0;
    while (CURLMsg* message = curl_multi_info_read(multi, &left)) {
      if (message->msg != CURLMSG_DONE) continue;
      if (message->data.result != CURLE_OK) ok = false;
      done++;
      CURL* curl = message->easy_handle;
      curl_multi_remove_handle(multi, curl);
      if (started < count) {
        started++;
        curl_multi_add_handle(multi, curl);
      }
    }
    if (done < count) curl_multi_poll(multi, nullptr, 0, 100, nullptr);
  }
  for (CURL* curl : handles) curl_easy_cleanup(curl);
  curl_multi_cleanup(multi);
  return ok;
}

}  // namespace CurlPeer
