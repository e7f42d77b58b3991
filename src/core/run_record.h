// The record of one run: what each stage did, kept in memory as the run
// goes. The console and log summary, the status file TALVEN.JSON and the
// week's page are all made from it; nothing re-reads the log to find out
// what happened. Texts that came from outside (file names, lines) are kept
// as they were read: each writer escapes them for its own medium.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace talven {

// One finding of one line: its node, the field at fault and the value as
// written.
struct LineFinding {
  std::string file;     // the file as named in its segment entry (or the control file for DATA lines)
  int line = 0;         // the line number in that file
  std::string address;  // "2:3417/151"; empty when no address could be made of the line
  std::string field;    // "number", "keyword", "phone", "baud", "flags", "name", ...
  std::string value;    // the offending field as written
  std::string text;     // the findings text, "<Invalid Baud Rate> "
  bool error = false;   // an error (the line commented out) rather than a warning
};

// Every file a stage met.
struct FileRecord {
  int entry = 0;             // its index in the segment table
  std::string name;          // as met, e.g. "HUB100.D59"
  std::string form;          // "segment", "archive" or "nodediff"
  int day = 0;               // the day number of the edition it is or gives; 0 unknown
  int lines = 0;             // data lines read
  int commentedOut = 0;      // lines with errors
  std::vector<LineFinding> findings;  // at most ERRORLIST of them
  int findingsNotListed = 0;          // findings beyond those
  std::string outcome;       // "taken", "rejected", "waiting", "deleted", "kept", "unpacked"
  std::string why;           // the reason in words, for a rejection or a wait
};

// Every message written.
struct MessageRecord {
  long number = 0;       // N of N.msg
  std::string to;        // "2:250/100"
  std::string toName;    // the addressee's name
  std::string subject;
  std::string kind;      // "receipt", "errors", "notice", "reminder", "submission"
  int entry = -1;        // the segment entry it answers; -1 for none (submission)
  std::string carries;   // what it attaches or is about (file names)
  std::string date;      // DD-Mon-YYYY
};

// A line of the edition that changed against the previous edition.
struct LineChange {
  std::string address;  // the node's address
  std::string before;   // the line in the previous edition; empty for an added node
  std::string after;    // the line in this edition; empty for a removed node
};

// The edition this run published (or tried to).
struct EditionRecord {
  std::string name;  // "out/NET250.359"
  int day = 0;
  std::uint16_t crc = 0;
  int nodes = 0;     // data lines that are not commented out
  int added = 0, removed = 0, changed = 0;
  std::vector<LineChange> changes;  // at most ERRORLIST of each kind are kept
  std::string state;                // "published", "failed" (reason in `why`)
  std::string why;
  // The node count of each segment entry in this edition, by entry index.
  std::vector<int> entryNodes;
};

// The submission: sent, pending (and why), or nothing due.
struct SubmissionRecordOfRun {
  std::string state;  // "sent", "pending", "not due", "none" (no SUBMIT)
  std::string edition;
  std::string form;   // "plain", "archived", "nodediff", "archived nodediff"
  std::string file;   // the attached file
  std::string to;     // the SUBMIT address
  long message = 0;
  std::string since;  // for a pending one: DD-Mon-YYYY
  std::string reason; // for a pending one
};

// A segment's age on this run.
struct SegmentAgeRecord {
  int entry = 0;
  std::string newest;   // the newest edition's path; empty when none
  int day = 0;          // its day number
  std::string arrived;  // its stamp, ISO 8601
  int ageDays = -1;     // -1 never received
  bool late = false;    // older than MAXAGE
};

struct RunRecord {
  std::string mode;   // "process", "test", "test all", "reports", ...
  std::string start;  // ISO 8601 with the UTC offset
  std::string end;
  int status = 0;
  std::vector<FileRecord> files;
  std::vector<MessageRecord> messages;
  std::optional<EditionRecord> edition;
  SubmissionRecordOfRun submission;
  std::vector<SegmentAgeRecord> ages;  // filled on a process run (and /LATe)
  std::vector<std::string> failures;   // every failure of ours, in words
  std::vector<std::string> notices;    // configuration slips and values read otherwise
  std::vector<std::string> summary;    // the summary lines, as logged at the end
};

}  // namespace talven
