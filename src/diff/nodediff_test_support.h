// Helpers shared by the nodediff and merge tests: editions with a correct
// header CRC, and the external nodelist tools used as independent readers.
#pragma once

#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "base/text.h"
#include "nodelist/crc.h"

namespace talven::testing {

// Joins lines with CR LF, each line ended.
inline std::string CrLf(const std::vector<std::string>& lines) {
  std::string out;
  for (const std::string& line : lines) out += line + "\r\n";
  return out;
}

// A segment header for day `day`; the CRC digits are filled in by Edition().
inline std::string SegmentHeader(int day, const char* name = "Net 200") {
  return Format(";A %s Nodelist for Friday, May 2, 2014 -- Day number %03d : 00000", name, day);
}

// A complete edition as written to disk: the header with the CRC of the
// body, the body lines, and the end-of-file character.
inline std::string Edition(const std::string& header, const std::vector<std::string>& body) {
  std::string text = CrLf(body);
  std::uint16_t crc = UpdateNodelistCrc(0, text);
  std::string head = header.substr(0, header.size() - 5) + Format("%05u", static_cast<unsigned>(crc));
  return head + "\r\n" + text + "\x1A";
}

inline const char* kNlpatch = "/usr/lib/ifmail/nlpatch";

inline bool NlpatchAvailable() { return std::filesystem::exists(kNlpatch); }

// Runs the external nodelist patcher on `nodelist` and `diff` inside `dir`
// with a private configuration; it writes the new edition beside the old
// one, named with the day number of the new header. Returns its exit status.
inline int RunNlpatch(const std::string& dir, const std::string& nodelist, const std::string& diff) {
  std::string config = dir + "/nlpatch.cfg";
  if (std::FILE* f = std::fopen(config.c_str(), "w")) {
    std::fprintf(f, "address 2:999/999\nlogfile %s/nlpatch.log\ndebugfile %s/nlpatch.dbg\n", dir.c_str(), dir.c_str());
    std::fprintf(f, "nodelist %s/nodelist\ninbound %s\noutbound %s\n", dir.c_str(), dir.c_str(), dir.c_str());
    std::fclose(f);
  }
  std::string command = Format("cd '%s' && %s -I '%s' '%s' '%s' >/dev/null 2>&1", dir.c_str(), kNlpatch, config.c_str(),
                               nodelist.c_str(), diff.c_str());
  int status = std::system(command.c_str());
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace talven::testing
