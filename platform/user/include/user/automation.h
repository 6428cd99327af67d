// UI automation: every program serves a Unix socket $TERMINAL_ROOT/run/ui/<pid>.sock.
//
// One request per connection: a line of tab-separated UTF-8 fields ending in "\n".
// The reply is "ok\n" and the result, or "error\t<code>\t<text>\n" where code 2
// means a missing window or control and 1 any other failure. Only peers of the
// same user are served. Requests (ID: a control id of the top-most visible window,
// in a Qt program a widget's object name):
//   info                          -> "<pid>\t<program>\n"
//   windows                       -> "<pid>\t<program>\t<class>\t<caption>\t<visible|hidden>\n" per window
//   text ID | check ID | lines ID | shown ID | enabled ID
//   controls                      -> the window and its controls (user/control_rows.h)
//   click ID | tap X Y | drag X1 Y1 X2 Y2 | key enter|esc
//                                 (X Y: window pixels, caption included; outside: code 2;
//                                 a disabled or hidden control is not clicked: code 1)
//   post MESSAGE WPARAM LPARAM    (a number, or the name of a registered message;
//                                 plain-number messages only)
//   screenshot                    -> PNG bytes
//   route post|send WINDOW MESSAGE WPARAM LPARAM   (a window of this process by id)
//   hide | show                   (Qt programs) hide the top-most visible window; show
//                                 the one hidden last again, in its window state
#pragma once

#include "user/automation_client.h"

class QObject;

namespace user::automation {

// Serve this process's endpoint for its windows (idempotent); stop() removes it.
bool start();
void stop();

// In a Qt program: a widget so marked, and all that lies in it, is no window or
// control of the listings and takes no tap (a layer's own plane over a window).
void mark_not_a_control(QObject* widget);
bool is_marked_not_a_control(const QObject* object);

}  // namespace user::automation
