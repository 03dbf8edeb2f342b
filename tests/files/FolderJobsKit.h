// Test kit for the folder model's jobs: a recorder of notices, questions and
// posted messages with scripted answers, a worker without a thread, path
// lists and small file helpers.
#pragma once
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <functional>
#include <mutex>
#include <sched.h>
#include <string>
#include <vector>

#include "FileManagerKit.h"
#include "core/Spawner.h"
#include "files/Directory.h"
#include "files/FolderJobs.h"
#include "files/PathSelect.h"
#include "forms/Form.h"
#include "sys/Events.h"
#include "core/Services.h"

namespace fm {

struct POSTED {
  unsigned code;
  long data1;
  unsigned data2;
};

class RECORDER : public FOLDER_REPORTS {
public:
  std::mutex m;
  std::vector<int> notices;
  std::vector<std::string> noticeArguments;
  std::vector<int> questions;
  std::vector<std::string> questionArguments;
  std::vector<int> answers;  // given in order; then `otherwise`
  int otherwise = AnswerNo;
  std::vector<POSTED> posts;
  std::function<void(unsigned code)> onPost;
  WAKE ended;  // signalled by message 321

  void Notice(int literal, const char16_t* argument, VIEW*, unsigned) override {
    std::lock_guard<std::mutex> hold(m);
    notices.push_back(literal);
    noticeArguments.push_back(Narrow(argument));
  }
  int Question(int literal, const char16_t* argument, VIEW*, SPWN*, unsigned) override {
    std::lock_guard<std::mutex> hold(m);
    size_t k = questions.size();
    questions.push_back(literal);
    questionArguments.push_back(Narrow(argument));
    return k < answers.size() ? answers[k] : otherwise;
  }
  void Post(VIEW*, unsigned code, long data1, unsigned data2) override {
    {
      std::lock_guard<std::mutex> hold(m);
      posts.push_back(POSTED{code, data1, data2});
    }
    if (onPost) onPost(code);
    if (code == MsgJobEnded) ended.Signal();
  }
  int Count(unsigned code) {
    std::lock_guard<std::mutex> hold(m);
    int n = 0;
    for (const POSTED& p : posts) n += p.code == code;
    return n;
  }
};

// A worker with no thread, marked running as a job sees it.
struct TEST_WORKER {
  SPWN w;
  explicit TEST_WORKER(unsigned job = 7) {
    w.state = SPWN::Running;
    w.jobId = job;
  }
  ~TEST_WORKER() { w.state = SPWN::Idle; }
  void Stop() {
    w.lock.On();
    w.state = SPWN::Cancelled;
    w.lock.Off();
  }
};

// Answers the window's prompts from a script and stands for the wait form:
// it ends when the window's job reported its end, or at once when the user
// is to close it.
class WINDOW_REPORTS : public RECORDER {
public:
  struct PROMPT {
    std::string caption, value;
  };
  std::vector<PROMPT> prompts;
  std::vector<std::pair<unsigned, std::u16string> > promptAnswers;  // bits, text; then Cancel
  int waits = 0;
  std::vector<std::string> waitCaptions;
  bool closeWait = false;      // the user closes the wait at once...
  bool holdQuestions = false;  // ...while the job waits in a question until it is stopped
  WAKE asked;
  PATH_SLCT* window = nullptr;
  std::function<void()> duringWait;  // run on the window's thread while the job runs

  int Question(int literal, const char16_t* argument, VIEW* view, SPWN* worker, unsigned flags) override {
    int answer = RECORDER::Question(literal, argument, view, worker, flags);
    if (!holdQuestions) return answer;
    asked.Signal();
    while (!ServiceJobStopped()) sched_yield();
    return AnswerNo;
  }
  int RunModal(unsigned form, const char16_t* caption, const VRNT& value, VIEW*, unsigned, VIEW_CLNT* client,
               unsigned code) override {
    if (form == FormPrompt) {
      TEXT<char16_t>* shown = value;
      prompts.push_back(PROMPT{Narrow(caption), shown ? Narrow(shown->data) : ""});
      size_t k = prompts.size() - 1;
      if (k < promptAnswers.size()) {
        TEXT<char16_t> text(promptAnswers[k].second.c_str());
        VRNT answer;
        answer.Assign(text);
        client->OnFormResult(code, answer, promptAnswers[k].first | 0x80000000u);
      } else {
        client->OnFormResult(code, VRNT(), 0x80000000u);
      }
      return 1;
    }
    if (form != FormWait) return 0;
    ++waits;
    waitCaptions.push_back(Narrow(caption));
    if (closeWait) {
      if (holdQuestions) asked.WhenEver();
      return 1;
    }
    if (duringWait) duringWait();
    unsigned job = unsigned(window->paste_job    ? window->paste_job
                            : window->find_job   ? window->find_job
                            : window->upload_job ? window->upload_job
                                                 : window->upgrade_job);
    for (;;) {
      {
        std::lock_guard<std::mutex> hold(m);
        bool seen = false;
        for (const POSTED& p : posts) seen = seen || (p.code == MsgJobEnded && unsigned(p.data1) == job);
        if (seen) break;
      }
      ended.WhenEver();
    }
    MSSG_EVNT e{};
    e.kind = EvntMessage;
    e.code = MsgJobEnded;
    e.data1 = long(job);
    window->OnMessage(e);
    return 1;
  }
};

inline LIST<TEXT<char16_t> > Paths(const std::vector<std::string>& paths) {
  LIST<TEXT<char16_t> > list;
  for (const std::string& p : paths) {
    TEXT<char16_t> t(U16(p).c_str());
    list.AppendItem(&t);
  }
  return list;
}

inline TEXT<char16_t> Text16(const std::string& s) { return TEXT<char16_t>(U16(s).c_str()); }

inline void WriteFile(const std::string& path, const std::string& bytes) {
  std::ofstream f(path, std::ios::binary);
  f << bytes;
}

inline std::string ReadFile(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
}

inline bool Exists(const std::string& path) {
  struct stat st;
  return lstat(path.c_str(), &st) == 0;
}

}  // namespace fm
