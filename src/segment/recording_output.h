// A PassOutput for tests: keeps the pending text, the messages made from it,
// the flag reports asked for and the statistics lines in memory.
#pragma once

#include <string>
#include <vector>

#include "segment/pass_output.h"

namespace talven::testing {

struct SentMessage {
  std::string subject;
  int entry = 0;
  MessageKind kind = MessageKind::kReceipt;
  std::string text;
};

class RecordingOutput : public PassOutput {
 public:
  explicit RecordingOutput(RunContext& ctx) : PassOutput(ctx) {}

  void Append(std::string_view text) override {
    pending.append(text);
    pending.push_back('\r');
  }
  void Send(std::string_view subject, int entryIndex, MessageKind kind) override {
    sent.push_back(SentMessage{std::string(subject), entryIndex, kind, pending});
    // A writer that could not store the message leaves the text behind.
    if (!sendsFail) pending.clear();
  }
  void Discard() override { pending.clear(); }
  void ReportFlags(FlagChecker&, int messageMode, int statsMode) override {
    flagReports.push_back({messageMode, statsMode});
  }
  int OpenStats(const std::string& path) override {
    statsPath = path;
    return statsOpenFails ? 1 : 0;
  }
  void StatsLine(std::string_view text) override {
    stats.append(text);
    stats.push_back('\n');
  }
  void CloseStats() override { statsClosed = true; }

  std::string pending;
  std::vector<SentMessage> sent;
  std::vector<std::pair<int, int>> flagReports;
  std::string statsPath;
  std::string stats;
  bool statsClosed = false;
  bool sendsFail = false;
  bool statsOpenFails = false;
};

}  // namespace talven::testing
