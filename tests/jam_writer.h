// A JAM base written by hand for the tests (JAM revision 1: the header
// file, the index and the text), with the messages other boards' senders
// post, or damaged ones.
#ifndef CALDEX_TESTS_JAM_WRITER_H_
#define CALDEX_TESTS_JAM_WRITER_H_

#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

namespace caldex::testing {

struct JamTestMessage {
  std::string from = "ibbslastcall";
  std::string to = "All";
  std::string subject = "ibbslastcall-data";
  std::string text;
  uint32_t attribute = 0;
};

class JamWriter {
 public:
  explicit JamWriter(uint32_t date_created = 0x5F000000, uint32_t base_number = 1)
      : base_number_(base_number) {
    header_.assign(1024, '\0');
    header_.replace(0, 4, std::string("JAM\0", 4));
    PutLong(&header_, 4, date_created);
    PutLong(&header_, 20, base_number);
  }

  static void PutLong(std::string* bytes, size_t at, uint32_t value) {
    for (int i = 0; i < 4; ++i) (*bytes)[at + i] = static_cast<char>((value >> (8 * i)) & 0xFF);
  }
  static std::string Long(uint32_t value) {
    std::string bytes(4, '\0');
    PutLong(&bytes, 0, value);
    return bytes;
  }
  static std::string Subfield(uint16_t id, const std::string& data) {
    std::string bytes;
    bytes += static_cast<char>(id & 0xFF);
    bytes += static_cast<char>(id >> 8);
    bytes += std::string(2, '\0');
    bytes += Long(static_cast<uint32_t>(data.size()));
    return bytes + data;
  }

  // Appends a message; returns its number.
  uint32_t Add(const JamTestMessage& message) {
    const std::string subfields =
        Subfield(2, message.from) + Subfield(3, message.to) + Subfield(6, message.subject);
    std::string record(76, '\0');
    record.replace(0, 4, std::string("JAM\0", 4));
    record[4] = 1;
    PutLong(&record, 8, static_cast<uint32_t>(subfields.size()));
    const uint32_t number = base_number_ + static_cast<uint32_t>(index_.size() / 8);
    PutLong(&record, 48, number);
    PutLong(&record, 52, message.attribute);
    PutLong(&record, 60, static_cast<uint32_t>(text_.size()));
    PutLong(&record, 64, static_cast<uint32_t>(message.text.size()));
    index_ += Long(0) + Long(static_cast<uint32_t>(header_.size()));
    header_ += record + subfields;
    text_ += message.text;
    return number;
  }
  // An index record with no message behind it.
  void AddGap() { index_ += Long(0xFFFFFFFF) + Long(0xFFFFFFFF); }

  std::string& header() { return header_; }
  std::string& index() { return index_; }
  std::string& text() { return text_; }

  // Writes BASE.JHR, BASE.JDX and BASE.JDT (appending when asked).
  void Save(const std::string& base, const std::string& extension_case = "upper") const {
    const bool upper = extension_case == "upper";
    Put(base + (upper ? ".JHR" : ".jhr"), header_);
    Put(base + (upper ? ".JDX" : ".jdx"), index_);
    Put(base + (upper ? ".JDT" : ".jdt"), text_);
  }

 private:
  static void Put(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
  }
  uint32_t base_number_;
  std::string header_;
  std::string index_;
  std::string text_;
};

// A Squish base written by hand: BASE.SQD (its 256-byte base header, then
// one frame per message) and BASE.SQI.
class SquishWriter {
 public:
  SquishWriter() { data_.assign(256, '\0'); }

  // Appends a message with the unique number `number`; returns its frame's offset.
  uint32_t Add(const JamTestMessage& message, uint32_t number) {
    const auto offset = static_cast<uint32_t>(data_.size());
    const std::string control = "\x01MSGID: 21:1/100 1\x01";
    std::string header(238, '\0');
    header.replace(4, message.from.size(), message.from);
    header.replace(40, message.to.size(), message.to);
    header.replace(76, message.subject.size(), message.subject);
    std::string frame(28, '\0');
    JamWriter::PutLong(&frame, 0, 0xAFAE4453);
    const auto length = static_cast<uint32_t>(header.size() + control.size() + message.text.size());
    JamWriter::PutLong(&frame, 12, length);
    JamWriter::PutLong(&frame, 16, length);
    JamWriter::PutLong(&frame, 20, static_cast<uint32_t>(control.size()));
    data_ += frame + header + control + message.text;
    index_ += JamWriter::Long(offset) + JamWriter::Long(number) + JamWriter::Long(0);
    return offset;
  }
  std::string& data() { return data_; }
  void Save(const std::string& base) const {
    std::ofstream(base + ".SQD", std::ios::binary | std::ios::trunc) << data_;
    std::ofstream(base + ".SQI", std::ios::binary | std::ios::trunc) << index_;
  }

 private:
  std::string data_;
  std::string index_;
};

}  // namespace caldex::testing

#endif  // CALDEX_TESTS_JAM_WRITER_H_
