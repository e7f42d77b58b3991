// Which file of the compiled segment each address belongs to, so that one
// hub's file cannot take over the nodes another hub lists.
//
// The duplicate table of a file (LineContext) finds an address listed twice
// in that file. This table spans the whole segment: every file the pass
// reads (each entry's newest edition) and the previous published edition of
// the segment. An address listed by two files stays with the file that
// listed it in the previous edition; between two new listings, with the
// file received first (the coordinator's own lines before every received
// file). The other file's line is the duplicate.
#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/run_context.h"
#include "segment/line_check.h"

namespace talven {

class SegmentAddresses {
 public:
  // Where the entries' files are read from: MASTER (compilation), or the
  // newest edition held, UPDATE then MASTER (test and receipt).
  enum class Held { kMaster, kUpdateThenMaster };

  // Reads the files of every entry but `received` (-1: none), whose file is
  // the one arriving now: it counts as received after all the others.
  SegmentAddresses(RunContext& ctx, Held held, int received = -1);

  // The entry whose file keeps the address `key` against the file of entry
  // `index`, or -1 when that file keeps it (no other file lists it, or its
  // claim is the better one).
  int KeptBy(std::int32_t key, int index) const;

  // The file an entry is read from in a pass that reads `held`.
  static std::string EntryPath(RunContext& ctx, int index, Held held);

  // The previous published edition of the segment (the newest dated
  // edition of OUTFILE, or OUTFILE itself when its name is not dated).
  static std::string PreviousEditionPath(RunContext& ctx);

 private:
  bool Better(int a, int b, std::int32_t key) const;
  void ReadEntry(RunContext& ctx, LineContext& lines, int index, const std::string& path);
  void ReadPreviousEdition(RunContext& ctx, const std::string& path, int last);

  std::unordered_map<std::int32_t, int> owner_;     // the best claim among the files read
  std::unordered_map<std::int32_t, int> previous_;  // the entry that listed it last edition
  std::vector<std::uint64_t> received_;             // per entry: when its file arrived
  bool contested_ = false;                          // two files list one address
};

// Adds "<Duplicate NodeNumber in NAME> " to `found` (an error) when the
// address of the line just checked belongs to another file of the segment.
void CheckSegmentDuplicate(RunContext& ctx, const SegmentAddresses& addresses, const LineContext& lines, int index,
                           LineFindings& found);

}  // namespace talven
