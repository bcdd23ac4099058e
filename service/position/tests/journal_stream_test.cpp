// JOURNAL_STREAM against the descriptor's own device and inode, with real files.
#include "service/position/journal_stream.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "testsupport/tempdir/temp_dir.h"

namespace position::cmdposition {
namespace {

class JournalStream : public ::testing::Test {
 protected:
  void SetUp() override {
    // Two distinct files give different inodes. Only stream_'s device and inode form the matching
    // text.
    stream_ = open((dir_ / "stream").c_str(), O_CREAT | O_WRONLY, 0600);
    other_ = open((dir_ / "other").c_str(), O_CREAT | O_WRONLY, 0600);
    ASSERT_GE(stream_, 0);
    ASSERT_GE(other_, 0);
    struct stat st {};
    ASSERT_EQ(fstat(stream_, &st), 0);
    // Decimal device and inode joined by ':' is the form every matching text below uses.
    device_ = std::to_string(st.st_dev);
    inode_ = std::to_string(st.st_ino);
  }
  void TearDown() override {
    close(stream_);
    close(other_);
  }

  tempdir::TempDir dir_;
  int stream_ = -1;
  int other_ = -1;
  std::string device_;
  std::string inode_;
};

TEST_F(JournalStream, OnlyTheNamedStreamIsTheJournal) {
  EXPECT_TRUE(IsJournalStream(device_ + ":" + inode_, stream_));
  // Inherited by a child whose standard error goes elsewhere.
  EXPECT_FALSE(IsJournalStream(device_ + ":" + inode_, other_));
  // With no text at all, even the matching descriptor is not the journal.
  EXPECT_FALSE(IsJournalStream(std::nullopt, stream_));
}

TEST_F(JournalStream, TextsOfAnotherFormAreNotTheJournal) {
  // Each text breaks the "device:inode" form by a missing part, an extra character, a leading
  // space, a minus sign or a third field. Every one must be rejected.
  const std::vector<std::string> texts = {"",
                                          ":",
                                          device_,
                                          device_ + ":",
                                          ":" + inode_,
                                          device_ + ":" + inode_ + "x",
                                          " " + device_ + ":" + inode_,
                                          device_ + ":-" + inode_,
                                          device_ + ":" + inode_ + ":1"};
  for (const std::string& text : texts) EXPECT_FALSE(IsJournalStream(text, stream_)) << text;
}

TEST_F(JournalStream, AClosedDescriptorIsNotTheJournal) {
  // dup then close gives a descriptor number that is closed now. Its device and inode can no
  // longer be read, so the pair must not match.
  const int fd = dup(stream_);
  ASSERT_GE(fd, 0);
  close(fd);
  EXPECT_FALSE(IsJournalStream(device_ + ":" + inode_, fd));
}

}  // namespace
}  // namespace position::cmdposition
