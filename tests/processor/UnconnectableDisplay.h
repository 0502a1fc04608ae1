// The test programs that initialise JUCE's GUI or load the plug-in open no window, yet JUCE
// connects to the X server that DISPLAY names (":0.0" when DISPLAY is unset or empty) as soon as
// its window system is first asked for: by the Desktop, by a component, and by the VST3 wrapper's
// message thread as soon as a plug-in instance exists. If that server goes away while connected,
// Xlib's default handler for the broken connection ends the whole program, and with it every test
// still to run in it.
//
// So these programs set DISPLAY, first thing in main() and before JUCE starts, to a name that no
// server can answer to: Xlib reads "<protocol>/<host>:<display>", and "/dev/null" is no transport
// that it knows, so the connection attempt fails at once, without a socket, a file or a name
// lookup (libxcb releases that take a leading "/" as the path of a socket fail as fast: nothing can
// listen on a path below /dev/null). JUCE then runs without a display, as the tests expect. The
// tests that need a display run the standalone program on a private Xvfb instead
// (scripts/with-private-display.sh).
#pragma once

#include <csignal>
#include <cstdlib>

namespace vantortest
{
constexpr const char* unconnectableDisplay = "/dev/null/no-display:0";

inline void useUnconnectableDisplay()
{
    ::setenv ("DISPLAY", unconnectableDisplay, 1);
}

// With VANTOR_TEST_HOLD_FOR_DISPLAY_LOSS set, stops the program (SIGSTOP) until it is continued:
// tests/display/display_goes_away.sh then takes away the display server that DISPLAY named when
// the program started. Called where a connection, if the program had made one, would be open.
inline void holdForDisplayLoss()
{
    if (std::getenv ("VANTOR_TEST_HOLD_FOR_DISPLAY_LOSS") != nullptr)
        std::raise (SIGSTOP);
}
} // namespace vantortest
