// TALVEN.JSON: the net's status, written at the end of every run that read
// the configuration, for monitoring and the week's page. The file is a
// pretty-printed JSON object that carries a `format` number and every field
// of NetStatus under its own name (an absent edition or receipt is null).
// Strings are written as json.h says: pure ASCII, bytes above 127 as the
// \u escapes of their code page 437 characters.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/run_context.h"
#include "core/run_record.h"
#include "report/status.h"

namespace talven {

// What the status needs of the configuration.
struct StatusConfig {
  std::string net;      // NAME
  std::string address;  // NETADDRESS
  std::string level;    // MAKE level name
  int number = 0;       // MAKE number
  int maxAge = 0;       // MAXAGE
  int errorList = 0;    // ERRORLIST: the most findings kept per segment
  struct Entry {
    int entry = 0;        // its index in the segment table (1 on)
    std::string file;     // as configured, "HUB100"
    std::string level;    // "Hub", "Network", ...
    int number = 0;       // the node number for Hub and Node entries, else the net number
    std::string address;  // its notify address
    std::string sysop;    // its submitter's name
  };
  std::vector<Entry> files;  // the FILES block in its order
};

// The configuration as the control file left it: the FILES entries in
// their order (entries 1 on that name a file).
StatusConfig StatusConfigOf(const RunContext& ctx);

std::string StatusJson(const NetStatus& status);

// The status StatusJson wrote; nullopt for text that is not JSON, is of
// another format, or holds a field of the wrong type. A field that is
// absent keeps its initial value; a name we do not know is passed over.
std::optional<NetStatus> ParseStatusJson(std::string_view text);

// The status after `run`, made from the status an earlier run left:
// - the run's mode, times, status (and its words), counts, failures and notices;
// - the edition and the submission of the run when it made one, else kept;
// - the segments of the FILES block in its order (a segment is the same as
//   an earlier one when its file name, without regard to case, level and
//   number are); one no longer in the block is dropped. For each: the
//   newest edition, arrival and age from the run's ages when it has them,
//   else kept; its findings from the run's files of that entry when one was
//   checked (taken, rejected or kept), capped at ERRORLIST, else kept; its
//   node count from a published edition of the run, else kept; the last
//   receipt (a receipt or errors message to it) of the run, else kept.
NetStatus UpdateStatus(const NetStatus& previous, const RunRecord& run, const StatusConfig& config);

// The words of a run's status: "no errors", "errors, none fatal", "fatal
// errors", or "stopped" for 254/255.
const char* StatusWords(int status);

// Writes TALVEN.JSON whole or not at all; false (said in the log) when it
// could not be written.
bool WriteStatusFile(RunContext& ctx, const NetStatus& status);

// The status TALVEN.JSON holds; nullopt when there is none, or when it is
// damaged or unreadable (said in the log): the run then starts afresh.
std::optional<NetStatus> ReadStatusFile(RunContext& ctx);

}  // namespace talven
