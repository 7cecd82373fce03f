#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>

// A guard against hangs, not a speed check: when the code in its scope has not finished after a
// generous time, the process ends at once with the case's name, instead of blocking the whole
// test run until the runner's own timeout (or for ever, for a read that never returns).
class TimeLimit
{
public:
    TimeLimit (std::string caseName, int seconds)
        : name (std::move (caseName)),
          watchdog ([this, seconds]
          {
              std::unique_lock<std::mutex> lock (mutex);

              if (! finished.wait_for (lock, std::chrono::seconds (seconds), [this] { return done; }))
              {
                  std::fprintf (stderr, "\nTIME LIMIT: \"%s\" still running after %d s: it hangs\n", name.c_str(), seconds);
                  std::fflush (stderr);
                  std::_Exit (124);
              }
          })
    {
    }

    ~TimeLimit()
    {
        {
            const std::lock_guard<std::mutex> lock (mutex);
            done = true;
        }

        finished.notify_all();
        watchdog.join();
    }

    TimeLimit (const TimeLimit&) = delete;
    TimeLimit& operator= (const TimeLimit&) = delete;

private:
    std::string name;
    std::mutex mutex;
    std::condition_variable finished;
    bool done = false;
    std::thread watchdog;
};
