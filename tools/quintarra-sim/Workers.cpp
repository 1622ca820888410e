// The worker processes of a study: fork, a pipe each, and poll until every one has ended.
#include "Workers.h"

#include <poll.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <ostream>
#include <string>

namespace {

// A worker's message: the index of each draw as it is counted, then kEndOfDraws and its result.
constexpr int64_t kEndOfDraws = -1;

// One write to a pipe may take only part of the data, so this repeats from where the last one
// stopped until size reaches 0. False means a real error, and some of the bytes may already have
// gone out.
bool WriteAll(int fd, const void* data, size_t size) {
    const auto* p = static_cast<const char*>(data);
    while (size > 0) {
        const ssize_t n = write(fd, p, size);
        // A signal came before any byte was taken; nothing has moved, so the same write is tried
        // again.
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return false;
        }
        p += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

// The body of a worker: sends each draw's index down fd as it is counted (so the parent can
// show progress and knows how far a worker that fails got; a draw takes far longer than its
// write), then its result.
[[noreturn]] void RunWorker(const WorkerTask& task, DrawSlice slice, size_t drawSize, int fd) {
    std::vector<int64_t> wire{kEndOfDraws};
    // One buffer serves every draw: the index in front, the record behind it, sent by one
    // WriteAll. With a drawSize of 3 that is 4 values, 32 bytes.
    std::vector<int64_t> message(1 + drawSize);
    const std::vector<int64_t> result = task(slice, [&](int64_t index, const int64_t* record) {
        message[0] = index;
        std::copy(record, record + drawSize, message.begin() + 1);
        if (!WriteAll(fd, message.data(), message.size() * sizeof(int64_t))) {
            _exit(1);
        }
    });
    wire.insert(wire.end(), result.begin(), result.end());
    if (!WriteAll(fd, wire.data(), wire.size() * sizeof(int64_t))) {
        // _exit rather than exit, here and below: the child holds copies of the parent's stdio
        // buffers and exit handlers, and must neither flush the ones nor run the others.
        _exit(1);
    }
    close(fd);
    _exit(0);
}

// The parent's view of one child. An fd of -1 means no pipe is open and a pid of -1 that there is
// no process to wait for, so EndWorkers can be called at any point, even when only some workers
// were started.
struct Worker {
    pid_t pid = -1;
    int fd = -1;
    DrawSlice slice;
    int64_t expected = 0;  // the next index this worker owes
    int64_t received = 0;
    // Bytes read but not yet taken as whole values; a read can end in the middle of a record or
    // even of a number.
    std::vector<char> pending;
    std::vector<int64_t> wire;  // from kEndOfDraws on
};

std::string Describe(int status) {
    if (WIFSIGNALED(status)) {
        return std::string("killed by signal ") + std::to_string(WTERMSIG(status)) + " (" +
               strsignal(WTERMSIG(status)) + ")";
    }
    if (WIFEXITED(status)) {
        return "exit status " + std::to_string(WEXITSTATUS(status));
    }
    return "status " + std::to_string(status);
}

// Stops every worker still running and collects them all.
void EndWorkers(std::vector<Worker>& workers, bool kill) {
    // All pipes are closed and all signals sent before the first wait, so the workers stop side by
    // side instead of one after another.
    for (Worker& w : workers) {
        if (w.fd >= 0) {
            close(w.fd);
            w.fd = -1;
        }
        // The check on pid matters: kill with -1 would signal every process this user may signal.
        // The :: is needed because the parameter hides the function.
        if (kill && w.pid > 0) {
            ::kill(w.pid, SIGTERM);
        }
    }
    for (Worker& w : workers) {
        if (w.pid > 0) {
            int status = 0;
            while (waitpid(w.pid, &status, 0) < 0 && errno == EINTR) {
            }
            w.pid = -1;
        }
    }
}

// Takes the whole values in a worker's pending bytes. Returns false when the worker sent
// anything but its draws in order followed by its result.
bool TakeValues(const WorkerPlan& plan, Worker& w, int64_t& done,
                const std::function<void(int64_t index, const int64_t* record)>& drawn) {
    // Counts the bytes taken; they are erased in one go after the loop, since each erase at the
    // front moves all that remains.
    size_t used = 0;
    bool sound = true;
    std::vector<int64_t> record(plan.drawSize);
    while (sound && w.pending.size() - used >= sizeof(int64_t)) {
        int64_t value = 0;
        std::memcpy(&value, w.pending.data() + used, sizeof value);
        // After the marker everything belongs to the result, so a result value of -1 or one equal
        // to an index is not misread. With a resultSize of 2, wire grows from 1 to 3 values, and a
        // further one makes the worker unsound.
        if (!w.wire.empty()) {
            used += sizeof value;
            sound = w.wire.size() < 1 + plan.resultSize;
            w.wire.push_back(value);
        } else if (value == kEndOfDraws) {
            used += sizeof value;
            w.wire.push_back(value);
        } else if (value == w.expected && value < plan.draws) {
            // A draw's index and its record.
            const size_t size = (1 + plan.drawSize) * sizeof(int64_t);
            // The record has not fully arrived. Its index stays in pending too, and is looked at
            // again after the next read.
            if (w.pending.size() - used < size) {
                break;
            }
            std::memcpy(record.data(), w.pending.data() + used + sizeof value,
                        plan.drawSize * sizeof(int64_t));
            used += size;
            drawn(value, record.data());
            // Worker 2 of 3 on the slice {0, 1} starts at 1 and strides by 3, so it owes 1, 4, 7
            // and so on; a skipped or repeated index fails the comparison above.
            w.expected += w.slice.stride;
            ++w.received;
            ++done;
        } else {
            sound = false;
        }
    }
    w.pending.erase(w.pending.begin(), w.pending.begin() + static_cast<long>(used));
    return sound;
}

}  // namespace

// The task runs in the children; drawn, progress and take are called here in the parent, one at a
// time, so they need no locking among themselves.
bool RunWorkers(const WorkerPlan& plan, const WorkerTask& task,
                const std::function<void(int64_t index, const int64_t* record)>& drawn,
                const std::function<void(int64_t done)>& progress,
                const std::function<void(const std::vector<int64_t>& result)>& take,
                std::ostream& err) {
    const int32_t jobs = plan.jobs;
    std::vector<Worker> workers(static_cast<size_t>(jobs));
    // Nothing buffered may be written twice, once by a worker.
    std::fflush(nullptr);
    err.flush();
    for (int32_t job = 0; job < jobs; ++job) {
        // The plan's slice is dealt out in turn: {1, 4} among 3 jobs gives {1, 12}, {5, 12} and
        // {9, 12}.
        const DrawSlice mine{plan.slice.first + job * plan.slice.stride, plan.slice.stride * jobs};
        int fds[2];
        if (pipe(fds) != 0) {
            err << "quintarra-sim: cannot start the workers: " << std::strerror(errno) << "\n";
            EndWorkers(workers, true);
            return false;
        }
        const pid_t pid = fork();
        if (pid < 0) {
            err << "quintarra-sim: cannot start the workers: " << std::strerror(errno) << "\n";
            close(fds[0]);
            close(fds[1]);
            EndWorkers(workers, true);
            return false;
        }
        if (pid == 0) {
            close(fds[0]);
            // The child inherited the read ends of the workers started before it. If it kept them,
            // those workers' writes would not fail once the parent had closed its own.
            for (const Worker& w : workers) {
                if (w.fd >= 0) {
                    close(w.fd);
                }
            }
            RunWorker(task, mine, plan.drawSize, fds[1]);
        }
        // A read reports the end only when no process holds the write end, so the parent must drop
        // its copy, and do so before the next fork hands it on.
        close(fds[1]);
        workers[job].pid = pid;
        workers[job].fd = fds[0];
        workers[job].slice = mine;
        workers[job].expected = mine.first;
    }

    int64_t done = 0;
    int32_t open = jobs;
    std::vector<pollfd> polls;
    std::vector<int32_t> owners;
    char buffer[1 << 16];
    while (open > 0) {
        polls.clear();
        owners.clear();
        for (int32_t job = 0; job < jobs; ++job) {
            const Worker& w = workers[job];
            // A worker past its last draw has only its result left to send, which has no index to
            // ask wanted about, so it is heard regardless.
            if (w.fd >= 0 && (w.expected >= plan.draws || plan.wanted(w.expected))) {
                polls.push_back({workers[job].fd, POLLIN, 0});
                owners.push_back(job);
            }
        }
        if (poll(polls.data(), polls.size(), -1) < 0) {
            if (errno == EINTR) {
                continue;
            }
            err << "quintarra-sim: cannot wait for the workers: " << std::strerror(errno) << "\n";
            EndWorkers(workers, true);
            return false;
        }
        for (size_t p = 0; p < polls.size(); ++p) {
            // Any event leads to the read, not just POLLIN: a pipe whose worker has gone may
            // report only a hang-up, and the read then returns 0.
            if (polls[p].revents == 0) {
                continue;
            }
            const int32_t job = owners[p];
            Worker& w = workers[job];
            const ssize_t n = read(w.fd, buffer, sizeof buffer);
            if (n < 0 && errno == EINTR) {
                continue;
            }
            if (n > 0) {
                w.pending.insert(w.pending.end(), buffer, buffer + n);
                if (!TakeValues(plan, w, done, drawn)) {
                    err << "quintarra-sim: worker " << job + 1 << " of " << jobs
                        << " sent a draw out of order\n";
                    EndWorkers(workers, true);
                    return false;
                }
                progress(done);
                continue;
            }
            // End of the worker's output, or a broken pipe: it must have sent every draw it owes
            // and its result, and ended well.
            close(w.fd);
            w.fd = -1;
            --open;
            int status = 0;
            while (waitpid(w.pid, &status, 0) < 0 && errno == EINTR) {
            }
            w.pid = -1;
            // With 10 draws, the slice {1, 3} owes (10 - 1 + 3 - 1) / 3 = 3 draws: 1, 4 and 7.
            const int64_t owed = w.slice.Size(plan.draws);
            const bool ended = WIFEXITED(status) && WEXITSTATUS(status) == 0;
            const std::vector<int64_t> result =
                w.wire.empty() ? std::vector<int64_t>{}
                               : std::vector<int64_t>(w.wire.begin() + 1, w.wire.end());
            // The size is compared first, so plan.sound is called only with resultSize values.
            const bool sound = result.size() == plan.resultSize && plan.sound(result, owed);
            // A good exit status is not enough: the count must match what was owed, and leftover
            // pending bytes mean the output broke off within a value or a record.
            if (!ended || w.received != owed || !sound || !w.pending.empty()) {
                err << "quintarra-sim: worker " << job + 1 << " of " << jobs << " failed ("
                    << (ended ? std::string("it ended early") : Describe(status)) << ") after "
                    << w.received << " of its " << owed << " draws\n";
                EndWorkers(workers, true);
                return false;
            }
            take(result);
            w.wire = {};
        }
    }
    EndWorkers(workers, false);
    return true;
}
