/*
 * Checks that NotifyReceivedFiles takes waiting segment files from the update directory into the
 * master directory, writes a netmail listing them when asked, and clears out older editions. The
 * fixture lays out the directories and a context that expects three segments on one Friday. Each
 * test then places files, sets the cleanup and notify switches, calls the function and looks at
 * the directories and the message.
 */
#include "netmail/notify.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "test_platform.h"

namespace talven {
namespace {

using testing::ContextTest;

class NotifyTest : public ContextTest {
 protected:
  void SetUp() override {
    ContextTest::SetUp();
    for (const char* dir : {"update", "master", "netmail"}) MakeDir(dir);
    ctx.settings.Update = "update/";
    ctx.settings.Master = "master/";
    ctx.settings.Messages = "netmail/";
    ctx.settings.Publish = "FRIDAY";
    ctx.settings.OwnZone = 2;
    ctx.settings.OwnNet = 250;
    platform.SetDate(2026, 12, 25, 9, 0, 0);  // Friday, day 359
    ctx.segments[0].Zone = 2;
    ctx.segments[0].Net = 250;
    ctx.segments[1].FileName = "HUB100.359";
    ctx.segments[2].FileName = "HUB200.359";
    ctx.segments[3].FileName = "HUB300.359";
    // The count covers slots 1 to 3; slot 0, which holds the system's own zone and net, is not
    // included.
    ctx.settings.SegmentCount = 3;
  }

  // The text of the one message written, after its MSGID line.
  std::string MessageText() {
    std::string m = ReadFile("netmail/2.msg");
    std::size_t body = m.find('\r', 190);
    // A message shorter than 190 bytes, or with no CR from there on, gives an empty string, which
    // matches none of the expected texts.
    return body == std::string::npos ? std::string() : m.substr(body + 1);
  }
};

TEST_F(NotifyTest, MovesUpdatesAndListsThem) {
  WriteFile("update/HUB100.359", "hub 100 new");
  WriteFile("update/HUB300.359", "hub 300 new");
  WriteFile("master/HUB100.359", "hub 100 old");
  ctx.settings.NotifySelf.on = 'Y';
  NotifyReceivedFiles(ctx);
  EXPECT_EQ(ReadFile("master/HUB100.359"), "hub 100 new");
  EXPECT_EQ(ReadFile("master/HUB300.359"), "hub 300 new");
  EXPECT_FALSE(Exists("update/HUB100.359") || Exists("update/HUB300.359"));
  EXPECT_EQ(MessageText(),
            "\rFiles received since last process run:\r\r"
            "update/HUB100.359\r\r"
            "update/HUB300.359\r\r"
            "\r--End--\r\r");
  std::string m = ReadFile("netmail/2.msg");
  // The subject field follows two 36-byte name fields, so it starts at 72; the 29 bytes are the 28
  // characters of the text and its terminating NUL.
  EXPECT_EQ(m.substr(72, 29), std::string("Segment Receive Notification") + '\0');
  EXPECT_TRUE(ctx.messageText.empty());
}

TEST_F(NotifyTest, NothingWaiting) {
  ctx.settings.NotifySelf.on = 'Y';
  NotifyReceivedFiles(ctx);
  EXPECT_EQ(MessageText(), "\rFiles received since last process run:\r\r\rNONE\r\r\r--End--\r\r");

  // Without this the first message would still lie in the directory and the emptiness check below
  // would fail.
  std::filesystem::remove("netmail/2.msg");
  ctx.settings.NotifySelf.on = 'N';
  WriteFile("update/HUB200.359", "hub 200");
  NotifyReceivedFiles(ctx);
  EXPECT_TRUE(std::filesystem::is_empty("netmail"));
  EXPECT_TRUE(ctx.messageText.empty());
  EXPECT_EQ(ReadFile("master/HUB200.359"), "hub 200");
}

TEST_F(NotifyTest, CleanupKeepsThisAndLastWeek) {
  ctx.settings.Cleanup = 'Y';
  WriteFile("update/HUB100.359", "new");
  // Day 359 less 7 is 352, which stays; 345 is two weeks back and goes, and so does Z45, which
  // carries the last two digits of 345.
  for (const char* old : {"HUB100.345", "HUB100.352", "HUB100.Z45"}) WriteFile(std::string("master/") + old, old);
  WriteFile("master/HUB200.345", "other segment");
  NotifyReceivedFiles(ctx);
  EXPECT_EQ(ReadFile("master/HUB100.359"), "new");
  EXPECT_TRUE(Exists("master/HUB100.352"));
  EXPECT_FALSE(Exists("master/HUB100.345"));
  EXPECT_FALSE(Exists("master/HUB100.Z45"));
  EXPECT_TRUE(Exists("master/HUB200.345")) << "segments without an update are left alone";
}

TEST_F(NotifyTest, UpdateAndMasterTheSameDirectory) {
  ctx.settings.Cleanup = 'Y';
  ctx.settings.NotifySelf.on = 'Y';
  ctx.segments[1].FileName = "HUB100.345";  // older than last week
  // The same directory, in other letters, with "./", or absolute.
  for (const std::string& update : {std::string("MASTER/"), std::string("./master/"), scratch + "/master/"}) {
    ctx.settings.Update = update;
    WriteFile("master/HUB100.345", "current");
    WriteFile("master/HUB100.340", "old");
    NotifyReceivedFiles(ctx);
    // Source and target are the same file here, so a move that removed its source would lose the
    // only copy.
    EXPECT_EQ(ReadFile("master/HUB100.345"), "current") << update;
    EXPECT_TRUE(Exists("master/HUB100.340")) << "no cleanup when both are one directory";
    EXPECT_NE(MessageText().find(update + "HUB100.345\r\r"), std::string::npos) << update;
    std::filesystem::remove("netmail/2.msg");
    ctx.nextMessageNumber = 0;  // each pass stands for a run of its own
  }
}

}  // namespace
}  // namespace talven
