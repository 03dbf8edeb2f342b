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
#include <string>
#include <vector>

#include "FileManagerKit.h"
#include "core/Spawner.h"
#include "files/Directory.h"
#include "files/FolderJobs.h"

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
