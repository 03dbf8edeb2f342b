// Search engine learning: an engine's query template learned from the search
// form on its own page. The form is submitted once with "(...)" in place of
// the question; the address the submission leads to is the template.
#pragma once
#include <atomic>
#include <cstdint>
#include <set>
#include <thread>

#include "core/Nodes.h"
#include "core/Text.h"
#include "widgets/Globals.h"

class HTML_ELMT;
class SRCH_FETCH;

class CRWL_LEARNER {
public:
  // The settings learning reads, copied under the global lock.
  struct SETTINGS {
    bool displayForms = true;
    const char* language = nullptr;  // two-letter code of the search language; null: none
  };
  using MARKS = std::set<const HTML_ELMT*>;

  // Learns through the fetcher; 1 with query and kind set, else 0 (they are
  // then not meaningful). Only http and https templates are learned.
  static int BuildQuery(SRCH_FETCH& fetcher, const char* address, TEXT<char>& query, unsigned& kind,
                        const SETTINGS& settings);
  // The same through a fetcher of its own, with the current settings.
  static int BuildQuery(const char* address, TEXT<char>& query, unsigned& kind);
  // Relearns an entry; 1 when its address and template are both set afterwards.
  static int Update(CRWL& engine);
  static SETTINGS ReadSettings();

  static int ChooseForkOption(LIST<HTML_ELMT*>& group, MARKS& marks, const SETTINGS& settings);
  static int ChooseListOption(HTML_ELMT* list, MARKS& marks, const SETTINGS& settings);
  static int ChooseSubmitItem(LIST<HTML_ELMT*>& items, MARKS& marks);
  static int MakeQueryString(LIST<HTML_ELMT*>& controls, const MARKS& marks, unsigned kind, TEXT<char>& query);

  static bool IsSearchField(const TEXT<char16_t>& text);
  static bool IsLanguageField(const TEXT<char16_t>& text);
  static bool IsLanguageOption(const TEXT<char16_t>& text, const char* code);
};

// Learning away from the interface thread and from every lock: the entries
// are copied, learned on a thread of the job's own, and collected when done.
// Every fetch is bounded by the navigator's wait; destroying the job waits
// for the thread.
class CRWL_LEARNING_JOB {
public:
  enum : long { LearningLimitMs = 60000 };
  CRWL_LEARNING_JOB() = default;
  ~CRWL_LEARNING_JOB() { Join(); }
  CRWL_LEARNING_JOB(const CRWL_LEARNING_JOB&) = delete;
  CRWL_LEARNING_JOB& operator=(const CRWL_LEARNING_JOB&) = delete;

  // Starts learning a copy of each entry that has an address; 0 when one runs already.
  int Start(const LIST<CRWL>& engines);
  bool IsDone() const { return done_.load(std::memory_order_acquire); }
  // Waits for the end; the learned copies (query and kind replaced where learned).
  LIST<CRWL>& Join();
  // Which copies were learned (by position).
  bool Learned(int index) const { return index >= 0 && index < 64 && (learned_ >> index) & 1; }

private:
  LIST<CRWL> engines_;
  CRWL_LEARNER::SETTINGS settings_;
  std::thread thread_;
  std::atomic<bool> done_{true};
  uint64_t learned_ = 0;
};
