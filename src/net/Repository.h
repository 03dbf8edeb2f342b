// RPST, a subject's document repository: the bytes of every document the
// subject fetched, stored under "nav/" by the signature of the address with a
// ".dsc" descriptor beside them, aliases in "ref/" from the address before a
// redirection to the stored one, and the web panel's kept copies in "doc/".
// Stored pages of a site are marked outdated on the repository's own worker
// when a cookie of the site is stored.
#pragma once
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>

#include "core/Nodes.h"
#include "core/Text.h"

class DCMT;
struct DCMT_DSCR;

inline constexpr const char16_t* RPST_STORED = u"nav/";
inline constexpr const char16_t* RPST_ALIASES = u"ref/";
inline constexpr const char16_t* RPST_KEPT = u"doc/";
inline constexpr const char16_t* RPST_DESCRIPTOR = u".dsc";
enum : int { RPST_SIGNATURE = 32 };

class RPST {
public:
  RPST() = default;
  ~RPST();
  RPST(const RPST&) = delete;
  RPST& operator=(const RPST&) = delete;

  // The subject's base folder; empty or null: nothing stored or found.
  void SetUbication(const char16_t* path);
  const TEXT<char16_t>& LayRoot() const { return root_; }

  // Opens the document's file under "nav/" for writing.
  int OpenStorage(DCMT* document);
  // Closes it; 1 when a non-empty complete document was kept with its
  // descriptor, else 0 and no file is left.
  int CloseStorage(DCMT* document);
  // Whether a usable copy of the address (its signature) is stored; with a
  // document, its storage path names the file and the descriptor restores it.
  int FindStorage(const char* signature, DCMT* document);
  // Copies a document kept by a web panel, with its descriptor and the
  // documents of its leaf, into "doc/" (its navigator's store); 0 without a
  // root or a navigator.
  int AcquireStorage(DCMT* document);
  // Queues a site key (domain and path of a stored cookie); the worker
  // marks the site's pages received before `time` outdated.
  void DeprecateStorage(const char* key, int64_t time);
  // The worker's job; 1, or 0 without a root.
  int UpdateStorage(int64_t time);
  int PurgeStorage() { return 0; }

  // Adds a key unless it is pending; 1 when added.
  int QueueKey(const char* key);
  int LayPendingCount();
  // Waits until the worker has no job left (tests, shutdown of a subject).
  void Settle();

private:
  TEXT<char16_t> PathOf(const char16_t* folder, const char* signature, const char16_t* suffix = nullptr) const;
  bool ReadDescriptor(const TEXT<char16_t>& path, DCMT_DSCR& d);
  bool WriteDescriptor(const TEXT<char16_t>& path, DCMT_DSCR& d);
  void Work();

  TEXT<char16_t> root_;
  LIST<TEXT<char> > pending_;
  std::mutex mutex_;
  // The worker and its jobs (times of the updates asked for).
  std::thread worker_;
  std::mutex jobLock_;
  std::condition_variable jobWake_, idleWake_;
  LIST<int64_t> jobs_;
  bool stopping_ = false;
  bool busy_ = false;
};
