// A child process under a keeper of its own: a process between this one and the child that
// takes in, as a subreaper, every process the child leaves behind. The child and whatever it
// started, also what forked or left its session meanwhile, thus stay below the keeper and end
// with it: no process of a test outlives the test, even one that dies (the keeper then ends
// them by itself).
#pragma once

#include <sys/types.h>

#include <chrono>
#include <functional>

namespace qx::test {

// How the keeper ends what lives below it. No process can be made undying at will (one stuck in
// the kernel): for the tests of what follows when one is, kPretendUndying has the keeper's end
// spare everything below it for a few rounds and then give up as it would on such a process, yet
// kill it all after that, so that nothing outlives the keeper.
enum class KeeperEnd { kKillAll, kPretendUndying };

class KeptProcess {
  public:
    // Forks the keeper, which forks the child and calls `start` there, under the signal mask
    // of the calling thread; `start` ends in an exec or _exit and calls only what a forked
    // child of a threaded process may. pid() is -1, errno set, when the child could not start.
    explicit KeptProcess(const std::function<void()>& start,
                         KeeperEnd keeperEnd = KeeperEnd::kKillAll);
    ~KeptProcess() { end(); }
    KeptProcess(const KeptProcess&) = delete;
    KeptProcess& operator=(const KeptProcess&) = delete;

    // The child's id: it stays the child's (the child is not reaped) until end().
    pid_t pid() const { return m_pid; }

    // Waits for the child's end and returns its wait status, or -1 when it never started or
    // its keeper was lost. The child stays unreaped.
    int waitForEnd();
    // The same for at most `timeout`: false when the child still runs then.
    bool waitForEnd(std::chrono::milliseconds timeout, int* status);

    // Kills the child and every process below the keeper, whatever they fork meanwhile.
    // Returns at once (the keeper does the work); safe from any thread, also once the keeper
    // is gone.
    void killAll();

    // Kills whatever still runs below the keeper, the child too, has it all reaped, then reaps
    // the keeper. Returns the child's wait status as waitForEnd does.
    int end();
    // After end(): whether a process below the keeper would not die (one stuck in the kernel
    // past a minute, or kPretendUndying) and was left.
    bool leftBehind() const { return m_leftBehind; }

  private:
    // Takes one message from the keeper, waiting at most timeoutMs (-1: no limit); false when
    // none came.
    bool receive(int timeoutMs);

    pid_t m_pid = -1;
    pid_t m_keeper = -1;
    int m_socket = -1;
    int m_status = -1;
    int m_startError = 0;
    bool m_ended = false;  // the child's status came
    bool m_lost = false;   // the keeper's socket closed or failed
    bool m_leftBehind = false;
};

}  // namespace qx::test
