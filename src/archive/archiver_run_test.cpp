/*
 * Checks how an archiver template becomes an argument vector, how archives are named, and what
 * packing and unpacking do when the archiver succeeds, fails, cannot start or is stopped at a
 * limit. The first tests call the pure functions; the rest share a fixture that fills an archiver
 * slot, runs CreateArchive or ExtractArchive on files in a scratch directory, then looks at the
 * return value, the files left and the log. Since arguments and exit status show up in the log
 * alone, many checks search its text.
 */
#include "archive/archiver_run.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>

#include "base/text.h"
#include "core/log.h"
#include "test_platform.h"

namespace talven {
namespace {

using testing::ContextTest;

// Stops at the first empty slot, the same rule by which the run code counts its arguments, so the
// result is the list an archiver would be started with, preceded by the program to start.
std::vector<std::string> Filled(const ArchiverInvocation& inv) {
  std::vector<std::string> out;
  for (const std::string& a : inv.arguments) {
    if (a.empty()) break;
    out.push_back(a);
  }
  return out;
}

// A placeholder counts only at the start of a word and the whole word gives way to the path:
// %archive becomes the archive, while x%a and -%f stay as written. A blank template yields an
// empty list, not a refusal.
TEST(ArchiverCommand, SplitsWordsAndPlaceholders) {
  struct Case {
    const char* command;
    std::vector<std::string> expected;
  };
  const std::string f = "/out/NET200.123", a = "/out/NET200.Z23";
  const Case cases[] = {
      {"PACKER -m %a %f", {"PACKER", "PACKER", "-m", a, f}},
      {"  PACKER   %A    %F  ", {"PACKER", "PACKER", a, f}},
      {"PACKER %archive %file x%a -%f", {"PACKER", "PACKER", a, f, "x%a", "-%f"}},
      {"", {}},
      {"   ", {}},
  };
  for (const Case& c : cases) {
    ArchiverInvocation inv;
    inv.commandLine = c.command;
    SplitArchiverCommand(inv, f, a);
    EXPECT_EQ(Filled(inv), c.expected) << c.command;
    EXPECT_FALSE(inv.tooManyWords) << c.command;
  }

  // Sixteen words fit, the sixteenth being the last argument; seventeen do not.
  std::string sixteen = "P";
  // Sixteen words fill 17 slots because the program name is stored twice; slot 17, the last of 18,
  // stays empty and ends the list.
  for (int i = 2; i <= 16; ++i) sixteen += Format(" w%d", i);
  ArchiverInvocation inv;
  inv.commandLine = sixteen;
  SplitArchiverCommand(inv, f, a);
  ASSERT_EQ(Filled(inv).size(), 17u);
  EXPECT_EQ(Filled(inv).back(), "w16");
  EXPECT_FALSE(inv.tooManyWords);
  // About 57 characters, far below the 253 a template holds, so it is the word count and not the
  // length that gets this one refused.
  inv.commandLine = sixteen + " w17";
  SplitArchiverCommand(inv, f, a);
  EXPECT_TRUE(inv.tooManyWords);
}

// Only a capital D marks a difference file: D23 with A gives AD3, losing the digit 2, while d23
// gives A23. The dot in ./fido.net/ must not be taken for the start of the extension.
TEST(ArchiverCommand, ArchiveNames) {
  struct Case {
    const char* path;
    char letter;
    const char* expected;
  };
  const Case cases[] = {
      {"/out/NET200.123", 'Z', "/out/NET200.Z23"}, {"/out/NET200.D23", 'A', "/out/NET200.AD3"},
      {"/out/NET200.d23", 'A', "/out/NET200.A23"}, {"./fido.net/NET200.123", 'Z', "./fido.net/NET200.Z23"},
      {"NETDIFF.D59", 'z', "NETDIFF.zD9"},
  };
  for (const Case& c : cases) EXPECT_EQ(ArchiveNameFor(c.path, c.letter), c.expected) << c.path;
}

class ArchiverRunTest : public ContextTest {
 protected:
  void SetUp() override {
    ContextTest::SetUp();
    // The arguments and the exit status are logged at level 5; with a lower level the searches for
    // them would find nothing.
    ctx.settings.LogLevel = 5;
    ASSERT_EQ(OpenLog(ctx), 0);
    MakeDir("out");
    MakeDir("mail");
    segment = "Net 250 segment\r\nHost,250,Net250\r\n";
    WriteFile("out/NET250.359", segment);
  }
  void TearDown() override {
    CloseLog(ctx);
    ContextTest::TearDown();
  }
  // Closes the log so that lines still buffered are in the text read, then opens it again because
  // the test may go on to run another archiver.
  std::string Log() {
    CloseLog(ctx);
    std::string text = LogText();
    OpenLog(ctx);
    return text;
  }
  // Also makes the slot the outbound archiver, which CreateArchive takes by index. Extraction
  // ignores that index and searches the slots for the letter, so slots filled by an earlier call
  // can still serve it.
  void Configure(int slot, char letter, const char* add, const char* extract, std::int16_t toMask = 0) {
    ArchiverSlot& s = ctx.archivers[static_cast<std::size_t>(slot)];
    s.ExtensionLetter = letter;
    s.AddCommand = add;
    s.ExtractCommand = extract;
    s.ExtractToMask = toMask;
    ctx.settings.Compress = static_cast<std::int16_t>(slot);
  }
  // Asks the shell through a platform of its own, leaving the fixture's console untouched. The
  // name goes into the command unquoted, so it must be a plain word.
  static bool Installed(const std::string& program) {
    testing::TestPlatform probe;
    return probe.Run({"sh", "-c", "command -v " + program + " >/dev/null"}).exitStatus == 0;
  }

  // The content of out/NET250.359, kept to show that packing leaves the file alone and unpacking
  // gives it back unchanged.
  std::string segment;
};

// Pack with the outbound archiver, then unpack a received copy with the
// archiver of its extension letter, both through real programs.
TEST_F(ArchiverRunTest, RealArchiversRoundTrip) {
  struct Case {
    const char* program;
    int slot;
    char letter;
    const char* add;
    const char* extract;
    const char* archive;
  };
  const Case cases[] = {
      {"zip", 1, 'Z', "zip -j -q %a %f", "unzip -o -j -q %a -d %f", "NET250.Z59"},
      {"arj", 2, 'A', "arj a -e -y %a %f", "arj e -y %a %f", "NET250.A59"},
  };
  if (!Installed("zip") && !Installed("arj") && !Installed("arc"))
    TALVEN_SKIP_MISSING("zip, arj and arc not installed");
  for (const Case& c : cases) {
    if (!Installed(c.program)) {
      testing::MissingPart(std::string(c.program) + " not installed");
      continue;
    }
    Configure(c.slot, c.letter, c.add, c.extract);
    std::string path = scratch + "/out/NET250.359";
    ASSERT_EQ(CreateArchive(ctx, path), 0) << c.program;
    // CreateArchive has changed `path` from the segment to its archive, so the log checks below
    // spell out the segment's name again.
    EXPECT_EQ(path, scratch + "/out/" + c.archive);
    std::string log = Log();
    EXPECT_NE(log.find("Creating Archive " + path), std::string::npos);
    EXPECT_NE(log.find("Containing " + scratch + "/out/NET250.359"), std::string::npos);
    EXPECT_NE(log.find(Format("spawned compressor %s", c.program)), std::string::npos);
    EXPECT_NE(log.find("archiver return value 0"), std::string::npos);

    // Unpacking happens in a directory without the original, so the segment found there can only
    // have come out of the archive.
    WriteFile("mail/" + std::string(c.archive), ReadFile("out/" + std::string(c.archive)));
    EXPECT_EQ(ExtractArchive(ctx, scratch + "/mail/" + c.archive), 0);
    EXPECT_EQ(ReadFile("mail/NET250.359"), segment) << c.program;
    EXPECT_NE(Log().find("Extracting Archive " + scratch + "/mail/" + c.archive), std::string::npos);
    // Removed so that the next archiver in the table cannot pass with the file this one unpacked.
    std::remove((scratch + "/mail/NET250.359").c_str());
  }
  if (Installed("arc")) {  // packs; it cannot unpack into another directory
    Configure(0, 'C', "arc a %a %f", "arc x %a");
    std::string path = "out/NET250.359";
    EXPECT_EQ(CreateArchive(ctx, path), 0);
    EXPECT_EQ(path, "out/NET250.C59");
  } else {
    testing::MissingPart("arc not installed");
  }
}

TEST_F(ArchiverRunTest, ExitStatusIsLoggedNotJudged) {
  if (!Installed("arj")) TALVEN_SKIP_MISSING("arj not installed");
  // One file missing: arj warns with status 1 and still makes the archive.
  Configure(2, 'A', "arj a -e -y %a %f no-such-file", "arj e -y %a %f");
  std::string path = "out/NET250.359";
  // Success is judged by the archive being there afterwards; the exit status of 1 only reaches the
  // log.
  EXPECT_EQ(CreateArchive(ctx, path), 0);
  EXPECT_NE(Log().find("archiver return value 1"), std::string::npos);
}

// An unknown program fails in the platform, whereas an empty template and one of too many words
// are turned down before anything is started. All three must log -1 as the return value and still
// remove the stale archive.
TEST_F(ArchiverRunTest, FailuresToStart) {
  struct Case {
    const char* add;
    const char* text;
  };
  std::string seventeen = "zip";
  for (int i = 2; i <= 17; ++i) seventeen += " -q";
  const Case cases[] = {
      {"no-such-archiver-here a %a %f", "Archiver not found - Check PATH.\n"},
      {"", "Archiver not found - Check PATH.\n"},
      {seventeen.c_str(), "Archiver command line too long. - Check COMPRESS.CTL!\n"},
  };
  for (const Case& c : cases) {
    platform.console.clear();
    WriteFile("out/NET250.Z59", "stale archive");
    Configure(1, 'Z', c.add, "");
    std::string path = "out/NET250.359";
    EXPECT_EQ(CreateArchive(ctx, path), 1) << c.add;
    EXPECT_EQ(path, "out/NET250.Z59");
    EXPECT_FALSE(Exists("out/NET250.Z59")) << "a stale archive never passes for a new one";
    EXPECT_EQ(ReadFile("out/NET250.359"), segment);
    // The reason and an empty line are logged at level 0. Comparing the whole console also shows
    // that the lines of level 1 and above stay off it.
    EXPECT_EQ(platform.console, std::string(c.text) + "\n") << c.add;
    std::string log = Log();
    EXPECT_NE(log.find("archiver return value -1"), std::string::npos);
    std::string logged = std::string(c.text);
    logged.insert(logged.size() - 1, "\r");  // the text's own line end, then the log's
    EXPECT_NE(log.find(logged + "\r\n"), std::string::npos) << c.add;
  }
}

// Here the program does start and exits with 1, which is no failure to start. The result is 1
// because the old archive was removed beforehand and `false` made no new one.
TEST_F(ArchiverRunTest, ArchiverThatFailsLeavesNoArchive) {
  WriteFile("out/NET250.Z59", "stale archive");
  Configure(1, 'Z', "false %a %f", "");
  std::string path = "out/NET250.359";
  EXPECT_EQ(CreateArchive(ctx, path), 1);
  EXPECT_FALSE(Exists("out/NET250.Z59"));
  EXPECT_NE(Log().find("archiver return value 1"), std::string::npos);
}

TEST_F(ArchiverRunTest, NoExtensionLetterNeverTouchesTheFile) {
  Configure(1, '\0', "zip -j -q %a %f", "");
  std::string path = "out/NET250.359";
  EXPECT_EQ(CreateArchive(ctx, path), 1);
  // The refusal comes before `path` is set to an archive name, unlike a failed start, after which
  // it names the missing archive.
  EXPECT_EQ(path, "out/NET250.359");
  EXPECT_EQ(ReadFile("out/NET250.359"), segment);
  // With the letter 3, NET250.359 maps to itself, and removing the stale archive would delete the
  // segment.
  Configure(1, '3', "zip -j -q %a %f", "");  // the archive would take the file's own name
  EXPECT_EQ(CreateArchive(ctx, path), 1);
  EXPECT_EQ(ReadFile("out/NET250.359"), segment);
}

// `true` takes any arguments and exits with 0, so no archive need exist; the PRMS line shows what
// it was given, with a blank after each argument.
TEST_F(ArchiverRunTest, ExtractionArguments) {
  struct Case {
    std::int16_t toMask;
    const char* prms;
  };
  for (const Case& c :
       {Case{1, "PRMS : -o /mail/NET200.Z23 /mail/*.* "}, Case{0, "PRMS : -o /mail/NET200.Z23 /mail/ "}}) {
    Configure(1, 'Z', "", "true -o %a %f", c.toMask);
    EXPECT_EQ(ExtractArchive(ctx, "/mail/NET200.Z23"), 0);
    EXPECT_NE(Log().find(c.prms), std::string::npos) << c.prms;
  }
  // The letter in either case, unpacked into a directory of the caller's.
  Configure(1, 'Z', "", "true -o %a %f", 0);
  EXPECT_EQ(ExtractArchive(ctx, "/mail/net200.z23", "/mail/.private/"), 0);
  EXPECT_NE(Log().find("PRMS : -o /mail/net200.z23 /mail/.private/ "), std::string::npos);
  // A letter no archiver has: nothing is started, nothing unpacked.
  EXPECT_EQ(ExtractArchive(ctx, "/mail/NET200.Q23"), 1);
  EXPECT_NE(Log().find("No archiver for /mail/NET200.Q23 - Check COMPRESS.CTL"), std::string::npos);
}

// An archiver is stopped, with what it started, once it has worked
// UNPACKTIME seconds or its output has grown past SIZELIMIT; either way the
// archive counts as not unpacked, and a half-made archive is removed.
TEST_F(ArchiverRunTest, ArchiversAreStoppedAtTheirLimits) {
  MakeDir("mail");
  // The target ends in a separator, so "$2big" is mail/big, inside the watched directory. Its
  // 3000000 bytes exceed the 1048576 of SIZELIMIT 1, and the sleep outlasts the 30 seconds of
  // UNPACKTIME, so the script cannot end by itself first.
  WriteFile("grow.sh", "#!/bin/sh\nhead -c 3000000 /dev/zero > \"$2big\"\nsleep 60\n");
  // Leaves a partial archive and a background child whose process number is kept, so that the test
  // can check both are gone after the stop.
  WriteFile("slow.sh", "#!/bin/sh\necho half > \"$1\"\nsleep 61 & echo $! > child.pid\nsleep 61\n");
  for (const char* script : {"grow.sh", "slow.sh"}) ASSERT_EQ(::chmod(script, 0755), 0);
  WriteFile("mail/NET200.Z23", "archive");
  ctx.settings.SizeLimit = 1;
  ctx.settings.UnpackTime = 30;
  Configure(1, 'Z', "./slow.sh %a %f", "./grow.sh %a %f");
  EXPECT_EQ(ExtractArchive(ctx, "mail/NET200.Z23"), 1);
  EXPECT_NE(Log().find("Archiver ./grow.sh stopped: mail/ grew past SIZELIMIT 1 MB"), std::string::npos);

  ctx.settings.UnpackTime = 1;
  std::string path = "mail/NET200.123";
  // Its archive name is again mail/NET200.Z23, the file received above: that one is removed as
  // stale, then the script's half-made one after the stop.
  WriteFile(path, "edition");
  EXPECT_EQ(CreateArchive(ctx, path), 1);
  EXPECT_EQ(path, "mail/NET200.Z23");
  EXPECT_FALSE(Exists("mail/NET200.Z23"));
  EXPECT_NE(Log().find("Archiver ./slow.sh stopped after 1 seconds - UNPACKTIME"), std::string::npos);
  // Nothing it started is left running: the child it put in the background
  // is gone (or a zombie waiting to be reaped). Only this test's own child
  // is looked at, so the same test running elsewhere cannot disturb it.
  EXPECT_EQ(
      platform.Run({"sh", "-c", "s=$(ps -o stat= -p \"$(cat child.pid)\"); [ -z \"$s\" ] || [ \"${s#Z}\" != \"$s\" ]"})
          .exitStatus,
      0);
}

// An archive that keeps its paths, unpacked by the real unzip: a large
// file far below the top is counted and stops the archiver at SIZELIMIT,
// and a file deeper than any segment needs still leaves a directory that
// can be removed.
TEST_F(ArchiverRunTest, DeepTreesAreWatchedAndRemovedAtAnyDepth) {
  TALVEN_REQUIRE_TOOLS("zip", "unzip");
  // Zips from inside stage, so member paths start with d/ and keep each level. The ASSERT leaves
  // only the lambda, not the test.
  auto deepZip = [this](const std::string& archive, int depth, const char* size) {
    std::string dirs = "stage";
    for (int i = 0; i < depth; ++i) dirs += "/d";
    std::string make = "rm -rf stage && mkdir -p " + dirs + " && head -c " + size + " /dev/zero > " + dirs +
                       "/HUB100.359 && cd stage && zip -q -r ../" + archive + " d";
    ASSERT_EQ(platform.Run({"sh", "-c", make}).exitStatus, 0);
  };
  // Zeros pack very small, so it is the unpacked size, 17 levels down, that must trip the limit.
  deepZip("mail/HUB100.Z59", 17, "100M");
  deepZip("mail/HUB200.Z59", 70, "10");
  ctx.settings.SizeLimit = 1;
  ctx.settings.UnpackTime = 60;
  Configure(1, 'Z', "zip -q %a %f", "unzip -o -qq %a -d %f");

  std::string big = platform.MakeUniqueDirectory("mail/.unpack-");
  ASSERT_FALSE(big.empty());
  EXPECT_EQ(ExtractArchive(ctx, "mail/HUB100.Z59", big), 1);
  EXPECT_NE(Log().find("Archiver unzip stopped: " + big + " grew past SIZELIMIT 1 MB"), std::string::npos) << Log();
  EXPECT_TRUE(platform.RemoveTree(big));

  std::string deep = platform.MakeUniqueDirectory("mail/.unpack-");
  ASSERT_FALSE(deep.empty());
  EXPECT_EQ(ExtractArchive(ctx, "mail/HUB200.Z59", deep), 0);
  // Appending "d/" directly relies on the unique directory's name ending in a separator, as
  // unpacking targets do.
  std::string bottom = deep;
  for (int i = 0; i < 70; ++i) bottom += "d/";
  ASSERT_EQ(ReadFile(bottom + "HUB100.359"), std::string(10, '\0'));
  EXPECT_TRUE(platform.RemoveTree(deep));
  EXPECT_EQ(platform.KindOf(deep), EntryKind::kMissing);
}

}  // namespace
}  // namespace talven
