#pragma once

// The operations of the answer found in its text while it arrives, so that they can be
// written before the rest comes (see writes_ahead.h).

#include "reception/run.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace ctavrin::reception {

// Finds, in the body as it arrives, each object of the top-level "data" array (or of an
// array inside it, the service's shape) and hands over its text once it is whole. It reads
// the service's shape only: anything else (another body after operations were found, "data"
// twice or not an array, a value in it that is no object) ends the scan, and the answer is
// read only when whole. What it hands over is a guess: the run keeps nothing of it unless
// the whole answer's own reading agrees. Part and Finish come from the download's thread,
// Take from the run's.
class ResponseScan final : public BodyTap {
public:
    // The texts found and not yet taken may hold this many bytes; past it the scan ends.
    static constexpr std::size_t kMaxWaitingBytes = std::size_t{32} << 20;

    void Part(std::string_view part, std::uint64_t offset) override;
    // The download ended, whatever way: Take waits no longer.
    void Finish();
    // The run takes no more: the scan ends and frees what it holds.
    void Stop();

    struct Found {
        std::vector<std::string> texts; // operations, in the answer's order
        bool finished = false;          // nothing more will come: the download or the scan ended
    };
    // Waits until `count` operations are found, or some are and `patience` has passed, or
    // the download has ended; returns the first of those not yet taken, `most` at most.
    Found Take(std::size_t count, std::size_t most, std::chrono::milliseconds patience);

private:
    enum class State {
        Start,     // before the top-level object
        Top,       // inside it, between its members
        TopKey,    // inside a key of it
        Colon,     // after a key, before its value
        Value,     // before a member's value
        Skip,      // inside a value that is not "data"
        Data,      // inside "data", between its values
        Inner,     // inside an array of "data", between its values
        Operation, // inside an operation's object
        End,       // after the top-level object
        Off,       // the scan has ended
    };
    void scan(std::string_view part);
    void off();
    void found(std::string text);

    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::deque<std::string> m_found;
    std::size_t m_waitingBytes = 0;
    bool m_finished = false;
    std::atomic<bool> m_stopped{false};

    // The download's thread only.
    State m_state = State::Start;
    std::uint64_t m_expected = 0; // the offset the next part should have
    bool m_anyFound = false;
    bool m_dataSeen = false;
    bool m_inString = false;
    bool m_escaped = false;
    int m_depth = 0;          // of objects and arrays, outside strings
    int m_operationDepth = 0; // m_depth where the operation's object closes
    std::string m_key;        // the start of the key being read, lower-cased
    bool m_keyIsData = false;
    std::string m_operation; // the text of the operation being read
};

} // namespace ctavrin::reception
