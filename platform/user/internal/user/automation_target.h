// What a program's automation endpoint acts on. The endpoint parses each request
// line into a Request and hands it to the process's one Target: the platform's
// windows, or the widgets of a Qt program.
#pragma once

#include <string>
#include <vector>

namespace user::automation {

struct Reply {
  std::string text;
  static Reply ok(std::string body = {}) { return {"ok\n" + body}; }
  static Reply missing(const std::string& what) { return {"error\t2\t" + what + "\n"}; }
  static Reply fail(const std::string& what) { return {"error\t1\t" + what + "\n"}; }
};

enum class Verb {
  info, windows, controls, text, check, lines, shown, enabled, click,
  tap, drag, key, post, screenshot, route, hide, show,
};

struct Point {
  long x = 0;
  long y = 0;
};

struct Request {
  Verb verb = Verb::info;
  std::string name;           // the request's own word, for texts
  std::string control;        // text .. click: a control id, or a Qt widget's object name
  std::vector<Point> points;  // tap: one, drag: two
  std::string key;            // key: enter or esc
  std::string message_name;   // post: a registered message's name, when not a number
  bool send = false;          // route: send, else post
  long long window = 0;       // route
  long long message = 0;      // post, route
  long long wparam = 0;       // post, route
  long long lparam = 0;       // post, route
};

class Target {
 public:
  virtual ~Target() = default;
  // Called on the endpoint's serving thread, one request at a time.
  virtual Reply serve(const Request& request) = 0;
};

// The request of one line (without its newline), or false with the error reply.
bool parse_request(const std::string& line, Request& out, Reply& error);

// A number as the requests write it (decimal, 0x hex).
bool parse_number(const std::string& s, long long& out);

// The platform's windows of this process: the target unless another is started.
Target& window_target();

// Serve this process's endpoint for target, which lives until stop() (idempotent).
bool start(Target& target);

}  // namespace user::automation
