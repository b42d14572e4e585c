// The shell's entry: builds the configuration and runs the application.
#pragma once

namespace shell {

// Builds and runs the application; returns the process's exit status when
// the event loop ends. Fatal start-up failures end the process with
// status 101 after a one-line message on standard error.
//
// The arguments are how the desktop hands over URLs of the application's
// scheme (from its desktop entry, "scribbix %u"); "--automation" lets a
// WebDriver session drive the window.
int run(int argc, char** argv);

[[noreturn]] void fatal(const char* message);

}  // namespace shell
