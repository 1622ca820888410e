#pragma once
// A study's draws shared among forked worker processes, each reporting down a pipe.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <iosfwd>
#include <vector>

// The draws first, first + stride, ... below the study's number of draws: the whole study is
// {0, 1}; worker j of J takes {first + j * stride, stride * J} of its own part.
struct DrawSlice {
    int64_t first = 0;
    int64_t stride = 1;
    int64_t Size(int64_t draws) const {
        return first < draws ? (draws - first + stride - 1) / stride : 0;
    }
};

// What a worker does: plays the draws of its slice in order, calling counted(index, record)
// once each is done with the plan's drawSize values that tell of it, and returns its result.
using WorkerTask = std::function<std::vector<int64_t>(
    DrawSlice slice, const std::function<void(int64_t index, const int64_t* record)>& counted)>;

struct WorkerPlan {
    int32_t jobs = 1;
    DrawSlice slice;        // shared out among the workers
    int64_t draws = 0;      // of the whole study
    size_t resultSize = 0;  // values in each worker's result
    size_t drawSize = 0;    // values in each draw's record
    // Whether a worker's result is sound for the `owed` draws it played.
    std::function<bool(const std::vector<int64_t>& result, int64_t owed)> sound;
    // Whether a worker whose next draw is `index` may be heard now; one that is not waits
    // (its pipe fills), so a slow worker's draws can be awaited with bounded memory. The draw
    // the parent waits for must always be wanted.
    std::function<bool(int64_t index)> wanted = [](int64_t) { return true; };
};

// Runs the plan's workers, each in a process of its own, hands each draw's record to `drawn`
// as it comes (each worker's in order, the workers' interleaved) and each one's result, as it
// ends, to `take`. `progress` hears how many draws all workers have counted whenever that
// grows. Returns false, with the reason on err, when a worker could not be started, sent its
// draws out of order, or did not end well with a sound result; the others are then stopped.
bool RunWorkers(const WorkerPlan& plan, const WorkerTask& task,
                const std::function<void(int64_t index, const int64_t* record)>& drawn,
                const std::function<void(int64_t done)>& progress,
                const std::function<void(const std::vector<int64_t>& result)>& take,
                std::ostream& err);
