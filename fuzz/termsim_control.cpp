// termsim's control socket: a request's bytes split into the words of a command
// and a reply's bytes into a status and text. Words re-encode to the request up
// to its last NUL, and a reply's text is what follows its first newline.
#include <cstdint>
#include <string>

#include "control.h"
#include "fuzz_check.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  const std::vector<std::string> words = termsim::decode_request(bytes);
  const size_t last = bytes.rfind('\0');
  const std::string whole = last == std::string::npos ? std::string() : bytes.substr(0, last + 1);
  fuzzing::check(termsim::encode_request(words) == whole, "the words are the request up to its last NUL");
  for (const std::string& w : words) fuzzing::check(w.find('\0') == std::string::npos, "a word holds no NUL");

  const std::optional<termsim::Reply> reply = termsim::decode_reply(bytes);
  const size_t newline = bytes.find('\n');
  fuzzing::check(reply.has_value() == (newline != std::string::npos), "a reply is whole at its newline");
  if (reply) fuzzing::check(reply->text == bytes.substr(newline + 1), "a reply's text follows its status");
  return 0;
}
