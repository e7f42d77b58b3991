/*
 * Writes control texts to COMPRESS.CTL, parses them with ReadArchiverConfig and compares the slots
 * of ctx.archivers with what the statements should have left there. Statements build on each other
 * within a read, so the order of lines in a text is part of what is tested. Refusals show up in
 * three ways: an unchanged or cleared field, a console text at END, or a log line for a template
 * that is too long.
 */
#include "archive/archiver_config.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "core/log.h"
#include "test_platform.h"

namespace talven {
namespace {

class ArchiverConfigTest : public testing::ContextTest {
 protected:
  // Parsing does not reset the slots first, so a second read in one test adds to what the first
  // one left.
  int Read(const std::string& text) {
    WriteFile("COMPRESS.CTL", text);
    return ReadArchiverConfig(ctx);
  }
};

TEST_F(ArchiverConfigTest, ACompleteDefinitionFillsItsSlot) {
  ASSERT_EQ(Read("; archivers\n"
                 "ARCHIVER ZIP\n"
                 "  EXTENSION Z??\n"
                 "ADD zip -j -q %a %f\n"
                 "EXTRACT unzip -o -qq %a -d %f ; into the directory\n"
                 "IDENT 0,PK\x03\x04 rest\n"
                 "FILENAME\n"
                 "END\n"),
            0);
  const ArchiverSlot& zip = ctx.archivers[1];
  EXPECT_EQ(zip.AddCommand.view(), "zip -j -q %a %f");
  EXPECT_EQ(zip.ExtractCommand.view(), "unzip -o -qq %a -d %f");
  EXPECT_EQ(zip.ExtensionLetter, 'Z');
  EXPECT_EQ(zip.IdentOffset, 0);
  // The signature is a single token: it ends before the control byte 0x03, and "rest" is dropped
  // with it.
  EXPECT_EQ(zip.IdentSignature.view(), "PK");
  // ARCHIVER ZIP set this to 0, so the 1 can come only from the later FILENAME.
  EXPECT_EQ(zip.ExtractToMask, 1);
  EXPECT_EQ(platform.console, "");
  EXPECT_TRUE(ctx.archivers[0].AddCommand.empty());
}

TEST_F(ArchiverConfigTest, SlotsNamesAndKeywordsAreMatchedByPrefix) {
  ASSERT_EQ(Read("ADD arc a %a %f\n"  // before any ARCHIVER: slot 0
                 "archiver zippy\n"
                 "Extension z??\n"
                 "add zip %a %f\n"
                 "ARCHIVER LHA\n"  // unknown: slot 1 is still filled
                 "EXTRACT unzip %a\n"
                 "ARCHIVER other2\n"
                 "EXTENSION 7??\n"
                 "EXTENSION Q\n"    // ignored
                 "EXTENSION ???\n"  // a wildcard names no archive
                 "unknown words\n"
                 "\n"
                 "IDENT nocomma\n"),
            0);
  EXPECT_EQ(ctx.archivers[0].AddCommand.view(), "arc a %a %f");
  // The letter is stored in the case it was written in; matching without regard to case is left to
  // ExtractorFor.
  EXPECT_EQ(ctx.archivers[1].ExtensionLetter, 'z');
  EXPECT_EQ(ctx.archivers[1].AddCommand.view(), "zip %a %f");
  EXPECT_EQ(ctx.archivers[1].ExtractCommand.view(), "unzip %a");
  EXPECT_EQ(ctx.archivers[5].ExtensionLetter, '7');
  EXPECT_TRUE(ctx.archivers[5].IdentSignature.empty());
  for (int k = 6; k < kArchiverSlots; ++k) EXPECT_EQ(ctx.archivers[k].ExtensionLetter, '\0');
}

// Templates are held whole up to the 253 characters of a line; a longer
// one is refused with a level-0 line (cut, it would run another command),
// and the rest of its line is no statement.
TEST_F(ArchiverConfigTest, TemplatesKeepTheirLastCharacterAndFitTheirField) {
  ASSERT_EQ(OpenLog(ctx), 0);
  // 16 + 223 + 6 characters make 245, and the 8 of "EXTRACT " bring the line to 253. The next read
  // then returns just the line end, which does not count as a continuation.
  std::string longTemplate = "unzip -o -qq %a " + std::string(223, 'x') + " -d %f";  // 253 with "EXTRACT "
  std::string tooLong = "unzip -o %a " + std::string(240, 'y') + " -d %f";
  ASSERT_EQ(Read("ADD pack %a %f;comment without a blank\n"
                 "EXTRACT " +
                 longTemplate +
                 "\n"
                 "IDENT 2," +
                 std::string(60, 's') +
                 "\n"
                 "ARCHIVER ZIP\n"
                 "EXTRACT unzip %a -d %f ;" +
                 std::string(300, 'c') +
                 "\n"
                 "ADD zip %a %f\n"
                 "ADD " +
                 tooLong +
                 " ADD evil %a\n"
                 "ARCHIVER ARJ\n"
                 "ADD arj a %a %f"),  // last line without a line end
            0);
  EXPECT_EQ(ctx.archivers[0].AddCommand.view(), "pack %a %f");
  EXPECT_EQ(ctx.archivers[0].ExtractCommand.view(), longTemplate);
  EXPECT_EQ(ctx.archivers[1].ExtractCommand.view(), "unzip %a -d %f");  // a long comment is no long template
  // The refused template clears the slot, so the shorter "zip %a %f" accepted one line earlier is
  // gone too.
  EXPECT_TRUE(ctx.archivers[1].AddCommand.empty());
  CloseLog(ctx);
  EXPECT_NE(LogText().find("COMPRESS.CTL line 7: ADD template longer than 253 characters refused"), std::string::npos)
      << LogText();
  EXPECT_EQ(ctx.archivers[0].IdentSignature.size(), 49u);
  EXPECT_EQ(ctx.archivers[0].IdentOffset, 2);
  // A last line without a line end is still carried out, being shorter than a full piece.
  EXPECT_EQ(ctx.archivers[2].AddCommand.view(), "arj a %a %f");
}

TEST_F(ArchiverConfigTest, AnIncompleteDefinitionIsReportedAtEnd) {
  ASSERT_EQ(Read("ARCHIVER ZIP\nEXTENSION Z??\nADD zip %a %f\nEXTRACT unzip %a\nEND\n"), 0);
  // IDENT is the one missing part. END reports it but undoes nothing, and the read still returns
  // 0.
  EXPECT_EQ(platform.console, "Compressor Config Error\n");
  EXPECT_EQ(ctx.archivers[1].AddCommand.view(), "zip %a %f");
}

TEST_F(ArchiverConfigTest, BadFilesGiveOneOrAreReadSafely) {
  EXPECT_EQ(ReadArchiverConfig(ctx), 1);  // missing
  MakeDir("COMPRESS.CTL");
  EXPECT_EQ(ReadArchiverConfig(ctx), 1);  // a directory
  std::filesystem::remove("COMPRESS.CTL");

  // Binary junk, NUL bytes and an end-of-text mark in the middle.
  using namespace std::string_literals;
  // The s suffix keeps the text beyond its first NUL. The literals are split after \x00 and \x1a
  // because the A and D of "ADD" are hex digits and would be taken into the escape.
  std::string junk =
      "\x01\xff\x00"
      "ADD x\nADD a\0b\nEXTENSION J??\n\x1a"
      "ADD after\n"s;
  EXPECT_EQ(Read(junk), 0);
  // "ADD a\0b" is cut at the NUL. "ADD after" has the byte 0x1a in front of it, so it does not
  // replace the "a".
  EXPECT_EQ(ctx.archivers[0].AddCommand.view(), "a");
  EXPECT_EQ(ctx.archivers[0].ExtensionLetter, 'J');

  // Root can open a file whatever its permission bits, so this check would fail there.
  if (geteuid() != 0) {
    WriteFile("COMPRESS.CTL", "ADD x\n");
    std::filesystem::permissions("COMPRESS.CTL", std::filesystem::perms::none);
    EXPECT_EQ(ReadArchiverConfig(ctx), 1);
  }
}

}  // namespace
}  // namespace talven
