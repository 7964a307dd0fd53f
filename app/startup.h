#pragma once

// Program entry: settings, the local database when no server is configured, the login window
// and the message loop. Returns the program's exit code.
int runGalvora(int argc, char** argv);

class QCoreApplication;

// Ends the program as when its window is closed (the last copy stops the local server) on
// SIGTERM, SIGINT and SIGHUP and when the desktop session ends, without asking anything.
void endOnTerminationSignals(QCoreApplication& app);
void endWithoutQuestions();
