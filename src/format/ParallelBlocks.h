#pragma once

#include <QtGlobal>
#include <algorithm>
#include <atomic>
#include <thread>
#include <vector>

namespace Format {

// The number of threads to use when the caller leaves it to us (0 or less): one per core
// but one, which stays free for the GUI thread so that it keeps answering.
inline int thread_count(int asked)
{
    if (asked > 0)
        return asked;
    return int(std::max(2u, std::thread::hardware_concurrency()) - 1);
}

// Calls `work(i)` for every i in [0, count), spread over up to `threads` threads (the
// calling one among them), and returns once all calls are done. Each index is handed out
// once, in rising order; `work` must not throw.
template <typename Work>
void parallel_blocks(qsizetype count, int threads, const Work &work)
{
    std::atomic<qsizetype> next{0};
    auto worker = [&] {
        for (qsizetype i = next++; i < count; i = next++)
            work(i);
    };
    const int helpers = int(std::min<qsizetype>(thread_count(threads), count)) - 1;
    std::vector<std::jthread> pool;
    pool.reserve(size_t(std::max(0, helpers)));
    for (int t = 0; t < helpers; ++t)
        pool.emplace_back(worker);
    worker();
}

} // namespace Format
