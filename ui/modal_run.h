#pragma once

class QDialog;

// Runs `dialog` modally, as QDialog::exec() does, and returns its result. A window that reads
// on showing waits for its statement inside show(); one ended meanwhile (a button pressed by
// a script, say) returns at once instead of waiting, hidden, in a loop nobody ends.
int runModal(QDialog& dialog);
