// Test helpers of the flag checks: the example nets' flag sets and the
// flags fields of a real nodelist.
#pragma once

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace talven::testing {

// The FLAGS.CTL of examples/<net> in the sources; empty when it cannot be read.
inline std::string ExampleFlagsControl(const std::string& net) {
  std::filesystem::path source = std::filesystem::path(__FILE__).parent_path().parent_path().parent_path();
  std::ifstream control(source / "examples" / net / "FLAGS.CTL", std::ios::binary);
  std::stringstream text;
  text << control.rdbuf();
  return text.str();
}

// The flags field (from the comma after the baud rate) of every data line
// of the nodelist at `path` that has one, its line end and end-of-file mark
// dropped; empty when the file cannot be read.
inline std::vector<std::string> NodelistFlagsFields(const std::string& path) {
  std::ifstream nodelist(path, std::ios::binary);
  std::vector<std::string> fields;
  std::string line;
  while (std::getline(nodelist, line)) {
    while (!line.empty() && (line.back() == '\r' || line.back() == '\x1a')) line.pop_back();
    if (line.empty() || line[0] == ';') continue;
    std::size_t at = 0;
    for (int field = 0; field < 7 && at != std::string::npos; ++field) at = line.find(',', at + (field ? 1 : 0));
    if (at != std::string::npos) fields.push_back(line.substr(at));
  }
  return fields;
}

}  // namespace talven::testing
