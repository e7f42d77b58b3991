// The net's status as the status file TALVEN.JSON keeps it from run to run:
// the last run, this week's edition and submission, and each segment of
// the FILES block with its newest edition, age, findings and the last
// receipt sent to it. It is made from the run record and the status an
// earlier run left (which keeps each segment's findings and last receipt),
// and it is what monitoring and the week's page read.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/run_record.h"

namespace talven {

inline constexpr const char* kStatusFile = "TALVEN.JSON";
inline constexpr const char* kHistoryFile = "TALVEN.HISTORY";
inline constexpr int kStatusFormat = 1;
// The history keeps one line per run for this many weeks back.
inline constexpr int kHistoryWeeks = 53;

struct ReceiptRecord {
  long number = 0;
  std::string subject;
  std::string date;  // DD-Mon-YYYY
};

struct SegmentStatus {
  int entry = 0;        // index in the FILES block (1 on; 0 is the coordinator's own DATA)
  std::string level;    // "Hub", "Network", ...
  int number = 0;       // the node number for Hub and Node entries, else the net number
  std::string file;     // as configured, "HUB100"
  std::string address;  // its notify address
  std::string sysop;    // its submitter's name
  std::string newest;   // newest edition held (UPDATE, then MASTER); empty when none
  int day = 0;
  std::string arrived;  // ISO 8601
  int ageDays = -1;     // -1: never received
  std::string age;      // "on time", "late", "never received"
  int nodes = 0;        // its node count in the last published edition
  std::vector<LineFinding> findings;  // capped at ERRORLIST
  int findingsNotListed = 0;
  std::optional<ReceiptRecord> lastReceipt;
};

struct NetStatus {
  int format = kStatusFormat;
  std::string net;      // NAME
  std::string address;  // NETADDRESS
  std::string level;    // MAKE level name
  int number = 0;       // MAKE number
  int maxAge = 0;       // MAXAGE
  // The last run.
  std::string mode, start, end;
  int status = 0;
  std::string statusText;  // "no errors", "errors, none fatal", "fatal errors", "stopped"
  int filesTaken = 0, filesRejected = 0, messagesWritten = 0;
  // This week's edition and its submission, as the last process run left them.
  std::optional<EditionRecord> edition;
  SubmissionRecordOfRun submission;
  std::vector<SegmentStatus> segments;
  std::vector<std::string> failures;
  std::vector<std::string> notices;
};

// One line of TALVEN.HISTORY.
struct HistoryEntry {
  std::string end;   // ISO 8601
  std::string mode;
  int status = 0;
  std::string edition;  // the edition published by the run; empty for none
  int day = 0;
  int nodes = 0;
};

}  // namespace talven
