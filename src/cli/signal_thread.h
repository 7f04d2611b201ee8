// The signal thread that --info runs beside its report: SIGINT and SIGTERM are blocked in the
// calling thread (and so in every thread started after it), and one thread waits for either,
// logs "Signal <n> raised" and ends. The signal is consumed; the command goes on.
#pragma once

namespace qx {

// Blocks SIGINT and SIGTERM in the calling thread and starts the waiting thread. Failures
// are logged and the command goes on. Call once per process.
void createSignalThread();

// From now on the signal thread logs nothing; a record it is writing is finished first. Call
// before trace logging shuts down. Also runs at exit, for exits that skip the normal shutdown.
void stopSignalThreadLogging();

}  // namespace qx
