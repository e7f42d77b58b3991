/*
 * Takes control file text through the reader, the completion step and the listing, then compares
 * the console output line by line. The fixture opens the log and fixes the date, and Show runs the
 * steps in the order the listing needs. One test pins the whole listing for a full configuration;
 * the other checks lines that come from defaults and empty values.
 */
#include "config/display.h"

#include <gtest/gtest.h>

#include <sstream>
#include <vector>

#include "config/completion.h"
#include "config/control_file.h"
#include "core/log.h"
#include "test_platform.h"

namespace talven {
namespace {

class DisplayTest : public testing::ContextTest {
 protected:
  void SetUp() override {
    ContextTest::SetUp();
    // The statement handlers write to the log, so it is opened before any control file is read.
    ASSERT_EQ(OpenLog(ctx), 0);
    // The .008 endings expected for OutFile and OutDiff rest on this date.
    platform.SetDate(1999, 1, 8);  // a Friday, day 8
  }

  std::vector<std::string> Show(const std::string& control) {
    WriteFile("TALVEN.CTL", control);
    ctx.settings.ControlFile = "TALVEN.CTL";
    // EXPECT is used because the ASSERT macros return without a value and so do not compile in a
    // function that returns a vector.
    EXPECT_EQ(ReadControlFile(ctx), 0);
    // The reader leaves SegmentCount at the next free index, but the listing takes it as the last
    // used one. Two FILES lines leave 3; lowered to 2, it lists entries 0, 1 and 2.
    --ctx.settings.SegmentCount;
    CompleteConfiguration(ctx);
    // Drops console text from the earlier steps, so that the returned lines hold the listing
    // alone.
    platform.console.clear();
    DisplayConfiguration(ctx);
    std::vector<std::string> lines;
    std::istringstream in(platform.console);
    // getline removes the line ends and gives no extra line for a final one.
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }
};

TEST_F(DisplayTest, EveryStatementInItsPlace) {
  WriteFile("master/CPRRIGHT.TXT", "(c)");
  // The statements are not in the order of the listing, and several are shown in another form:
  // "fri" becomes Friday and "up\" becomes up/.
  std::vector<std::string> lines = Show(
      "LOGLEVEL 3\n"
      "MAKE NETWORK 250\n"
      "NAME Net250\n"
      "PUBLISH fri\n"
      "PROCESS Friday\n"
      "MERGE none\n"
      "PRIVATE HOST\n"
      "MINPHONE 3\n"
      "BAUDRATE 300,2400,9600,33600\n"
      "MASTER master\n"
      "UPLOADS up\\\n"
      "MAILFILES in\n"
      "UPDATE upd\n"
      "BADFILES bad\n"
      "OUTFILE NET250\n"
      "OUTPATH out\n"
      "THRESHOLD 1000 60000\n"
      "ARC 5\n"
      "OUTDIFF NETDIFF\n"
      "CLEANUP\n"
      "NETADDRESS 2:250/0 <Net Host>\n"
      "MESSAGES mail\n"
      "SUBMIT 2:25/0 INTL hold <Region Boss>\n"
      "NOTIFY RECEIPT CRASH\n"
      "NOTIFY ERRORS HOLD,NORMAL\n"
      "COPYRIGHT CPRRIGHT.TXT\n"
      "PROLOG NONE\n"
      "EPILOG EPI.TXT\n"
      "COMMENTS COMMENTS.TXT\n"
      "REPORT www/index.html\n"
      "DATA\n"
      ",1,Node_One,Town,Sysop,1-2-3,9600,XA\n"
      "FILES\n"
      "HUB 100 HUB100 2:250/100 <Hub One>\n"
      "HUB 200 HUB200.TXT\n"
      "COMPRESS ARJ\n"
      "FLAGS\n"
      "AUTO-FLAG NOCASE\n"
      "WARNINGS\n"
      "PVTLEVEL HUB\n"
      "MAXAGE 30\n");
  // MERGE none shows as empty, while PROLOG NONE keeps its word. The DATA block puts DATA.TMP in
  // entry 0, ahead of the two FILES entries.
  std::vector<std::string> want = {
      "Test            : N",
      "Process         : Y",
      "Network Name    : Net250",
      "Merge Path      : ",
      "Control File    : TALVEN.CTL",
      "Make            : Network [250] []",
      "Process         : Friday",
      "Publish         : Friday",
      "Private         : HOST",
      "MinPhone        : 3",
      "BaudRates       : 300,2400,9600,33600,",
      "Master          : master/",
      "Uploads         : up/",
      "MailFiles       : in/",
      "Update          : upd/",
      "BadFiles        : bad/",
      "OutFile         : out/NET250.008",
      "OutPath         : out/",
      "Threshold       : 1000 60000",
      "Arc             : 5",
      "OutDiff         : out/NETDIFF.008",
      "Cleanup         : Y",
      "NetAddress      : 2:250/0",
      "Messages        : mail/",
      "Submit          : 2:25/0 Hold,Intl,",
      "Notify          : Receipt- Crash,Errors- Hold,Normal,",
      "CopyRight       : master/CPRRIGHT.TXT",
      "Prolog          : NONE",
      "Epilog          : master/EPI.TXT",
      "Comments        : COMMENTS.TXT",
      "Report          : www/index.html",
      "Segment Files   : DATA.TMP,HUB100,HUB200.TXT,",
  };
  // A fatal check, since the loop below indexes both lists with the same counter.
  ASSERT_EQ(lines.size(), want.size()) << platform.console;
  for (std::size_t i = 0; i < want.size(); ++i) EXPECT_EQ(lines[i], want[i]) << "line " << i + 1;
  // The split above hides whether the last line was ended, so that is checked on the raw text.
  EXPECT_EQ(platform.console.back(), '\n');
}

TEST_F(DisplayTest, DefaultsAndEmptyFields) {
  std::vector<std::string> lines = Show("MAKE HUB 100 OWN.TXT\nOUTFILE HUB100\nSUBMIT 2:250/0\n");
  // Must stop the test on failure, because the checks below use fixed indexes up to 31.
  ASSERT_EQ(lines.size(), 32u) << platform.console;
  EXPECT_EQ(lines[30], "Report          : (none)");
  EXPECT_EQ(lines[5], "Make            : Hub [100] [OWN.TXT]");
  EXPECT_EQ(lines[6], "Process         : ");
  EXPECT_EQ(lines[8], "Private         : OK");
  EXPECT_EQ(lines[10], "BaudRates       : 300,1200,2400,4800,9600,");
  EXPECT_EQ(lines[18], "Threshold       : -1 -1");
  // The blank after the address remains although no attribute follows.
  EXPECT_EQ(lines[24], "Submit          : 2:250/0 ");
  EXPECT_EQ(lines[25], "Notify          : ");
  // With no FILES block the lowered count is 0, and entry 0 alone is listed, here the MAKE source.
  EXPECT_EQ(lines[31], "Segment Files   : OWN.TXT,");
}

}  // namespace
}  // namespace talven
