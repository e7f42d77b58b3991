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

  // Reads the file of every entry once. The previous edition is read only
  // when a question needs it: when two files list one address.
  SegmentAddresses(RunContext& ctx, Held held);

  // The file of entry `index` is the one arriving now: what its held file
  // lists is left out, and it counts as received after all the others,
  // until Reread(index).
  void Receiving(int index);

  // Reads the held file of entry `index` again, as it stands after the
  // entry's files were dealt with, in place of what it listed before. A
  // receipt run builds the table once and keeps it up to date so, instead
  // of reading the whole segment again for every file that arrives.
  void Reread(RunContext& ctx, int index);

  // The entry whose file keeps the address `key` against the file of entry
  // `index`, or -1 when that file keeps it (no other file lists it, or its
  // claim is the better one).
  int KeptBy(RunContext& ctx, std::int32_t key, int index);

  // The file an entry is read from in a pass that reads `held`.
  static std::string EntryPath(RunContext& ctx, int index, Held held);

  // The previous published edition of the segment (the newest dated
  // edition of OUTFILE, or OUTFILE itself when its name is not dated).
  static std::string PreviousEditionPath(RunContext& ctx);

 private:
  bool Better(int a, int b, std::int32_t key) const;
  void ReadEntry(RunContext& ctx, LineContext& lines, int index, const std::string& path);
  void Forget(int index);
  void Claim(std::int32_t key, int index);
  void ReadPreviousEdition(RunContext& ctx);

  Held held_;
  int last_;                                        // the last entry of the table
  int receiving_ = -1;                              // the entry whose file arrives now
  std::unordered_map<std::int32_t, int> first_;     // the first entry that lists each address
  std::unordered_map<std::int32_t, std::vector<int>> more_;  // any other entries that list it
  std::vector<std::vector<std::int32_t>> keys_;     // per entry: the addresses its file lists
  std::vector<LineContext::Carry> carry_;           // per entry: the context its file starts in
  std::vector<std::uint64_t> received_;             // per entry: when its file arrived
  std::unordered_map<std::int32_t, int> previous_;  // the entry that listed it last edition
  bool previousRead_ = false;
};

// Adds "<Duplicate NodeNumber in NAME> " to `found` (an error) when the
// address of the line just checked belongs to another file of the segment.
void CheckSegmentDuplicate(RunContext& ctx, SegmentAddresses& addresses, const LineContext& lines, int index,
                           LineFindings& found);

}  // namespace talven
