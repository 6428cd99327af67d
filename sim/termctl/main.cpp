// termctl: lists the terminal's windows and drives a program's top-most window
// through its UI automation endpoint. In a Qt program a control is named by its
// widget's object name.
#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <variant>
#include <vector>

#include "kernel/paths.h"
#include "message_names.h"
#include "programs.h"
#include "user/automation_client.h"

namespace {

// These are the exit statuses the usage text states: 1 for a failed or timed-out request, 2 for a
// refused one.
constexpr int kFailed = 1;
constexpr int kRefused = 2;

// The same text goes to standard output for help, and to standard error after the reason on a
// usage error.
constexpr const char* kUsage =
    "usage: termctl COMMAND ...\n"
    "  windows                         the windows of every program: pid, program, class,\n"
    "                                  caption, visible or hidden\n"
    "  controls PROG                   the top-most window, then each of its controls, one per\n"
    "                                  line: NAME KIND X Y W H STATE POINTS TEXT (tab-separated)\n"
    "  hide PROG                       hide a Qt program's top-most visible window\n"
    "  show PROG                       show the window hidden last again, in its state\n"
    "  text|check|lines|shown|enabled PROG ID\n"
    "                                  a control's text, check state (0 1 2), list lines,\n"
    "                                  whether it is shown (1 0), whether it is enabled (1 0)\n"
    "  click PROG ID                   click a control; a disabled or hidden one takes no\n"
    "                                  click: said on standard error, exit status 1\n"
    "  tap PROG X Y                    touch and release at a point\n"
    "  drag PROG X1 Y1 X2 Y2           touch, slide and release\n"
    "  key PROG enter|esc              press a key in the top-most window\n"
    "  wait PROG ID TEXT [--contains] [--timeout SECONDS]\n"
    "                                  until the control reads TEXT (contains it with\n"
    "                                  --contains), also waiting for the program and the\n"
    "                                  control to come up; 10 s unless given\n"
    "  post PROG MESSAGE WPARAM LPARAM post a message to the program's windows\n"
    "  screenshot PROG FILE.png        the top-most window as the program draws it\n"
    "\n"
    "PROG     a running program: its name in any case, with or without \".exe\" (Glimmet,\n"
    "         glimmet.exe), or its pid; a name that two programs share is refused\n"
    "ID       a control id of the program's top-most visible window (termctl controls\n"
    "         lists them); 1 is the caption's OK button. In a Qt program a widget's\n"
    "         object name (pushButton)\n"
    "X Y      pixels of the top-most window, caption included, as in its screenshot\n"
    "MESSAGE  a number (16, 0x10), a standard name (WM_CLOSE) or the name of a registered\n"
    "         message (RMSG_SYSTEM)\n"
    "\n"
    "The terminal root is $TERMINAL_ROOT (default: termsim's). Exit status: 0 done, 1 failed\n"
    "or timed out, 2 refused (wrong arguments, no such program, window or control).\n";

// Plain stdio: no streams (and their locale) to set up at each start.
void print(const std::string& text) { std::fwrite(text.data(), 1, text.size(), stdout); }

void error(const std::string& text) { std::fprintf(stderr, "termctl: %s\n", text.c_str()); }

// refuse only names the problem; usage_error also prints the whole usage text, for commands given
// in the wrong shape.
int refuse(const std::string& why) {
  error(why);
  return kRefused;
}

int usage_error(const std::string& why) {
  error(why);
  std::fputs(kUsage, stderr);
  return kRefused;
}

// Accepts decimal digits with an optional leading minus: "42" and "-3" pass, while "", "-" and
// "1.5" do not.
bool is_number(const std::string& s) {
  size_t start = !s.empty() && s[0] == '-' ? 1 : 0;
  return s.size() > start && std::all_of(s.begin() + static_cast<long>(start), s.end(),
                                         [](unsigned char c) { return std::isdigit(c); });
}

// A control id, or an object name, which never starts with a digit.
bool is_id(const std::string& s) {
  // Anything that is not a number counts as an object name only if it starts with neither a digit
  // nor a minus and holds no tab, newline, carriage return or space, any of which would split the
  // tab-joined request. "pushButton" passes; "3a" and "push button" do not.
  return is_number(s) || (!s.empty() && !std::isdigit(static_cast<unsigned char>(s[0])) && s[0] != '-' &&
                          s.find_first_of("\t\n\r ") == std::string::npos);
}

// Fields go out tab-separated, so {"text", "12"} becomes "text\t12".
std::string join(const std::vector<std::string>& fields) {
  std::string line;
  for (size_t i = 0; i < fields.size(); ++i) line += (i ? "\t" : "") + fields[i];
  return line;
}

// One request to a program: 0, or the exit status with what went wrong in `why`.
int ask_quietly(const std::string& prog, const std::vector<std::string>& fields, std::string& body,
                std::string& why) {
  // find_program yields no match, several matches or exactly one, and only exactly one goes on to
  // a request.
  auto found = termctl::find_program(prog);
  if (std::holds_alternative<termctl::NoProgram>(found)) {
    why = "no program " + prog + " is running in " + kernel::terminal_root();
    return kRefused;
  }
  if (auto* many = std::get_if<termctl::Ambiguous>(&found)) {
    std::string pids;
    for (const auto& p : many->matches) {
      if (!pids.empty()) pids += ", ";
      pids += std::to_string(p.endpoint.pid);
    }
    why = prog + " names " + std::to_string(many->matches.size()) + " running programs (pids " + pids +
          "); give one pid";
    return kRefused;
  }
  const auto& program = std::get<termctl::Program>(found);
  // A negative result means no answer came. Otherwise body holds the answer, or the program's own
  // reason when the result is nonzero.
  int code = user::automation::request(program.endpoint.path, join(fields), body, 15000);
  if (code < 0) {
    why = "program " + prog + " does not answer";
    return kFailed;
  }
  if (code != 0) {
    why = body;
    // The program's status 2 is passed on as a refusal, and any other nonzero status as a failure.
    return code == 2 ? kRefused : kFailed;
  }
  return 0;
}

// One request to a program; prints the error and returns the exit status on failure.
int ask(const std::string& prog, const std::vector<std::string>& fields, std::string& body) {
  std::string why;
  int code = ask_quietly(prog, fields, body, why);
  if (code != 0) error(why);
  return code;
}

// Asks every endpoint for its windows and prints each answer. An endpoint that does not answer is
// skipped, and even no program at all leaves the exit status at 0.
int windows() {
  const auto endpoints = user::automation::endpoints();
  if (endpoints.empty()) error("no program is running in " + kernel::terminal_root());
  for (const auto& e : endpoints) {
    std::string body;
    if (user::automation::request(e.path, "windows", body, 3000) == 0) print(body);
  }
  return 0;
}

// seconds defaults to the 10 s the usage text promises.
struct Wait {
  std::string prog, id, text;
  bool contains = false;
  double seconds = 10;
};

// A program, window or control not there yet is waited for too: a wait that
// follows a click or a start may come before the window it looks at.
int wait_text(const Wait& w) {
  // The deadline is fixed before the first request, so time spent waiting for answers counts
  // against the timeout.
  auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(w.seconds);
  std::string last, missing;
  for (;;) {
    std::string body, why;
    int code = ask_quietly(w.prog, {"text", w.id}, body, why);
    if (code == 0) {
      // The answer's trailing newline is dropped, so a control reading "Ready" matches TEXT
      // "Ready".
      if (!body.empty() && body.back() == '\n') body.pop_back();
      last = body;
      missing.clear();
      if (w.contains ? last.find(w.text) != std::string::npos : last == w.text) return 0;
    } else if (code == kRefused) {
      missing = why;
    } else {
      error(why);
      return code;
    }
    // The deadline is checked only after a request, so a timeout of 0 still makes one attempt.
    if (std::chrono::steady_clock::now() >= deadline) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  char seconds[32];
  // %g keeps the seconds short: 10 prints as "10" and 2.5 as "2.5".
  std::snprintf(seconds, sizeof seconds, "%g", w.seconds);
  while (!missing.empty() && missing.back() == '\n') missing.pop_back();
  // The error gives the last reason the control could not be read ahead of its last text, since
  // every successful read clears that reason.
  error(std::string("waited ") + seconds + " s for control " + w.id + " of " + w.prog + " to " +
        (w.contains ? "contain" : "read") + " \"" + w.text + "\"; " +
        (missing.empty() ? "it reads \"" + last + "\"" : missing));
  return kFailed;
}

int wait_command(const std::vector<std::string>& args) {
  if (args.size() < 4) return usage_error("wait needs PROG ID TEXT");
  // Aggregate order fills prog, id and text; contains and seconds keep their defaults until an
  // option changes them.
  Wait w{args[1], args[2], args[3]};
  if (!is_id(w.id)) return refuse("ID " + w.id + " is not a number");
  // A --timeout with no value after it falls to the last branch and becomes a usage error.
  for (size_t i = 4; i < args.size(); ++i) {
    if (args[i] == "--contains") {
      w.contains = true;
    } else if (args[i] == "--timeout" && i + 1 < args.size()) {
      try {
        size_t used = 0;
        // used must cover the whole word, so "5s" is refused. std::stod throws on text with no
        // number, and the catch turns that into the same refusal.
        w.seconds = std::stod(args[++i], &used);
        if (used != args[i].size() || w.seconds < 0) throw std::invalid_argument(args[i]);
      } catch (...) {
        return refuse("--timeout takes seconds, not " + args[i]);
      }
    } else {
      return usage_error("unknown wait option " + args[i]);
    }
  }
  return wait_text(w);
}

// The request's answer body is written to FILE unchanged.
int screenshot(const std::string& prog, const std::string& file) {
  std::string body;
  int code = ask(prog, {"screenshot"}, body);
  if (code != 0) return code;
  std::FILE* out = std::fopen(file.c_str(), "wb");
  // The file is closed whenever it was opened, and a short write or a failed close both count as a
  // failure.
  const bool written = out && std::fwrite(body.data(), 1, body.size(), out) == body.size();
  if (!out || std::fclose(out) != 0 || !written) {
    error("cannot write " + file);
    return kFailed;
  }
  return 0;
}

// MESSAGE as the endpoint takes it: a number, or a registered name.
int post(const std::vector<std::string>& args) {
  // Only a bad number or an unknown standard name is refused here; numbers, standard names and
  // registered names all go on.
  termctl::ParsedMessage m = termctl::parse_message(args[2]);
  switch (m.kind) {
    case termctl::MessageName::bad_number: return refuse("message " + args[2] + " is not a message number");
    case termctl::MessageName::unknown_standard:
      return refuse("unknown standard message " + args[2] + "; known names: " + termctl::standard_names());
    case termctl::MessageName::number:
    case termctl::MessageName::standard:
    case termctl::MessageName::registered: break;
  }
  // WPARAM and LPARAM pass as decimal with an optional minus, or as any word starting with "0x",
  // which is sent on as written.
  for (size_t i = 3; i < 5; ++i)
    if (!is_number(args[i]) && args[i].rfind("0x", 0) != 0)
      return refuse((i == 3 ? "WPARAM " : "LPARAM ") + args[i] + " is not a number");
  // A registered message goes out by its name; a number or a standard name goes out as m.value in
  // decimal.
  std::string message = m.kind == termctl::MessageName::registered ? args[2] : std::to_string(m.value);
  std::string body;
  return ask(args[1], {"post", message, args[3], args[4]}, body);
}

// Commands that are one request: the words after PROG and which of them are numbers.
enum class Words { free, id, numbers };

struct Simple {
  const char* name;
  size_t words;      // after PROG
  Words kind;        // what the words after PROG are
  const char* what;  // the words, for the error text
};

// words is the exact count after PROG, and kind decides how simple checks those words. key is free
// here, and its word is checked separately.
constexpr Simple kSimple[] = {
    {"controls", 0, Words::free, ""},       {"hide", 0, Words::free, ""},
    {"show", 0, Words::free, ""},           {"text", 1, Words::id, "ID"},
    {"check", 1, Words::id, "ID"},          {"lines", 1, Words::id, "ID"},
    {"shown", 1, Words::id, "ID"},          {"enabled", 1, Words::id, "ID"},
    {"click", 1, Words::id, "ID"},          {"tap", 2, Words::numbers, "X Y"},
    {"drag", 4, Words::numbers, "X1 Y1 X2 Y2"}, {"key", 1, Words::free, "enter|esc"},
};

int simple(const Simple& c, const std::vector<std::string>& args) {
  // args holds the command and PROG before the words, so tap needs exactly four entries and drag
  // needs six.
  if (args.size() != 2 + c.words)
    return usage_error(std::string(c.name) + " takes PROG" + (c.words ? std::string(" ") + c.what : ""));
  for (size_t i = 2; i < args.size(); ++i) {
    if (c.kind == Words::id && !is_id(args[i])) return refuse("ID " + args[i] + " is not a number");
    if (c.kind == Words::numbers && !is_number(args[i])) return refuse("coordinate " + args[i] + " is not a number");
  }
  // key takes only enter or esc, and this is checked before any request is made.
  if (args[0] == "key" && args[2] != "enter" && args[2] != "esc")
    return refuse("unknown key " + args[2] + "; enter or esc");
  // PROG is left out of the request because it only chooses the endpoint, so "click Glimmet 12"
  // sends "click\t12".
  std::vector<std::string> fields = {args[0]};
  fields.insert(fields.end(), args.begin() + 2, args.end());
  std::string body;
  int code = ask(args[1], fields, body);
  if (code == 0) print(body);
  return code;
}

}  // namespace

int main(int argc, char** argv) {
  // args leaves out argv[0], so args[0] is the command and args[1] is PROG for the commands that
  // take one.
  std::vector<std::string> args(argv + 1, argv + argc);
  if (args.empty()) return usage_error("no command given");
  const std::string& cmd = args[0];
  if (cmd == "--help" || cmd == "-h" || cmd == "help") {
    std::fputs(kUsage, stdout);
    return 0;
  }
  if (cmd == "windows") return args.size() == 1 ? windows() : usage_error("windows takes nothing more");
  // The table is tried before wait, post and screenshot, whose arguments need their own parsing.
  for (const Simple& c : kSimple)
    if (cmd == c.name) return simple(c, args);
  if (cmd == "wait") return wait_command(args);
  if (cmd == "post") return args.size() == 5 ? post(args) : usage_error("post takes PROG MESSAGE WPARAM LPARAM");
  if (cmd == "screenshot")
    return args.size() == 3 ? screenshot(args[1], args[2]) : usage_error("screenshot takes PROG FILE.png");
  return usage_error("unknown command " + cmd);
}
