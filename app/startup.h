#pragma once

// Program entry: settings, the local database when no server is configured, the login window
// and the message loop. Returns the program's exit code.
int runGalvora(int argc, char** argv);
