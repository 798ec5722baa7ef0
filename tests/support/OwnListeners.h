// The TCP sockets of this process that are listening, read from /proc:
// the socket inodes among /proc/self/fd matched against the LISTEN rows
// of /proc/net/tcp and /proc/net/tcp6. Header only.
#pragma once

#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>

namespace TestSupport {

// "local address:port" in /proc's hexadecimal form, one per listener, e.g.
// "0100007F:1BA2" (127.0.0.1:7074) or "00000000:8AE1" (any address).
inline std::multiset<std::string> ownListeners() {
  std::set<std::string> inodes;
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd", ec)) {
    std::error_code linkError;
    const std::string target = std::filesystem::read_symlink(entry.path(), linkError).string();
    if (!linkError && target.rfind("socket:[", 0) == 0)
      inodes.insert(target.substr(8, target.size() - 9));
  }
  std::multiset<std::string> listeners;
  for (const char* table : {"/proc/net/tcp", "/proc/net/tcp6"}) {
    std::ifstream in(table);
    std::string line;
    std::getline(in, line);  // column titles
    while (std::getline(in, line)) {
      std::istringstream row(line);
      std::string slot, local, remote, state, queues, timer, retransmits, uid, timeout, inode;
      row >> slot >> local >> remote >> state >> queues >> timer >> retransmits >> uid >> timeout >>
          inode;
      if (state == "0A" && inodes.count(inode)) listeners.insert(local);
    }
  }
  return listeners;
}

}  // namespace TestSupport
