// Reading a JAM base: the messages after a number, and one line's worth of
// reason for each message that cannot be read, the rest still read.
#include "ibbs/jam_base.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <string>

#include "tests/jam_writer.h"

namespace caldex {
namespace {

using testing::JamTestMessage;
using testing::JamWriter;

class JamBaseTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/caldex-jam-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = pattern;
    base_ = dir_ + "/FSX_DAT";
  }
  void TearDown() override { (void)system(("rm -rf " + dir_).c_str()); }

  struct Seen {
    std::vector<std::string> read;  // "number:from:text"
    std::vector<std::string> skipped;  // "number:reason"
  };
  Seen ReadAll(uint64_t from = 0) {
    static JamBase base;
    base = JamBase();
    FixedText<270> failed;
    EXPECT_EQ(base.Open(base_, &failed), JamBase::OpenResult::kOpened) << failed.view();
    base.Seek(from);
    Seen seen;
    JamMessageHeader message;
    uint32_t number = 0;
    JamRead problem = JamRead::kOk;
    for (;;) {
      const JamBase::Step step = base.Next(&message, &number, &problem);
      if (step == JamBase::Step::kEnd) break;
      if (step == JamBase::Step::kSkipped) {
        seen.skipped.push_back(std::to_string(number) + ":" +
                               std::string(JamReadReason(problem)));
        continue;
      }
      std::string_view text;
      const JamRead read = base.ReadText(message, &text);
      if (read != JamRead::kOk) {
        seen.skipped.push_back(std::to_string(number) + ":" + std::string(JamReadReason(read)));
        continue;
      }
      seen.read.push_back(std::to_string(number) + ":" + std::string(message.from) + ":" +
                          std::string(text));
    }
    return seen;
  }

  std::string dir_;
  std::string base_;
};

TEST_F(JamBaseTest, ReadsTheMessagesFromAPositionPastGapsAndDeletedOnes) {
  JamWriter jam(0x12345678, 5);
  jam.Add({.from = "ibbslastcall", .text = "one"});
  jam.AddGap();
  jam.Add({.from = "Someone", .text = "two"});
  jam.Add({.from = "ibbslastcall", .text = "gone", .attribute = kJamDeleted});
  jam.Add({.from = "IBBSLASTCALL", .text = "four"});
  jam.Save(base_, "lower");
  const auto all = ReadAll();
  EXPECT_EQ(all.read, (std::vector<std::string>{"5:ibbslastcall:one", "7:Someone:two",
                                                "9:IBBSLASTCALL:four"}));
  EXPECT_TRUE(all.skipped.empty());
  EXPECT_EQ(ReadAll(3).read, (std::vector<std::string>{"9:IBBSLASTCALL:four"}));
  EXPECT_TRUE(ReadAll(5).read.empty());
}

TEST_F(JamBaseTest, SaysWhichMessageIsDamagedAndReadsTheRest) {
  JamWriter jam;
  jam.Add({.text = "first"});
  const uint32_t corrupt = jam.Add({.text = "second"});
  const uint32_t too_large = jam.Add({.text = "third"});
  const uint32_t cut_text = jam.Add({.text = "fourth"});
  jam.Add({.text = "fifth"});
  const uint32_t past_end = jam.Add({.text = "sixth"});
  // The second header loses its signature; the third claims subfields over
  // what is held; the fourth's text runs past the text file's end.
  const auto offset_of = [&](uint32_t number) {
    const std::string& index = jam.index();
    const size_t at = (number - 1) * 8 + 4;
    return static_cast<uint32_t>(static_cast<uint8_t>(index[at])) |
           static_cast<uint32_t>(static_cast<uint8_t>(index[at + 1])) << 8 |
           static_cast<uint32_t>(static_cast<uint8_t>(index[at + 2])) << 16;
  };
  jam.header()[offset_of(corrupt)] = 'X';
  JamWriter::PutLong(&jam.header(), offset_of(too_large) + 8, 100000);
  JamWriter::PutLong(&jam.header(), offset_of(cut_text) + 64, 0x7FFFFFFF);
  // The last index record points past the header file.
  JamWriter::PutLong(&jam.index(), (past_end - 1) * 8 + 4, 0x00FFFFFF);
  jam.Save(base_);
  const auto seen = ReadAll();
  EXPECT_EQ(seen.read,
            (std::vector<std::string>{"1:ibbslastcall:first", "5:ibbslastcall:fifth"}));
  EXPECT_EQ(seen.skipped,
            (std::vector<std::string>{"2:corrupt", "3:over the size this program holds",
                                      "4:over the size this program holds", "6:cut short"}));
}

TEST_F(JamBaseTest, ACutHeaderOrIndexEndsTheReadingWhereItEnds) {
  JamWriter jam;
  jam.Add({.text = "first"});
  jam.Add({.text = "second"});
  jam.index().resize(jam.index().size() - 3);  // the last record cut
  jam.header().resize(jam.header().size() - 10);
  jam.Save(base_);
  const auto seen = ReadAll();
  EXPECT_EQ(seen.read, (std::vector<std::string>{"1:ibbslastcall:first"}));
  EXPECT_TRUE(seen.skipped.empty());

  JamWriter other;
  other.header()[0] = 'X';
  other.Save(base_);
  static JamBase base;
  base = JamBase();
  FixedText<270> failed;
  EXPECT_EQ(base.Open(base_, &failed), JamBase::OpenResult::kBadHeader);
  EXPECT_EQ(base.Open(dir_ + "/NONE", &failed), JamBase::OpenResult::kMissing);
}

TEST(JamMessageHeader, DecodesTheNamesAndRefusesSubfieldsPastTheirEnd) {
  std::string bytes(76, '\0');
  bytes.replace(0, 4, std::string("JAM\0", 4));
  bytes[4] = 1;
  const std::string subfields = JamWriter::Subfield(2, "ibbslastcall") +
                                JamWriter::Subfield(99, "other") +
                                JamWriter::Subfield(6, "ibbslastcall-data");
  JamWriter::PutLong(&bytes, 8, static_cast<uint32_t>(subfields.size()));
  bytes += subfields;
  JamMessageHeader header;
  ASSERT_EQ(DecodeJamMessageHeader(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(),
                                   &header),
            JamRead::kOk);
  EXPECT_EQ(header.from, "ibbslastcall");
  EXPECT_EQ(header.subject, "ibbslastcall-data");
  EXPECT_TRUE(header.to.empty());
  // A subfield whose length runs past the subfields' end.
  std::string bad = bytes;
  JamWriter::PutLong(&bad, 76 + 4, 1000);
  EXPECT_EQ(DecodeJamMessageHeader(reinterpret_cast<const uint8_t*>(bad.data()), bad.size(),
                                   &header),
            JamRead::kCorrupt);
  EXPECT_EQ(DecodeJamMessageHeader(reinterpret_cast<const uint8_t*>(bytes.data()), 80, &header),
            JamRead::kTruncated);
  bad = bytes;
  bad[4] = 2;  // another revision
  EXPECT_EQ(DecodeJamMessageHeader(reinterpret_cast<const uint8_t*>(bad.data()), bad.size(),
                                   &header),
            JamRead::kCorrupt);
}

}  // namespace
}  // namespace caldex
