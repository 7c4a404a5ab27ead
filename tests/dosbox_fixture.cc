#include "tests/dosbox_fixture.h"

#include <time.h>
#include <unistd.h>

namespace caldex::testing {

std::string FindDosBox() {
  for (const char* path : {"/usr/bin/dosbox", "/usr/games/dosbox", "/usr/local/bin/dosbox"}) {
    if (access(path, X_OK) == 0) return path;
  }
  return "";
}

std::string DosLines(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += line + "\r\n";
  return text;
}

std::vector<std::string> BulletinNames(const std::string& bulletin) {
  std::vector<std::string> names;
  size_t start = 0;
  while (start < bulletin.size()) {
    size_t end = bulletin.find("\r\n", start);
    if (end == std::string::npos) end = bulletin.size();
    const std::string line = bulletin.substr(start, end - start);
    if (line.size() > 31 && line[0] == ' ' && line[1] >= '1' && line[1] <= '9') {
      std::string name = line.substr(6, 26);
      name.erase(name.find_last_not_of(' ') + 1);
      names.push_back(name);
    }
    start = end + 2;
  }
  return names;
}

std::string HeadlessDosBoxConfig(const std::string& drive_c,
                                 const std::vector<std::string>& autoexec) {
  std::string config =
      "[sdl]\noutput=surface\n[dosbox]\nmemsize=4\n[cpu]\ncore=normal\ncycles=fixed 10000\n"
      "[mixer]\nnosound=true\n[speaker]\npcspeaker=false\n"
      "[autoexec]\nmount c \"" +
      drive_c + "\"\nc:\n";
  for (const std::string& line : autoexec) config += line + "\n";
  return config + "exit\n";
}

double MonotonicSeconds() {
  timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

}  // namespace caldex::testing
