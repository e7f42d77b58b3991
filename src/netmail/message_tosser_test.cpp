// The messages as a real netmail tosser reads them: crashmail scans the
// MESSAGES directory, routes each message by its INTL line and attributes
// and packs it into a BinkleyTerm-style outbound, which is checked here.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>

#include "base/text.h"
#include "core/log.h"
#include "netmail/message_writer.h"
#include "test_platform.h"

namespace talven {
namespace {

using testing::ContextTest;

struct PackedMessage {
  std::uint16_t origNode = 0, destNode = 0, origNet = 0, destNet = 0, attributes = 0;
  std::string to, from, subject, text;
};

std::uint16_t Word(const std::string& data, std::size_t at) {
  return static_cast<std::uint16_t>(static_cast<std::uint8_t>(data[at]) | static_cast<std::uint8_t>(data[at + 1]) << 8);
}

// The messages of a type-2 packet.
std::vector<PackedMessage> ReadPacket(const std::string& data) {
  std::vector<PackedMessage> messages;
  std::size_t at = 58;
  auto text = [&data, &at]() {
    std::size_t end = data.find('\0', at);
    if (end == std::string::npos) end = data.size();
    std::string s = data.substr(at, end - at);
    at = end + 1;
    return s;
  };
  while (at + 14 <= data.size() && Word(data, at) == 2) {
    PackedMessage m;
    m.origNode = Word(data, at + 2);
    m.destNode = Word(data, at + 4);
    m.origNet = Word(data, at + 6);
    m.destNet = Word(data, at + 8);
    m.attributes = Word(data, at + 10);
    at += 14;
    text();  // date
    m.to = text();
    m.from = text();
    m.subject = text();
    m.text = text();
    messages.push_back(m);
  }
  return messages;
}

class MessageTosserTest : public ContextTest {
 protected:
  void SetUp() override {
    ContextTest::SetUp();
    for (const char* dir : {"netmail", "outbound", "tmp", "inbound", "out"}) MakeDir(dir);
    ctx.settings.Messages = "netmail/";
    ctx.settings.OwnZone = 2;
    ctx.settings.OwnNet = 250;
    ctx.settings.OwnNode = 0;
    platform.SetDate(2026, 12, 25, 9, 0, 0);
    WriteFile("crashmail.prefs",
              "SYSOP \"Net Coordinator\"\n"
              "LOGFILE \"" +
                  scratch +
                  "/crashmail.log\"\n"
                  "LOGLEVEL 6\n"
                  "DEFAULTZONE 2\n"
                  "INBOUND \"" +
                  scratch +
                  "/inbound\"\n"
                  "OUTBOUND \"" +
                  scratch +
                  "/outbound\"\n"
                  "TEMPDIR \"" +
                  scratch +
                  "/tmp\"\n"
                  "CREATEPKTDIR \"" +
                  scratch +
                  "/tmp\"\n"
                  "PACKETDIR \"" +
                  scratch +
                  "/outbound\"\n"
                  "STATSFILE \"" +
                  scratch +
                  "/crashmail.stats\"\n"
                  "DUPEFILE \"" +
                  scratch +
                  "/crashmail.dupes\" 200\n"
                  "ALLOWKILLSENT\n"
                  "AKA 2:250/0\n"
                  "DOMAIN \"FidoNet\"\n"
                  "ROUTE \"*:*/*.*\" \"*:*/*.*\" 2:250/0\n"
                  "NETMAIL \"NETMAIL\" 2:250/0 MSG \"" +
                  scratch + "/netmail\"\n");
  }

  // Runs the tosser's scan; false when it is not installed.
  bool Scan() {
    SpawnResult r = platform.Run({"crashmail", "SETTINGS", scratch + "/crashmail.prefs", "SCAN"});
    if (r.failure == SpawnFailure::kNotFound) return false;
    EXPECT_EQ(r.failure, SpawnFailure::kNone);
    EXPECT_EQ(r.exitStatus, 0);
    return true;
  }

  std::vector<PackedMessage> Packet(const std::string& path) {
    EXPECT_TRUE(Exists(path)) << path << "\n" << ReadFile("crashmail.log");
    return ReadPacket(ReadFile(path));
  }
};

TEST_F(MessageTosserTest, RoutedAndPackedAsAddressed) {
  std::string attached = scratch + "/out/NET250.Z59";
  WriteFile(attached, "segment archive");

  // The submission: crash, INTL, file attached, to the region coordinator.
  ctx.settings.Submit = "2:25/0";
  ctx.settings.SubmitName = "Region Coordinator";
  ctx.settings.SubmitCrash = 'Y';
  ctx.settings.SubmitIntl = 'Y';
  WriteNetmailMessage(ctx, attached, 0, MessageKind::kSubmit);

  // A receipt to a hub in another zone, on hold, INTL not asked for: the
  // zone still reaches the tosser.
  ctx.settings.NotifyReceipt = NotifyOptions{'Y', 'N', 'Y', 'N', 'N'};
  ctx.segments[1].NotifyAddress = "1:123/45";
  ctx.segments[1].SubmitterName = "Joe Sysop";
  AppendMessageText(ctx, "\rFile processed! \r\r---\r");
  WriteNetmailMessage(ctx, "File Receipt", 1, MessageKind::kReceipt);

  // An error notice with no attributes asked for, to a hub of the own net.
  ctx.settings.NotifyErrors = NotifyOptions{'Y', 'N', 'N', 'N', 'N'};
  ctx.segments[2].Zone = 2;
  ctx.segments[2].Net = 250;
  ctx.segments[2].Node = 100;
  WriteNetmailMessage(ctx, "Error Notification", 2, MessageKind::kErrors);

  ASSERT_TRUE(Exists("netmail/2.msg") && Exists("netmail/3.msg") && Exists("netmail/4.msg"));
  if (!Scan()) TALVEN_SKIP_MISSING("crashmail not installed");

  // Crash packet and crash flow file for 2:25/0 (net 0x19, node 0).
  std::vector<PackedMessage> crash = Packet("outbound/00190000.cut");
  ASSERT_EQ(crash.size(), 1u);
  EXPECT_EQ(crash[0].destNet, 25);
  EXPECT_EQ(crash[0].destNode, 0);
  EXPECT_EQ(crash[0].origNet, 250);
  EXPECT_EQ(crash[0].origNode, 0);
  EXPECT_EQ(crash[0].attributes & 0x0013, 0x0013);  // private, crash, file attached
  EXPECT_EQ(crash[0].subject, "NET250.Z59");
  EXPECT_EQ(crash[0].to, "Region Coordinator");
  EXPECT_EQ(crash[0].from, "TALVEN V1.10wb(DOS)");
  EXPECT_NE(crash[0].text.find("\001INTL 2:25/0 2:250/0\r"), std::string::npos);
  EXPECT_NE(crash[0].text.find("\rSegment update\r\r---\r"), std::string::npos);
  std::string flow = ReadFile("outbound/00190000.clo");
  EXPECT_TRUE(flow.find("NET250.Z59") != std::string::npos) << flow;

  // Hold packet for 1:123/45 in the zone-1 outbound.
  std::vector<PackedMessage> hold = Packet("outbound.001/007b002d.hut");
  ASSERT_EQ(hold.size(), 1u);
  EXPECT_EQ(hold[0].destNet, 123);
  EXPECT_EQ(hold[0].destNode, 45);
  EXPECT_EQ(hold[0].to, "Joe Sysop");
  EXPECT_EQ(hold[0].subject, "File Receipt");
  EXPECT_NE(hold[0].text.find("\001INTL 1:123/45 2:250/0\r"), std::string::npos);
  EXPECT_NE(hold[0].text.find("\rFile processed! \r\r---\r"), std::string::npos);

  // Normal packet for 2:250/100.
  std::vector<PackedMessage> normal = Packet("outbound/00fa0064.out");
  ASSERT_EQ(normal.size(), 1u);
  EXPECT_EQ(normal[0].destNet, 250);
  EXPECT_EQ(normal[0].destNode, 100);
  EXPECT_EQ(normal[0].to, "Coordinator");
  EXPECT_EQ(normal[0].text.find("INTL"), std::string::npos);
  EXPECT_NE(normal[0].text.find("\rLocal segment File Update\rNo Errors detected\r"), std::string::npos);

  // Kill-sent honoured: the stored messages are gone once packed.
  EXPECT_FALSE(Exists("netmail/2.msg") || Exists("netmail/3.msg") || Exists("netmail/4.msg"))
      << ReadFile("crashmail.log");
}

}  // namespace
}  // namespace talven
