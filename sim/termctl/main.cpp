// termctl: lists the terminal's windows and drives a program's top-most window
// through its UI automation endpoint. PROG is a program's name as started (without
// regard to case or ".exe") or its process id; ID a control id.
#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "user/automation.h"

namespace {

using user::automation::Endpoint;

constexpr int kMissing = 2;

int usage() {
  std::cerr << "usage: termctl windows\n"
               "       termctl text|check|lines|shown|enabled|click PROG ID\n"
               "       termctl tap PROG X Y\n"
               "       termctl drag PROG X1 Y1 X2 Y2\n"
               "       termctl key PROG enter|esc\n"
               "       termctl wait PROG ID TEXT [--timeout SECONDS]\n"
               "       termctl post PROG MESSAGE WPARAM LPARAM\n"
               "       termctl screenshot PROG FILE.png\n";
  return 1;
}

std::string normalized(std::string name) {
  std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return std::tolower(c); });
  if (name.size() > 4 && name.compare(name.size() - 4, 4, ".exe") == 0) name.resize(name.size() - 4);
  return name;
}

bool all_digits(const std::string& s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](unsigned char c) { return std::isdigit(c); });
}

// The endpoint's program name, from its "info" reply.
std::optional<std::string> program_of(const Endpoint& e) {
  std::string body;
  if (user::automation::request(e.path, "info", body, 3000) != 0) return std::nullopt;
  auto tab = body.find('\t');
  if (tab == std::string::npos) return std::nullopt;
  std::string name = body.substr(tab + 1);
  while (!name.empty() && (name.back() == '\n' || name.back() == '\r')) name.pop_back();
  return name;
}

std::optional<Endpoint> find_program(const std::string& prog) {
  std::optional<Endpoint> found;
  for (const auto& e : user::automation::endpoints()) {
    if (all_digits(prog)) {
      if (std::to_string(e.pid) == prog) return e;
      continue;
    }
    auto name = program_of(e);
    if (name && normalized(*name) == normalized(prog)) found = e;  // the newest pid wins
  }
  return found;
}

std::string join(const std::vector<std::string>& fields) {
  std::string line;
  for (size_t i = 0; i < fields.size(); ++i) line += (i ? "\t" : "") + fields[i];
  return line;
}

// One request to a program; prints the error and returns the exit code on failure.
int ask(const std::string& prog, const std::vector<std::string>& fields, std::string& body) {
  auto e = find_program(prog);
  if (!e) {
    std::cerr << "termctl: no program " << prog << "\n";
    return kMissing;
  }
  int code = user::automation::request(e->path, join(fields), body, 15000);
  if (code < 0) {
    std::cerr << "termctl: program " << prog << " does not answer\n";
    return kMissing;
  }
  if (code != 0) {
    std::cerr << "termctl: " << body << "\n";
    return code;
  }
  return 0;
}

int windows() {
  for (const auto& e : user::automation::endpoints()) {
    std::string body;
    if (user::automation::request(e.path, "windows", body, 3000) == 0) std::cout << body;
  }
  return 0;
}

int wait_text(const std::string& prog, const std::string& id, const std::string& text, double seconds) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  std::string last;
  for (;;) {
    std::string body;
    int code = ask(prog, {"text", id}, body);
    if (code != 0) return code;
    if (!body.empty() && body.back() == '\n') body.pop_back();
    last = body;
    if (last == text) return 0;
    if (std::chrono::steady_clock::now() >= deadline) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  std::cout << last << "\n";
  return 1;
}

int screenshot(const std::string& prog, const std::string& file) {
  std::string body;
  int code = ask(prog, {"screenshot"}, body);
  if (code != 0) return code;
  std::ofstream out(file, std::ios::binary);
  out.write(body.data(), static_cast<std::streamsize>(body.size()));
  if (!out) {
    std::cerr << "termctl: cannot write " << file << "\n";
    return 1;
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  if (args.empty()) return usage();
  const std::string& cmd = args[0];
  if (cmd == "windows" && args.size() == 1) return windows();
  if (args.size() < 2) return usage();
  const std::string& prog = args[1];
  std::string body;
  auto simple = [&](size_t count) -> int {
    if (args.size() != count) return usage();
    std::vector<std::string> fields = {cmd};
    fields.insert(fields.end(), args.begin() + 2, args.end());
    int code = ask(prog, fields, body);
    if (code == 0) std::cout << body;
    return code;
  };
  if (cmd == "text" || cmd == "check" || cmd == "lines" || cmd == "shown" || cmd == "enabled" || cmd == "click") return simple(3);
  if (cmd == "key") return simple(3);
  if (cmd == "tap") return simple(4);
  if (cmd == "drag") return simple(6);
  if (cmd == "post") return simple(5);
  if (cmd == "screenshot") return args.size() == 3 ? screenshot(prog, args[2]) : usage();
  if (cmd == "wait") {
    double seconds = 10;
    if (args.size() == 6 && args[4] == "--timeout") {
      try {
        seconds = std::stod(args[5]);
      } catch (...) {
        return usage();
      }
    } else if (args.size() != 4) {
      return usage();
    }
    return wait_text(prog, args[2], args[3], seconds);
  }
  return usage();
}
