// The per-line machinery the test and receipt passes share: which lines are
// data lines, and one data line through the nodelist line checks with its
// outcome in the form the reports quote it.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "config/settings.h"
#include "run/run_context.h"

namespace talven {

class FlagChecker;

// Lines that begin with ';', are empty or hold only a line end are no data.
bool IsDataLine(std::string_view line);

// The LevelTable name of a level ("" for a level outside the table).
const char* LevelNameOf(int level);

// The number a segment is shown with: its node for Node and Hub segments,
// its net for the higher levels.
int ShownNumberOf(const SegmentFileEntry& entry);

// The control-file line of the DATA statement, which numbers the lines of
// the coordinator's own data in reports (0 while it is not known).
int DataStatementLine(RunContext& ctx);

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
  std::string head;  // Keyword to Sysop, joined by ","
  std::string tail;  // ",Phone,Baud" and the flags
  std::string Rebuilt() const { return head + tail; }
};

enum class PassMode { kTest, kReceive };

// One pass's line checker: the hierarchy context carries over from file to
// file within the pass; BeginFile() starts the per-file part afresh.
class SegmentLineChecker {
 public:
  SegmentLineChecker(RunContext& ctx, FlagChecker* flags, PassMode mode);
  ~SegmentLineChecker();
  SegmentLineChecker(const SegmentLineChecker&) = delete;
  SegmentLineChecker& operator=(const SegmentLineChecker&) = delete;

  FlagChecker* flags() const { return flags_; }

  void BeginFile();
  // Splits and checks one data line of a file configured as `entry`. With
  // `identityKnown` the file's type and number are not tested again.
  LineVerdict Check(const std::string& line, const SegmentFileEntry& entry, bool identityKnown);

 private:
  struct State;
  RunContext& ctx_;
  FlagChecker* flags_;
  PassMode mode_;
  std::unique_ptr<State> state_;
};

}  // namespace talven
