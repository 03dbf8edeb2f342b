// The protocol library's FTP client against libcurl and the curl program,
// all served by a vsftpd that the benchmark starts on 127.0.0.1 with its own
// configuration (anonymous, read-only, over a temporary folder): a 1 GiB file
// retrieved and a folder of 10,000 files listed. Ratios are of real time;
// the processor seconds of our side and of libcurl are counters.
#include <curl/curl.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "HTLib.h"
#include "HTMethod.h"
#include "HTNet.h"
#include "HTProtocol.h"
#include "HTRequest.h"
#include "HTUtils.h"
#include "NorvakBenchSupport.h"
#include "PeerRatio.h"
#include "PollLoop.h"

namespace {
// Measures FTP retrieval and listing through three clients, the protocol library, libcurl and the
// curl program, against one local vsftpd. The global server holds the folder, port and process
// that the benchmarks depend on, so main starts it before PeerRatio::Main and stops it afterwards.
// Fetch and CurlFetch follow the same pattern: they return the body bytes or -1, and report the
// processor seconds spent through a pointer. The benchmarks turn a wrong size or an empty listing
// into a reported error.
constexpr int64_t kBigSize = int64_t(1) << 30;
constexpr int kFiles = 10000;
using NorvakBench::ProcessorSeconds;

struct VSFTPD {
  std::string folder;
  int port = 0;
  pid_t pid = -1;

  // Returning false can leave a folder, or even a process, behind. The caller must call Stop in
  // that case too, as main does.
  bool Start() {
    char pattern[] = "/tmp/norvak-ftp-bench-XXXXXX";
    if (!mkdtemp(pattern)) return false;
    // mkdtemp has replaced the X's in pattern with the real name by now.
    folder = pattern;
    std::string root = folder + "/root";
    // vsftpd refuses an anonymous root the anonymous user could write.
    chmod(folder.c_str(), 0755);
    // The root is writable by its owner only while it is being filled. The chmod is needed because
    // mkdir's mode is cut by the umask, and it opens the folder for the files made below.
    if (mkdir(root.c_str(), 0555) != 0 || chmod(root.c_str(), 0755) != 0) return false;
    mkdir((root + "/many").c_str(), 0755);
    for (int i = 0; i < kFiles; i++) {
      int fd = open((root + "/many/file-" + std::to_string(i) + ".txt").c_str(), O_CREAT | O_WRONLY, 0644);
      if (fd < 0) return false;
      close(fd);
    }
    int big = open((root + "/big.bin").c_str(), O_CREAT | O_RDWR, 0644);
    // ftruncate extends the file to 1,073,741,824 bytes without writing them, so it reads as
    // zeros.
    if (big < 0 || ftruncate(big, kBigSize) != 0) return false;
    static char block[1 << 20];
    // The file offset is still 0, as ftruncate does not move it, so this reads the whole file in
    // blocks of up to 1 MiB. The block is static to keep it off the stack.
    while (read(big, block, sizeof block) > 0) {  // into the page cache before any client
    }
    close(big);
    chmod(root.c_str(), 0555);
    port = NorvakBench::FreePort();
    std::string conf = folder + "/vsftpd.conf";
    FILE* f = fopen(conf.c_str(), "w");
    if (!f) return false;
    // background=NO keeps vsftpd in the process that was started, so pid is the one Stop has to
    // end and wait for.
    fprintf(f,
            "listen=YES\nlisten_address=127.0.0.1\nlisten_port=%d\nbackground=NO\n"
            "anonymous_enable=YES\nno_anon_password=YES\nanon_root=%s\nlocal_enable=NO\nwrite_enable=NO\n"
            "pasv_enable=YES\nport_enable=YES\nconnect_from_port_20=NO\nseccomp_sandbox=NO\n"
            "xferlog_enable=NO\nmax_per_ip=0\nmax_clients=0\nidle_session_timeout=600\n"
            "data_connection_timeout=600\nuse_sendfile=YES\n",
            port, root.c_str());
    fclose(f);
    pid = NorvakBench::StartServer({"/usr/sbin/vsftpd", conf}, {port});
    // StartServer returns the process id even when its wait of 500 rounds runs out, so the port is
    // tried once more here.
    return pid > 0 && NorvakBench::Accepts(port);
  }
  void Stop() {
    // Entries cannot be removed from a folder without write permission, so the root is opened
    // again before StopServer deletes the tree and clears the folder name.
    if (!folder.empty()) chmod((folder + "/root").c_str(), 0755);
    NorvakBench::StopServer(pid, folder);
  }
  std::string Address(const char* path) const { return "ftp://127.0.0.1:" + std::to_string(port) + "/" + path; }
};

VSFTPD server;

// ---- ours ----

// One request through the library; its body bytes, -1 when it failed.
int64_t Fetch(const std::string& address, double* processor) {
  // Each call starts the library afresh, so connecting and logging in are part of every
  // measurement.
  NorvakBench::SESSION session;
  NorvakBench::COUNTER sink;
  HTRequest* r = HTRequest_new();
  HTRequest_setMethod(r, METHOD_GET);
  HTRequest_setInputStream(r, &sink.base);
  HTRequest_setNominalAddress(r, address.c_str());
  double before = ProcessorSeconds();
  HTLaunch(r, 0);
  // HTLaunch only sets the request going. The loop has to run until the session's Ended filter has
  // counted it.
  session.loop.RunUntil([&session] { return session.ended != 0; });
  *processor = ProcessorSeconds() - before;
  // The sink lives on this stack frame, so the request lets go of it before the library is shut
  // down.
  HTRequest_setInputStream(r, nullptr);
  // Stop also deletes r once the library has ended, so it must not be deleted here as well.
  session.Stop(r);
  return session.lastStatus == HT_LOADED ? sink.bytes : -1;
}

void BM_NorvakFtpBig(benchmark::State& state) {
  for (auto _ : state) {
    double cpu = 0;
    int64_t bytes = Fetch(server.Address("big.bin"), &cpu);
    state.counters["cpu_s"] = cpu;
    // Megabytes here are 10^6 bytes, so the 1 GiB file counts as about 1073.7.
    state.counters["MB/s"] = benchmark::Counter(double(kBigSize) / 1e6, benchmark::Counter::kIsRate);
    if (bytes != kBigSize) state.SkipWithError("short file");
  }
}
BENCHMARK(BM_NorvakFtpBig)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_NorvakFtpList(benchmark::State& state) {
  for (auto _ : state) {
    double cpu = 0;
    // The listing comes as a generated page.
    if (Fetch(server.Address("many/"), &cpu) <= 0) state.SkipWithError("no listing");
    state.counters["cpu_s"] = cpu;
  }
}
BENCHMARK(BM_NorvakFtpList)->Iterations(1)->Unit(benchmark::kMillisecond);

// ---- libcurl ----

size_t Count(char*, size_t size, size_t n, void* total) {
  *static_cast<int64_t*>(total) += int64_t(size * n);
  // Any other return value would make libcurl abort the transfer as a write error.
  return size * n;
}

int64_t CurlFetch(const std::string& address, double* processor) {
  int64_t bytes = 0;
  // A new handle for each call means a new connection and login, matching the fresh session in
  // Fetch.
  CURL* curl = curl_easy_init();
  curl_easy_setopt(curl, CURLOPT_URL, address.c_str());
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, Count);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &bytes);
  double before = ProcessorSeconds();
  CURLcode code = curl_easy_perform(curl);
  *processor = ProcessorSeconds() - before;
  curl_easy_cleanup(curl);
  return code == CURLE_OK ? bytes : -1;
}

void BM_LibcurlFtpBig(benchmark::State& state) {
  for (auto _ : state) {
    double cpu = 0;
    int64_t bytes = CurlFetch(server.Address("big.bin"), &cpu);
    state.counters["cpu_s"] = cpu;
    state.counters["MB/s"] = benchmark::Counter(double(kBigSize) / 1e6, benchmark::Counter::kIsRate);
    if (bytes != kBigSize) state.SkipWithError("short file");
  }
}
BENCHMARK(BM_LibcurlFtpBig)->Iterations(1)->Unit(benchmark::kMillisecond);

// libcurl passes on the server's own listing, not a generated page, so the two sides' byte counts
// differ and only an empty or failed listing is an error.
void BM_LibcurlFtpList(benchmark::State& state) {
  for (auto _ : state) {
    double cpu = 0;
    if (CurlFetch(server.Address("many/"), &cpu) <= 0) state.SkipWithError("no listing");
    state.counters["cpu_s"] = cpu;
  }
}
BENCHMARK(BM_LibcurlFtpList)->Iterations(1)->Unit(benchmark::kMillisecond);

// ---- the curl program ----

void CurlProgram(benchmark::State& state, const char* path) {
  for (auto _ : state) {
    // The time includes starting a shell and the program. No cpu_s counter is set, since
    // ProcessorSeconds covers this process and not its children.
    std::string command = "curl -s -S -o /dev/null '" + server.Address(path) + "'";
    if (system(command.c_str()) != 0) state.SkipWithError("curl failed");
  }
}
void BM_CurlProgramFtpBig(benchmark::State& state) { CurlProgram(state, "big.bin"); }
BENCHMARK(BM_CurlProgramFtpBig)->Iterations(1)->Unit(benchmark::kMillisecond);
void BM_CurlProgramFtpList(benchmark::State& state) { CurlProgram(state, "many/"); }
BENCHMARK(BM_CurlProgramFtpList)->Iterations(1)->Unit(benchmark::kMillisecond);
}  // namespace

int main(int argc, char** argv) {
  curl_global_init(CURL_GLOBAL_DEFAULT);
  if (!server.Start()) {
    fprintf(stderr, "vsftpd could not be started (tools/install-deps.sh)\n");
    server.Stop();
    return 1;
  }
  int result = PeerRatio::Main(argc, argv,
                               {{"BM_NorvakFtpBig", "BM_LibcurlFtpBig", true},
                                {"BM_NorvakFtpBig", "BM_CurlProgramFtpBig", true},
                                {"BM_NorvakFtpList", "BM_LibcurlFtpList", true},
                                {"BM_NorvakFtpList", "BM_CurlProgramFtpList", true}});
  server.Stop();
  curl_global_cleanup();
  return result;
}
