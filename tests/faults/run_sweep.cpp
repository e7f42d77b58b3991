/*
 * Saves and rebuilds the current directory around runs with injected faults, and judges the files
 * such a run leaves. SweepFaults takes each row of the fault table, calls Restore before every run
 * and arms one fault, so that each run starts from the same files. The functions keep no state of
 * their own; what Snapshot and Restore share is the current directory.
 */
#include "run_sweep.h"

#include <filesystem>
#include <fstream>
#include <sstream>

#include "nodelist/crc.h"

namespace talven::testing {

namespace fs = std::filesystem;

Tree Snapshot() {
  Tree tree;
  for (const fs::directory_entry& entry : fs::recursive_directory_iterator(".")) {
    // Only empty directories need an entry, since Restore makes the others again from the paths of
    // their files.
    if (entry.is_directory() && fs::is_empty(entry.path()))
      tree[fs::relative(entry.path(), ".").generic_string() + "/"] = "";
    if (!entry.is_regular_file()) continue;
    std::ifstream in(entry.path(), std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    tree[fs::relative(entry.path(), ".").generic_string()] = bytes.str();
  }
  return tree;
}

void Restore(const Tree& tree) {
  // Everything in the current directory goes, so the caller must already be in the scratch
  // directory.
  for (const fs::directory_entry& entry : fs::directory_iterator(".")) fs::remove_all(entry.path());
  for (const auto& [path, bytes] : tree) {
    if (path.back() == '/') {
      fs::create_directories(path);
      continue;
    }
    fs::path p(path);
    if (p.has_parent_path()) fs::create_directories(p.parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
  }
}

// The WriteFault column matters only in the kWrite rows; elsewhere kNothing just fills the place.
const std::vector<FaultCase> kFaultCases = {
    {"write stores nothing", FaultOp::kWrite, WriteFault::kNothing, ENOSPC},
    {"write stores half", FaultOp::kWrite, WriteFault::kShort, ENOSPC},
    {"close fails", FaultOp::kClose, WriteFault::kNothing, EIO},
    {"close fails and drops the buffered bytes", FaultOp::kClose, WriteFault::kNothing, ENOSPC,
     CloseFault::kDropsBuffered},
    {"create fails", FaultOp::kOpenForWriting, WriteFault::kNothing, ENOSPC},
    {"rename fails", FaultOp::kRename, WriteFault::kNothing, EIO},
    {"remove fails", FaultOp::kRemove, WriteFault::kNothing, EIO},
    {"open for reading fails", FaultOp::kOpenForReading, WriteFault::kNothing, EIO},
    {"read delivers half", FaultOp::kRead, WriteFault::kNothing, EIO},
};

bool LosesOutput(const FaultCase& fault) {
  return fault.op == FaultOp::kWrite || fault.op == FaultOp::kClose || fault.op == FaultOp::kOpenForWriting ||
         fault.op == FaultOp::kRename;
}

// A set keeps neither order nor repeats: "a\r\nb\na" gives just a and b.
std::set<std::string> LinesOf(const std::string& text) {
  std::set<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.insert(line);
  }
  return lines;
}

std::string EditionProblem(RunContext& ctx, const std::string& path, const std::string& bytes) {
  // The empty test comes first because back() needs at least one byte. `bytes` has to be the
  // content of `path`, as the CRC is checked through the path.
  if (bytes.empty() || bytes.back() != '\x1A') return "no end mark";
  CrcCheck check = CheckHeaderCrc(ctx, path);
  if (!check.matches() || check.message.rfind("CRC Check", 0) != 0) return "header CRC: " + check.message;
  return "";
}

std::vector<std::string> NamesWith(const Tree& tree, const std::string& needle) {
  std::vector<std::string> names;
  for (const auto& entry : tree)
    if (entry.first.find(needle) != std::string::npos) names.push_back(entry.first);
  return names;
}

}  // namespace talven::testing
