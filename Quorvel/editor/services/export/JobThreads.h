#pragma once

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <thread>
#include <vector>

namespace quorvel {

// Runs job(0) to job(count - 1) on at most `threads` threads of their own, each taking the next
// job in order, until none is left or a job has returned false; returns once every thread ended.
template <class Job> void runJobsOnThreads(std::size_t count, std::size_t threads, Job job)
{
    std::atomic<std::size_t> next = 0;
    std::atomic<bool> stopped = false;
    std::vector<std::thread> workers;
    for (std::size_t w = 0; w < std::min(count, threads); ++w) {
        workers.emplace_back([&] {
            for (std::size_t i = next++; i < count && !stopped; i = next++)
                if (!job(i))
                    stopped = true;
        });
    }
    for (std::thread &worker : workers)
        worker.join();
}

} // namespace quorvel
