// The scripted FTP server of the loopback tests, on 127.0.0.1: it records the
// command lines, answers from a table the test fills, and serves files and
// listings over passive or active data connections. It can lie about the
// passive address and open active connections from another local address.
#pragma once
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "LoopbackListener.h"

namespace {
// A scripted server runs on one thread that accepts control connections and serves each to its end
// before taking the next. A session cuts the incoming bytes into lines, records each line, and
// answers it from the scripted replies or else by its built-in rules. PASV or PORT prepares a data
// connection, which the next accepted transfer uses up. Fill the tables before Start, and close
// the client's connection before Stop, which waits for the running session. What the session
// thread records is written under one mutex, which the reading methods also take.
struct FTP_SERVER {
  int listenFd = -1;
  // Known once Start returns; the tests build their addresses from it.
  int port = 0;
  std::thread thread;
  // Not recursive, so a block that holds it must end before anything else locks it.
  std::mutex m;
  // Set before Start.
  std::string greeting = "220 ready\r\n";
  std::string system = "215 UNIX Type: L8\r\n";
  // Written with commas, as in "10,9,8,7", because it is pasted into the reply as it stands. The
  // port sent with it is the true one.
  std::string passiveAddress;  // the address a 227 reply names; empty: the true one
  std::string activeFrom;      // the local address active connections come from
  // The key is the whole line, such as "RETR c", and the value needs its own line end. A scripted
  // answer replaces the built-in action, so no folder changes and no data connection is opened.
  std::map<std::string, std::string> replies;   // a command line answered as given
  std::map<std::string, std::string> files;     // absolute path -> bytes
  // Paths are compared as text, so "/pub" is not found as "/pub/".
  std::map<std::string, std::string> listings;  // absolute folder path -> LIST output
  // Read by the test.
  std::vector<std::string> commands;
  // The control bytes as they arrived, line ends included.
  std::string raw;
  std::map<std::string, std::string> stored;  // what STOR received
  // Only passive connections are noted here.
  std::vector<std::string> dataPeers;         // where data connections came from
  int accepted = 0;

  void Start() {
    // The port is bound before the thread starts, so a client may connect as soon as Start
    // returns.
    listenFd = ListenOnLoopback(port);
    thread = std::thread([this] {
      for (;;) {
        int fd = accept(listenFd, nullptr, nullptr);
        // A failing accept is the signal to finish; Stop brings it about.
        if (fd < 0) return;
        {
          // The lock has its own block because Session takes the same mutex, and holding it across
          // that call would deadlock.
          std::lock_guard<std::mutex> lock(m);
          accepted++;
        }
        Session(fd);
        close(fd);
      }
    });
  }
  void Stop() {
    // Shutting the socket down makes a blocked accept fail, which lets the thread end. The
    // descriptor is closed only after the join, so its number can't be reused while the thread
    // still holds it. Without a Start the calls fail on -1 and there is no thread to join.
    shutdown(listenFd, SHUT_RDWR);
    if (thread.joinable()) thread.join();
    close(listenFd);
  }
  std::vector<std::string> Commands() {
    // The copy is made before the lock is released, so the caller can read it while the session
    // goes on.
    std::lock_guard<std::mutex> lock(m);
    return commands;
  }
  std::string Raw() {
    std::lock_guard<std::mutex> lock(m);
    return raw;
  }
  int Accepted() {
    std::lock_guard<std::mutex> lock(m);
    return accepted;
  }

  static void Send(int fd, const std::string& text) {
    size_t at = 0;
    while (at < text.size()) {
      // write may take only part of the text, so the loop goes on from where it stopped. An error
      // ends the sending without a report.
      ssize_t n = write(fd, text.data() + at, text.size() - at);
      if (n <= 0) return;
      at += size_t(n);
    }
  }

  // The folder "/a/b" with "c" gives "/a/b/c", and the root with "a" gives "/a" without a doubled
  // slash. No argument means the folder itself, which is how a bare LIST finds its listing. Dots
  // get no special treatment.
  std::string Resolve(const std::string& cwd, const std::string& argument) {
    if (argument.empty()) return cwd;
    if (argument[0] == '/') return argument;
    return cwd == "/" ? "/" + argument : cwd + "/" + argument;
  }

  // The data connection of the next transfer, or -1.
  int OpenData(int passiveFd, const sockaddr_in& active, bool haveActive) {
    int fd = -1;
    // A passive listener takes precedence over an active address.
    if (passiveFd >= 0) {
      pollfd p = {passiveFd, POLLIN, 0};
      // The wait is limited to ten seconds, so a client that never connects gets a 425 and doesn't
      // hang the thread.
      if (poll(&p, 1, 10000) == 1) {
        sockaddr_in from{};
        socklen_t n = sizeof from;
        fd = accept(passiveFd, reinterpret_cast<sockaddr*>(&from), &n);
        if (fd >= 0) {
          std::lock_guard<std::mutex> lock(m);
          // inet_ntoa returns a shared buffer, so the text is copied into the list at once.
          dataPeers.push_back(inet_ntoa(from.sin_addr));
        }
      }
    } else if (haveActive) {
      fd = socket(AF_INET, SOCK_STREAM, 0);
      if (!activeFrom.empty()) {
        sockaddr_in a{};
        a.sin_family = AF_INET;
        inet_aton(activeFrom.c_str(), &a.sin_addr);
        // The port is left at zero, so only the source address is fixed and the system picks the
        // port.
        bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
      }
      if (connect(fd, reinterpret_cast<const sockaddr*>(&active), sizeof active) != 0) {
        close(fd);
        fd = -1;
      }
    }
    return fd;
  }

  void Session(int fd) {
    Send(fd, greeting);
    // The folder belongs to the session and only CWD changes it; a REIN leaves it as it was.
    std::string in, cwd = "/";
    int passiveFd = -1;
    sockaddr_in active{};
    bool haveActive = false;
    char buffer[4096];
    for (;;) {
      size_t end;
      // One read may bring several lines or part of one. Complete lines are handled here, and an
      // unfinished rest waits in the buffer for more bytes.
      while ((end = in.find("\r\n")) != std::string::npos) {
        std::string line = in.substr(0, end);
        in.erase(0, end + 2);
        {
          std::lock_guard<std::mutex> lock(m);
          commands.push_back(line);
        }
        size_t space = line.find(' ');
        // Without a space the position is npos, and substr then takes the whole line as the verb.
        std::string verb = line.substr(0, space);
        std::string argument = space == std::string::npos ? "" : line.substr(space + 1);
        auto scripted = replies.find(line);
        if (scripted != replies.end()) {
          Send(fd, scripted->second);
          continue;
        }
        if (verb == "USER") Send(fd, "331 password please\r\n");
        else if (verb == "PASS") Send(fd, "230 welcome\r\n");
        else if (verb == "REIN") Send(fd, "220 again\r\n");
        else if (verb == "SYST") Send(fd, system);
        else if (verb == "TYPE") Send(fd, "200 type set\r\n");
        else if (verb == "PWD") Send(fd, "257 \"" + cwd + "\" is the folder\r\n");
        else if (verb == "CWD") {
          std::string target = Resolve(cwd, argument);
          // A trailing slash is dropped except for the root, so later paths match the table keys.
          // Whether the folder exists isn't checked.
          if (target.size() > 1 && target.back() == '/') target.pop_back();
          cwd = target;
          Send(fd, "250 ok\r\n");
        } else if (verb == "PASV") {
          int dataPort = 0;
          // Each PASV gets a fresh listener and port, and cancels an earlier PASV or PORT.
          if (passiveFd >= 0) close(passiveFd);
          passiveFd = ListenOnLoopback(dataPort, 1);
          haveActive = false;
          std::string address = passiveAddress.empty() ? "127,0,0,1" : passiveAddress;
          char text[128];
          // The port goes out as high and low byte: 1025 becomes 4,1.
          snprintf(text, sizeof text, "227 Entering Passive Mode (%s,%d,%d)\r\n", address.c_str(), dataPort >> 8,
                   dataPort & 255);
          Send(fd, text);
        } else if (verb == "PORT") {
          int h[4], p[2];
          if (sscanf(argument.c_str(), "%d,%d,%d,%d,%d,%d", &h[0], &h[1], &h[2], &h[3], &p[0], &p[1]) == 6) {
            active = sockaddr_in{};
            active.sin_family = AF_INET;
            // The reverse of the split in PASV: 4,1 gives 4 * 256 + 1 = 1025.
            active.sin_port = htons(uint16_t(p[0] * 256 + p[1]));
            // The four numbers are packed with the first one highest, so 127,0,0,1 becomes
            // 0x7F000001 before the change to network order.
            active.sin_addr.s_addr = htonl(uint32_t(h[0] << 24 | h[1] << 16 | h[2] << 8 | h[3]));
            haveActive = true;
            if (passiveFd >= 0) close(passiveFd);
            // Closing the listener matters because OpenData would otherwise prefer it to the new
            // address.
            passiveFd = -1;
            Send(fd, "200 port ok\r\n");
          } else {
            Send(fd, "501 bad port\r\n");
          }
        } else if (verb == "RETR" || verb == "LIST" || verb == "NLST" || verb == "STOR") {
          std::string path = Resolve(cwd, argument);
          const std::map<std::string, std::string>& table = verb == "RETR" ? files : listings;
          auto found = table.find(path);
          // A store may name a new path, so it skips the lookup. A refused transfer leaves the
          // prepared data connection in place for the next try.
          if (verb != "STOR" && found == table.end()) {
            Send(fd, "550 no such file\r\n");
            continue;
          }
          Send(fd, "150 opening data connection\r\n");
          int data = OpenData(passiveFd, active, haveActive);
          // A PASV or PORT serves one transfer, so both are forgotten even if the connection
          // failed.
          if (passiveFd >= 0) close(passiveFd);
          passiveFd = -1;
          haveActive = false;
          if (data < 0) {
            Send(fd, "425 no data connection\r\n");
            continue;
          }
          if (verb == "STOR") {
            std::string body;
            // The client marks the end of an upload by closing its side, so the body is complete
            // when read returns zero.
            ssize_t n;
            while ((n = read(data, buffer, sizeof buffer)) > 0) body.append(buffer, size_t(n));
            std::lock_guard<std::mutex> lock(m);
            stored[path] = body;
          } else {
            Send(data, found->second);
          }
          // Closing the connection is what tells the client that the data has ended; the 226
          // follows on the control connection.
          close(data);
          Send(fd, "226 transfer complete\r\n");
        } else if (verb == "QUIT") {
          Send(fd, "221 bye\r\n");
          return;
        } else {
          Send(fd, "502 not implemented\r\n");
        }
      }
      ssize_t n = read(fd, buffer, sizeof buffer);
      if (n <= 0) break;
      // Taken after the blocking read, so the test can look at the records while the session
      // waits. It is released before the next round, which locks again for each line.
      std::lock_guard<std::mutex> lock(m);
      raw.append(buffer, size_t(n));
      in.append(buffer, size_t(n));
    }
    if (passiveFd >= 0) close(passiveFd);
  }
};
}  // namespace
