#pragma once

namespace bench {

// Diagnosis (--trace-stalls MS): says on stderr every stretch between two events of the main
// thread in which the main thread itself ran longer than thresholdMs on the CPU, split into
// user and kernel time, with its page faults and context switches and the event it followed.
// What the table's "own CPU time" rows count can so be told apart: our work (user time in one
// event), page faults or other kernel work, or the thread waiting. Costs two clock reads and a
// getrusage per event while on.
void traceMainThreadStalls(double thresholdMs);

} // namespace bench
