// The settings of one run: ControlSettings, the segment source table and the
// shared keyword tables of the hierarchy.
#pragma once

#include <array>
#include <cstdint>

#include "base/fixed_text.h"

namespace talven {

// Hierarchy levels, by value.
enum SegmentLevel : std::int16_t {
  kLevelNode = 0,
  kLevelHub = 1,
  kLevelHost = 2,
  kLevelNetwork = 3,
  kLevelRegion = 4,
  kLevelZone = 5,
  kLevelComposite = 6,
  kLevelUnknown = 7,
};

struct LevelRow {
  const char* name;          // "Node"; nullptr in the end row
  const char* abbreviation;  // "NOD"
  int number;                // the level; 99 in the end row
};

// Node, Hub, Host, Network, Region, Zone, Composite, Unknown, then the end row.
extern const std::array<LevelRow, 9> kLevelTable;

// The name of a level ("Node" .. "Composite"); "Unknown" outside the table.
const char* LevelName(int level);

// The value of the PRIVATE statement. 2 behaves as HOST wherever it is tested.
enum PrivatePolicy : std::uint8_t {
  kPrivateNone = 0,
  kPrivateHub = 1,
  kPrivateHost = 3,
  kPrivateRegion = 4,
  kPrivateZone = 5,
  kPrivateOk = 6,
};

struct NotifyOptions {
  char on = 'N';
  char crash = 'N';
  char hold = 'N';
  char intl = 'N';
  char normal = 'N';
};

inline constexpr int kBaudRateSlots = 25;

struct ControlSettings {
  FixedText<49> ControlFile;
  std::uint8_t MakeLevel = kLevelNode;
  std::int16_t MakeNumber = 0;
  FixedText<49> MakeSource;
  FixedText<20> Name;
  FixedText<9> Publish;
  FixedText<9> Process;
  FixedText<249> Merge;
  std::uint8_t Private = kPrivateOk;
  std::int16_t MinPhone = 0;
  FixedText<254> BaudRate;
  std::array<std::int32_t, kBaudRateSlots> BaudRates{};
  FixedText<249> Master;
  FixedText<249> Uploads;
  FixedText<249> MailFiles;
  FixedText<249> Update;
  FixedText<249> BadFiles;
  FixedText<249> OutFile;
  FixedText<249> OutPath;
  std::int32_t ThresholdFirst = -1;
  std::int32_t ThresholdSecond = -1;
  std::uint8_t Arc = 0;
  FixedText<249> OutDiff;
  char Cleanup = 'N';
  char OutFileCleanup = 'N';
  FixedText<19> NetAddress;
  std::int16_t OwnZone = 1;
  std::int16_t OwnNet = 0;
  std::int16_t OwnNode = 0;
  FixedText<249> Messages;
  FixedText<19> Submit;
  char SubmitCrash = 'N';
  char SubmitHold = 'N';
  char SubmitIntl = 'N';
  char SubmitNormal = 'N';
  FixedText<72> SubmitName;
  NotifyOptions NotifyReceipt;
  NotifyOptions NotifyErrors;
  NotifyOptions NotifySelf;
  FixedText<249> CopyRight{"CPRRIGHT.TXT"};
  FixedText<249> Prolog{"PROLOG.TXT"};
  FixedText<249> Epilog{"EPILOG.TXT"};
  FixedText<249> Comments;
  FixedText<249> Report;  // REPORT: the week's page; empty for none
  std::int16_t LogLevel = 2;
  std::int16_t Compress = 0;
  char Flags = 'N';
  char AutoFlag = 'N';
  char NoCase = 'N';
  char Warnings = 'N';
  std::uint8_t PvtLevel = 0;
  std::int16_t MaxAge = 0;
  // Bounds on what other coordinators' files can make a run do: the size
  // in megabytes of a received, unpacked or patched segment, the seconds an
  // archiver may work, the lines with errors a receipt or notice lists.
  std::int32_t SizeLimit = 16;
  std::int32_t UnpackTime = 120;
  std::int32_t ErrorList = 100;
  std::int16_t SegmentCount = 1;
  std::int16_t LineNumber = 0;
  char SwitchProcess = 'N';
  char SwitchTest = 'N';
  char SwitchTestAll = 'N';
  char SwitchErrors = 'N';
  char SwitchStats = 'N';
  char SwitchLast = 'N';
  char SwitchLate = 'N';
  char SwitchForce = 'N';
  char SwitchDisplay = 'N';
};

struct SegmentFileEntry {
  FixedText<13> FileName;
  std::int16_t Level = 0;
  std::int16_t Zone = 0;
  std::int16_t Net = 0;
  std::int16_t Node = 0;
  FixedText<14> NotifyAddress;
  FixedText<72> SubmitterName;
};

// Entry 0 is the coordinator's own segment; 1..98 come from FILES lines.
inline constexpr int kSegmentTableSize = 100;
inline constexpr int kMaxSegmentEntry = 98;
using SegmentFileTable = std::array<SegmentFileEntry, kSegmentTableSize>;

// Archiver names; the position is the COMPRESS value and the archiver slot.
extern const std::array<const char*, 6> kArchiverNameList;

// Gives every setting and every table entry its initial value.
void ResetSettings(ControlSettings& settings, SegmentFileTable& table);

// SIZELIMIT in bytes.
std::int64_t SizeLimitBytes(const ControlSettings& settings);

}  // namespace talven
