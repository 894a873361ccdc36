// What the worker threads ask of the operating system about the calling
// thread; one implementation per platform.
#pragma once

namespace tavo {

// Lets the calling thread run on every processor of the process.
void allowAllProcessors();
// Ideal processor 0 and affinity to the first processor only; failures only
// leave the thread where it was.
void pinCurrentThreadToFirstProcessor();
// Gives the calling thread a name debuggers and the system's tools show.
void nameCurrentThread(const char* name);

}  // namespace tavo
