#pragma once

// Threads that use the client library on a link of their own (workers, readers, a statement
// stopped on the server), counted so that the program does not tear the library down under
// one that was left to end on its own.
namespace link_threads {

// A thread that uses the client library begins; it calls ended() as its last step.
void started();
void ended();
int running();
// Waits up to `ms` until every such thread has ended; false when some still run.
bool waitForAll(int ms);

}  // namespace link_threads
