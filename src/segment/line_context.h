// The running context of one pass over segment files (a compilation, the
// test of all segments, an inbound receipt): what the lines checked so far
// say about the hierarchy, the per-file duplicate table, and the pass's flag
// checker.
//
// Two lifetimes live here. The net, the level and the coordinator phones
// carry over from one file to the next; StartFile() resets the per-file part
// (the file's level and number, the duplicate table). A file that ends in an
// identity error is put back with Restore(Save()) from before it, so that
// its net and coordinator phones do not reach the next file.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "base/fixed_text.h"
#include "core/run_context.h"
#include "flags/flag_check.h"
#include "segment/duplicate_table.h"
#include "segment/nodelist_entry.h"

namespace talven {

class LineContext {
 public:
  // Makes the flag checker (and so loads the flag lookup data) when FLAGS or
  // AUTO-FLAG is set.
  explicit LineContext(RunContext& ctx) : LineContext(ctx, true) {}
  // Without a flag checker when `checkFlags` is false (a pass that only
  // reads the addresses of the lines).
  LineContext(RunContext& ctx, bool checkFlags);
  ~LineContext();
  LineContext(const LineContext&) = delete;
  LineContext& operator=(const LineContext&) = delete;

  // `fileName` names the file in the log (when its duplicate table fills).
  void StartFile(std::string_view fileName = {});

  // What carries over from one file to the next.
  struct Carry {
    std::int16_t CurrentNet = 0;
    std::int16_t CurrentLevel = 0;
    FixedText<79> HubPhone, HostPhone, RegionPhone, ZonePhone;
    std::int16_t CurrentZone = 0;
  };
  Carry Save() const {
    return Carry{CurrentNet, CurrentLevel, HubPhone, HostPhone, RegionPhone, ZonePhone, CurrentZone};
  }
  void Restore(const Carry& carry) {
    CurrentNet = carry.CurrentNet;
    CurrentLevel = carry.CurrentLevel;
    CurrentZone = carry.CurrentZone;
    HubPhone = carry.HubPhone;
    HostPhone = carry.HostPhone;
    RegionPhone = carry.RegionPhone;
    ZonePhone = carry.ZonePhone;
  }

  // The flag checker of the pass, nullptr when flags are not checked.
  FlagChecker* flagChecker() { return flagChecker_.get(); }

  NodelistEntry Entry;  // the line last split

  // Carried over from file to file.
  std::int16_t CurrentNet = 0;
  std::int16_t CurrentLevel = 0;
  FixedText<79> HubPhone;
  FixedText<79> HostPhone;
  FixedText<79> RegionPhone;
  FixedText<79> ZonePhone;
  // The number of the last Zone line, 0 before any: the duplicates across
  // a segment of several zones tell its zones apart.
  std::int16_t CurrentZone = 0;

  // Per file, fixed by its first data line.
  std::int16_t SegmentLevelOfFile = 0;
  std::int16_t SegmentNumber = 0;

  // The level row the last split line began with: 0..7, or -1 for none.
  int LineRow = -1;
  // True while the line being checked is the file's first data line (the
  // one that fixes the file's level and number).
  bool FirstLineOfFile = false;
  // What the last split line found before it changed the carried context
  // (a coordinator line changes it), so that a line refused for its level
  // leaves the context as it was; valid when LineChangedCarry is set.
  bool LineChangedCarry = false;
  Carry BeforeLine;
  // The duplicate key of the last checked line.
  std::int32_t LineKey = 0;
  // The number field of the last split line as a 16-bit value (kept here
  // so that the file's number is known without the line itself).
  std::int16_t LineNumberField = 0;

  // Duplicate table: at most ctx.variant.duplicateCapacity keys per file.
  DuplicateTable Duplicates;
  int DuplicateCapacity = 0;
  // The file being checked, and whether its full table was reported.
  std::string FileName;
  bool DuplicatesFullReported = false;

 private:
  std::unique_ptr<FlagChecker> flagChecker_;
};

}  // namespace talven
