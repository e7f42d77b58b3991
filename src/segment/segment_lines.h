// The per-line machinery the test and receipt passes share: one data line
// through the nodelist line checks, with its outcome in the form the
// reports quote it.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "config/settings.h"
#include "core/run_context.h"
#include "segment/line_check.h"
#include "segment/line_context.h"
#include "segment/segment_addresses.h"

namespace talven {

class FlagChecker;

// The number a segment is shown with: its node for Node and Hub segments,
// its net for the higher levels.
int ShownNumberOf(const SegmentFileEntry& entry);

struct LineVerdict {
  enum class Identity { kNone, kType, kNumber };
  Identity identity = Identity::kNone;
  std::string identityMessage;  // "Error Segment file not correct type|number"
  std::string identityDetail;   // "... is configured as ... but is ..."
  std::string findings;
  int errorCount = 0;
  bool flagError = false;
  int zone = 0;
  int currentNet = 0;
  int lineNumber = 0;
  // The line rebuilt for the notices, only for a line with findings (an
  // error or a warning): the others are not quoted anywhere.
  std::string head;     // Keyword to Sysop, joined by ","
  std::string tail;     // ",Phone,Baud" and the flags
  std::string rebuilt;  // the whole line rebuilt from its fields
  std::string address;  // "zone:net/node" for the finding lines
  std::vector<FieldFinding> fields;          // each finding with its field as written
  std::vector<FieldFinding> identityFields;  // the identity error with its field
};

enum class PassMode { kTest, kReceive };

// One pass's line checker: the hierarchy context carries over from file to
// file within the pass; BeginFile() starts the per-file part afresh. It
// holds the pass's flag checker (lookup data loaded) when flags are checked.
class SegmentLineChecker {
 public:
  SegmentLineChecker(RunContext& ctx, PassMode mode);

  FlagChecker* flags() { return lines_.flagChecker(); }

  // `index` is the entry whose file this is, for the duplicates across the
  // segment (-1: not checked).
  void BeginFile(std::string_view fileName = {}, int index = -1) {
    lines_.StartFile(fileName);
    index_ = index;
  }

  // The addresses of the other files of the segment, against which every
  // line is checked from now on (none: not checked).
  void SetAddresses(std::unique_ptr<SegmentAddresses> addresses) { addresses_ = std::move(addresses); }
  SegmentAddresses* addresses() { return addresses_.get(); }

  // The hierarchy context that carries over from one file to the next (net,
  // level and the phones of the levels above), so that a file rejected for
  // its identity can leave it as it was before that file.
  using Carry = LineContext::Carry;
  Carry Save() const { return lines_.Save(); }
  void Restore(const Carry& carry) { lines_.Restore(carry); }
  // Splits and checks one data line of a file configured as `entry`. With
  // `identityKnown` the file's type and number are not tested again. In
  // receive mode a line with the wrong segment number still gets the other
  // checks, so that the receipt lists its findings too.
  LineVerdict Check(const std::string& line, const SegmentFileEntry& entry, bool identityKnown);

 private:
  RunContext& ctx_;
  PassMode mode_;
  LineContext lines_;
  std::unique_ptr<SegmentAddresses> addresses_;
  int index_ = -1;
};

}  // namespace talven
