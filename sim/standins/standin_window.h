// The window a stand-in for an outside program shows: a caption with its name,
// one line that says what it stands in for, and a close button. The button, Esc
// and the caption's close box end it, and so does the time given by exit_after.
// Without a line the window is a bare full-screen popup (a program of the suite
// that is not built). Without the window layer the stand-in only runs until ended.
#pragma once

#include <optional>
#include <string>

namespace standin {

// Ids of the window's controls.
constexpr int kTextLine = 100;
constexpr int kCloseButton = 2;  // IDCANCEL

// The name a program was started under, without its folder and ".exe"
// ("/root/SDMemory/Lumivex.exe" -> "Lumivex").
std::string program_name(const char* argv0);

// Shows the window of class `name` until it is closed; the exit code. argv0 is
// main's, the only argument Qt is given.
int run_window(char* argv0, const std::string& name, const std::wstring& line, std::optional<double> seconds);

}  // namespace standin
