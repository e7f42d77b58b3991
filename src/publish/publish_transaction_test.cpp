#include "publish/publish_transaction.h"

#include <gtest/gtest.h>

#include "test_platform.h"

namespace talven {
namespace {

class PublishTransactionTest : public testing::ContextTest {};

// Whatever was written over the protected names, a rollback puts back what
// was there (byte for byte, also a name nothing was written over) and
// removes what was not; no saved file is left behind either way.
TEST_F(PublishTransactionTest, RollbackPutsBackEveryNameAsItWas) {
  MakeDir("out");
  WriteFile("out/EDITION", "last run's edition");
  WriteFile("out/UNTOUCHED", "kept as it is");
  {
    PublishTransaction tx(ctx);
    ASSERT_TRUE(tx.Protect("out/EDITION"));
    ASSERT_TRUE(tx.Protect("out/UNTOUCHED"));
    ASSERT_TRUE(tx.Protect("out/NEW.DIFF"));
    ASSERT_TRUE(tx.Protect("out/EDITION"));  // a second time changes nothing
    WriteFile("out/EDITION.new", "this run's edition");
    ASSERT_TRUE(platform.RenameFile("out/EDITION.new", "out/EDITION"));
    WriteFile("out/NEW.DIFF", "a nodediff");
    tx.Rollback();
  }
  EXPECT_EQ(ReadFile("out/EDITION"), "last run's edition");
  EXPECT_EQ(ReadFile("out/UNTOUCHED"), "kept as it is");
  EXPECT_FALSE(Exists("out/NEW.DIFF"));
  EXPECT_TRUE(TemporariesIn("out").empty());
}

TEST_F(PublishTransactionTest, KeepAcceptsWhatIsThereAndAnUnendedOneRollsBack) {
  MakeDir("out");
  WriteFile("out/EDITION", "old");
  {
    PublishTransaction tx(ctx);
    ASSERT_TRUE(tx.Protect("out/EDITION"));
    EXPECT_FALSE(tx.SavedCopy("out/EDITION").empty());
    // Protected files are replaced by a rename, never written in place.
    WriteFile("out/EDITION.new", "new");
    ASSERT_TRUE(platform.RenameFile("out/EDITION.new", "out/EDITION"));
    tx.Keep();
  }
  EXPECT_EQ(ReadFile("out/EDITION"), "new");
  EXPECT_TRUE(TemporariesIn("out").empty());
  {
    PublishTransaction tx(ctx);
    ASSERT_TRUE(tx.Protect("out/EDITION"));
    platform.RemoveFile("out/EDITION");
  }  // neither kept nor rolled back: put back
  EXPECT_EQ(ReadFile("out/EDITION"), "new");
  // A name that is no regular file is not written through.
  MakeDir("out/DIR");
  PublishTransaction tx(ctx);
  EXPECT_FALSE(tx.Protect("out/DIR"));
}

}  // namespace
}  // namespace talven
