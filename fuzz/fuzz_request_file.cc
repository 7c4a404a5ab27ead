// The request file's reader over any bytes: a request it accepts has a
// non-blank argument without control bytes or surrounding blanks, taken
// from the first line of the input, and NUL-terminated for execve.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "fuzz/fuzz_check.h"
#include "watcher/request_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static caldex::Request request;
  const auto* bytes = reinterpret_cast<const char*>(data);
  const caldex::RequestVerdict verdict = caldex::ParseRequestText(bytes, size, &request);
  const std::string_view argument = request.argument_view();
  FUZZ_CHECK(request.argument[request.argument_length] == '\0');
  if (verdict != caldex::RequestVerdict::kRun) {
    FUZZ_CHECK(argument.empty());
    return 0;
  }
  FUZZ_CHECK(size <= caldex::kMaxRequestBytes);
  FUZZ_CHECK(!argument.empty());
  FUZZ_CHECK(argument.front() != ' ' && argument.front() != '\t');
  FUZZ_CHECK(argument.back() != ' ' && argument.back() != '\t');
  for (char c : argument) {
    const auto byte = static_cast<unsigned char>(c);
    FUZZ_CHECK(byte >= 0x20 || byte == '\t');
    FUZZ_CHECK(byte != 0x7f);
  }
  const std::string_view input(bytes, size);
  const size_t at = input.find(argument);
  FUZZ_CHECK(at != std::string_view::npos);
  for (size_t i = 0; i < at; ++i) FUZZ_CHECK(input[i] == ' ' || input[i] == '\t');
  return 0;
}
