// Everything one run owns: the platform it talks to, the build variant, the
// settings and tables filled at start-up, and the open activity log. Every
// operation takes the context by reference; nothing is global.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "archive/archiver_table.h"
#include "config/settings.h"
#include "core/build_variant.h"
#include "core/run_record.h"
#include "platform/platform.h"

namespace talven {

// The time part of the last log stamp and the local time it shows: log
// lines of one second share it (see PutStamp in log.cpp).
struct LogStampMemo {
  LocalTime time;
  bool valid = false;
  std::size_t size = 0;
  char text[128];
};

struct RunContext {
  RunContext(Platform& p, BuildVariant v) : platform(p), variant(v) {}

  Platform& platform;
  BuildVariant variant;
  ControlSettings settings;
  SegmentFileTable segments;
  ArchiverTable archivers;
  std::unique_ptr<File> log;  // TALVEN.LOG while open
  LogStampMemo logStamp;
  std::unique_ptr<File> stats;    // the statistics file during a test of all segments
  std::string statsTarget;        // its real name; it is written under a temporary one,
  std::string statsTemporary;     // this one
  std::unique_ptr<Lock> runLock;  // TALVEN.LCK, held for the whole run
  // The control-file line number of each line written to DATA.TMP after its
  // opening ";", in order, as the control-file reader counted them.
  std::vector<std::int16_t> dataLineNumbers;
  // The text of the next message, collected line by line (see
  // AppendMessageText); empty when none is pending, and the message then
  // carries its kind's default text.
  std::string messageText;
  // The number the next message file gets, found by one search of the
  // MESSAGES directory named here and counted on from there; 0 before the
  // first message of the run.
  long nextMessageNumber = 0;
  std::string messageNumberDirectory;
  // The MSGID serials of the messages written in this run: no two of them
  // carry the same one.
  std::vector<std::uint32_t> messageSerials;
  // Set by a step that could not write or move a file it had to (a message,
  // its text, a report, a waiting update) and went on without it: the run
  // then does not end as if no error had occurred.
  bool fileOperationFailed = false;
  // The control-file line being carried out, as read, and the line each
  // statement keyword was last read on: the notices about the
  // configuration name them.
  std::string controlStatement;
  std::map<std::string, int, std::less<>> statementLines;
  // What this run did, stage by stage: the summary, TALVEN.JSON and the
  // week's page are made from it.
  RunRecord record;
  // Every line shown on the console at level 0, in order, without its line
  // end: a run that stops repeats them on standard error.
  std::vector<std::string> mustSeeLines;
};

}  // namespace talven
