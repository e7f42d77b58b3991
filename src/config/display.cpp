/*
 * Builds the settings listing as one string and passes it to the platform's console in a single
 * call at the end. The values come from ctx.settings, apart from the segment file names, which are
 * taken from ctx.segments. Each label is written even when its value is empty, so a setting keeps
 * its place in the listing. Private codes and attribute characters first go through two helpers
 * that turn them into words.
 */
#include "config/display.h"

#include "base/text.h"
#include "config/control_file.h"

namespace talven {

namespace {

// Code 2 is answered before the table is searched. A code with no worded row gives an empty
// string, so the result is never null and can go straight to %s.
const char* PrivateWord(int policy) {
  if (policy == 2) return "HOST";  // behaves as HOST wherever it is tested
  for (const KeywordRow& row : kPrivateTable)
    if (row.word != nullptr && row.code == policy) return row.word;
  return "";
}

// Only 'Y' counts as set. The order is fixed here, so a statement that says INTL before hold still
// gives "Hold,Intl,", with the comma kept after the last word.
std::string Attributes(char crash, char hold, char intl, char normal) {
  std::string text;
  if (crash == 'Y') text += "Crash,";
  if (hold == 'Y') text += "Hold,";
  if (intl == 'Y') text += "Intl,";
  if (normal == 'Y') text += "Normal,";
  return text;
}

}  // namespace

void DisplayConfiguration(RunContext& ctx) {
  const ControlSettings& s = ctx.settings;
  std::string out;
  out += Format("Test            : %c\n", s.SwitchTest);
  out += Format("Process         : %c\n", s.SwitchProcess);
  out += Format("Network Name    : %s\n", s.Name.c_str());
  out += Format("Merge Path      : %s\n", s.Merge.c_str());
  out += Format("Control File    : %s\n", s.ControlFile.c_str());
  out += Format("Make            : %s [%d] [%s]\n", LevelName(s.MakeLevel), s.MakeNumber, s.MakeSource.c_str());
  out += Format("Process         : %s\n", s.Process.c_str());
  out += Format("Publish         : %s\n", s.Publish.c_str());
  out += Format("Private         : %s\n", PrivateWord(s.Private));
  out += Format("MinPhone        : %d\n", s.MinPhone);
  out += "BaudRates       : ";
  // A zero ends the list early; a table with no zero is printed to its last element.
  for (std::int32_t rate : s.BaudRates) {
    if (rate == 0) break;
    out += Format("%d,", rate);
  }
  out += "\n";
  out += Format("Master          : %s\n", s.Master.c_str());
  out += Format("Uploads         : %s\n", s.Uploads.c_str());
  out += Format("MailFiles       : %s\n", s.MailFiles.c_str());
  out += Format("Update          : %s\n", s.Update.c_str());
  out += Format("BadFiles        : %s\n", s.BadFiles.c_str());
  out += Format("OutFile         : %s\n", s.OutFile.c_str());
  out += Format("OutPath         : %s\n", s.OutPath.c_str());
  out +=
      Format("Threshold       : %ld %ld\n", static_cast<long>(s.ThresholdFirst), static_cast<long>(s.ThresholdSecond));
  out += Format("Arc             : %d\n", s.Arc);
  out += Format("OutDiff         : %s\n", s.OutDiff.c_str());
  out += Format("Cleanup         : %c\n", s.Cleanup);
  out += Format("NetAddress      : %s\n", s.NetAddress.c_str());
  out += Format("Messages        : %s\n", s.Messages.c_str());
  // No newline yet: the attributes go on the same line, and the blank stays when there are none.
  out += Format("Submit          : %s ", s.Submit.c_str());
  out += Attributes(s.SubmitCrash, s.SubmitHold, s.SubmitIntl, s.SubmitNormal);
  out += "\n";
  out += "Notify          : ";
  // The rows refer to the option sets in the settings, and their order is the order of the kinds
  // on the line.
  const struct {
    const char* label;
    const NotifyOptions& options;
  } kinds[] = {{"Receipt- ", s.NotifyReceipt}, {"Errors- ", s.NotifyErrors}, {"Self- ", s.NotifySelf}};
  for (const auto& kind : kinds) {
    // A kind that is not switched on loses its label too, whatever its attributes say.
    if (kind.options.on != 'Y') continue;
    out += kind.label;
    out += Attributes(kind.options.crash, kind.options.hold, kind.options.intl, kind.options.normal);
  }
  out += "\n";
  out += Format("CopyRight       : %s\n", s.CopyRight.c_str());
  out += Format("Prolog          : %s\n", s.Prolog.c_str());
  out += Format("Epilog          : %s\n", s.Epilog.c_str());
  out += Format("Comments        : %s\n", s.Comments.c_str());
  out += Format("Report          : %s\n", s.Report.empty() ? "(none)" : s.Report.c_str());
  out += "Segment Files   : ";
  // SegmentCount is used here as the index of the last entry, hence the <=, and a count of 0 still
  // lists entry 0. The second test keeps the index inside the table.
  for (int i = 0; i <= s.SegmentCount && i < kSegmentTableSize; ++i)
    out += Format("%s,", ctx.segments[static_cast<std::size_t>(i)].FileName.c_str());
  out += "\n";
  ctx.platform.Console(out);
}

}  // namespace talven
