// The endpoint's one request parser: a line of tab-separated fields to a Request.
#include <cerrno>
#include <cstdlib>
#include <sstream>

#include "user/automation_target.h"

namespace user::automation {

namespace {

// Splits on tabs with std::getline, so empty fields between two tabs are kept but a trailing tab
// adds no empty last field, and an empty line gives an empty vector. For example, "tap\t5\t7"
// gives {"tap","5","7"}, and "a\t\tb" gives {"a","","b"}.
std::vector<std::string> split(const std::string& line) {
  std::vector<std::string> out;
  std::string field;
  std::istringstream in(line);
  while (std::getline(in, field, '\t')) out.push_back(field);
  return out;
}

struct VerbName {
  const char* name;
  Verb verb;
};
// Looked up linearly by parse_request with an exact, case-sensitive match on the first field, so a
// verb absent from this table is never parsed even if Verb and the target handle it.
constexpr VerbName kVerbs[] = {
    {"info", Verb::info},       {"windows", Verb::windows}, {"controls", Verb::controls},
    {"text", Verb::text},       {"check", Verb::check},     {"lines", Verb::lines},
    {"shown", Verb::shown},     {"enabled", Verb::enabled}, {"click", Verb::click},
    {"tap", Verb::tap},         {"drag", Verb::drag},       {"key", Verb::key},
    {"post", Verb::post},       {"screenshot", Verb::screenshot}, {"route", Verb::route},
    {"hide", Verb::hide},       {"show", Verb::show},
};

// Expects the verb followed by exactly count x,y pairs: one pair for tap gives 3 fields, two pairs
// for drag give 5. Pairs are appended to out.points in order and narrowed to long.
bool parse_points(const std::vector<std::string>& args, size_t count, Request& out, Reply& error) {
  if (args.size() != 1 + 2 * count) return error = Reply::fail("wrong number of coordinates"), false;
  for (size_t i = 0; i < count; ++i) {
    long long x = 0, y = 0;
    if (!parse_number(args[1 + 2 * i], x) || !parse_number(args[2 + 2 * i], y))
      return error = Reply::fail("bad coordinate"), false;
    out.points.push_back(Point{static_cast<long>(x), static_cast<long>(y)});
  }
  return true;
}

// args[0] is always present here because parse_request rejects an empty split. The per-verb cases
// fill only the Request fields that verb uses.
bool parse_arguments(const std::vector<std::string>& args, Request& out, Reply& error) {
  switch (out.verb) {
    case Verb::info:
    case Verb::windows:
    case Verb::controls:
    case Verb::screenshot:
    case Verb::hide:
    case Verb::show:
      return true;
    case Verb::text:
    case Verb::check:
    case Verb::lines:
    case Verb::shown:
    case Verb::enabled:
    case Verb::click:
      // The ID is kept as text. Whether it is a number is checked later, by the target.
      if (args.size() != 2 || args[1].empty()) return error = Reply::fail("usage: " + args[0] + " ID"), false;
      out.control = args[1];
      return true;
    case Verb::tap:
      return parse_points(args, 1, out, error);
    case Verb::drag:
      return parse_points(args, 2, out, error);
    case Verb::key:
      if (args.size() != 2 || (args[1] != "enter" && args[1] != "esc"))
        return error = Reply::fail("usage: key enter|esc"), false;
      out.key = args[1];
      return true;
    case Verb::post:
      if (args.size() != 4) return error = Reply::fail("usage: post MESSAGE WPARAM LPARAM"), false;
      // parse_number writes out.message even when it fails, so "12abc" leaves 12 there. The
      // non-empty message_name then takes precedence when the post is served.
      if (!parse_number(args[1], out.message)) {
        // An empty field also fails parse_number, so it lands here with an empty name in the
        // reply.
        if (args[1].empty()) return error = Reply::fail("cannot register message " + args[1]), false;
        out.message_name = args[1];
      }
      if (!parse_number(args[2], out.wparam) || !parse_number(args[3], out.lparam))
        return error = Reply::fail("bad parameter"), false;
      return true;
    case Verb::route:
      if (args.size() != 6 || !parse_number(args[2], out.window) || !parse_number(args[3], out.message) ||
          !parse_number(args[4], out.wparam) || !parse_number(args[5], out.lparam))
        return error = Reply::fail("usage: route post|send WINDOW MESSAGE WPARAM LPARAM"), false;
      // The numeric fields are checked before the mode word, so a request with both bad numbers
      // and a bad mode gets the usage reply.
      if (args[1] != "post" && args[1] != "send")
        return error = Reply::fail("unknown route " + args[1] + ": post or send"), false;
      out.send = args[1] == "send";
      return true;
  }
  return error = Reply::fail("unknown request " + args[0]), false;
}

}  // namespace

// Uses base 0, so "0x10" reads as 16, "010" as 8 and "10" as 10. The whole string must be
// consumed, and out-of-range values set errno and fail. out is written even when the result is
// false.
bool parse_number(const std::string& s, long long& out) {
  if (s.empty()) return false;
  char* end = nullptr;
  errno = 0;
  out = std::strtoll(s.c_str(), &end, 0);
  return errno == 0 && end && *end == 0;
}

// Resets out before filling it, so nothing from an earlier request carries over. name is set even
// for an unknown verb, and error is touched only on failure.
bool parse_request(const std::string& line, Request& out, Reply& error) {
  const auto args = split(line);
  if (args.empty()) return error = Reply::fail("empty request"), false;
  out = Request{};
  out.name = args[0];
  for (const VerbName& v : kVerbs) {
    if (args[0] != v.name) continue;
    out.verb = v.verb;
    return parse_arguments(args, out, error);
  }
  return error = Reply::fail("unknown request " + args[0]), false;
}

}  // namespace user::automation
