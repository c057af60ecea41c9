/*
 * Reads a JSON response body while it is still arriving and picks out each object of the top-level
 * "data" array, or of an array one level inside it, as soon as its closing brace arrives. Part
 * checks that parts follow each other from offset zero and hands them to scan, a
 * character-by-character state machine whose position survives between parts. Each finished object
 * goes through found into a queue kept under the mutex, and Take drains that queue from another
 * thread. off ends the scan, and once anything was found it also marks the queue finished; Finish
 * and Stop do the same from outside.
 */
#include "response_scan.h"

#include <exception>
#include <utility>

namespace ctavrin::reception {

namespace {

// These are the four whitespace characters JSON allows between tokens.
bool isBlank(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

// Only ASCII letters are lowered; any other byte, UTF-8 included, passes unchanged.
char lower(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

} // namespace

void ResponseScan::Part(std::string_view part, std::uint64_t offset) {
    if (m_stopped.load(std::memory_order_relaxed))
        return;
    // Once the scan is off, it only restarts on a new body at offset zero, and only if no
    // operation has been found yet.
    if (m_state == State::Off && (offset != 0 || m_anyFound))
        return;
    if (offset == 0) {
        // Another body: the one before held no operation, or the scan ends.
        if (m_anyFound) {
            off();
            return;
        }
        // Each new body starts a fresh parse, but m_anyFound carries over, so a third body is
        // never read after operations came from a second.
        m_state = State::Start;
        m_dataSeen = m_inString = m_escaped = false;
        m_depth = 0;
    } else if (offset != m_expected) {
        // A gap or overlap means the state no longer matches the bytes: for example, 100 expected
        // and a part at 120.
        off();
        return;
    }
    m_expected = offset + part.size();
    try {
        scan(part);
    } catch (const std::exception&) {
        // Out of memory, say: the answer is then read only once whole. Nothing may reach the
        // transfer's callback that calls this.
        off();
    }
}

void ResponseScan::scan(std::string_view part) {
    // Where the text of the operation being read starts in this part.
    std::size_t from = 0;
    for (std::size_t i = 0; i < part.size(); ++i) {
        const char c = part[i];
        if (m_inString) {
            // The escaped character is taken whatever it is. In a key, the added backslash keeps
            // it from ever equalling "data".
            if (m_escaped) {
                m_escaped = false;
                if (m_state == State::TopKey)
                    m_key += '\\'; // a key written with escapes is not taken for "data"
            } else if (c == '\\') {
                m_escaped = true;
            } else if (c == '"') {
                m_inString = false;
                if (m_state == State::TopKey)
                    m_state = State::Colon;
            } else if (m_state == State::TopKey) {
                // Five characters are enough to separate "data" from longer keys: "Data" becomes
                // "data" and matches, but "dataset" stores "datas" and does not.
                if (m_key.size() < 5)
                    m_key += lower(c);
            } else if (m_state == State::Operation) {
                // Runs of plain characters inside a text go at once.
                const std::size_t next = part.find_first_of("\"\\", i);
                // This sets i to one before the next quote or backslash, so the loop's ++i lands
                // on it, or to the end when there is none. The skipped text is copied later from
                // `from`.
                i = (next == std::string_view::npos ? part.size() : next) - 1;
            }
            continue;
        }
        switch (m_state) {
        case State::Start:
            if (c == '{') {
                m_depth = 1;
                m_state = State::Top;
            } else if (!isBlank(c)) {
                off();
                return;
            }
            break;
        case State::Top:
            if (c == '"') {
                m_key.clear();
                m_inString = true;
                m_state = State::TopKey;
            } else if (c == '}') {
                m_depth = 0;
                m_state = State::End;
            } else if (!isBlank(c) && c != ',') {
                off();
                return;
            }
            break;
        case State::Colon:
            if (c == ':') {
                m_keyIsData = m_key == "data";
                m_state = State::Value;
            } else if (!isBlank(c)) {
                off();
                return;
            }
            break;
        case State::Value:
            if (isBlank(c))
                break;
            if (m_keyIsData) {
                // A second "data", or a "data" whose value is not an array, ends the scan.
                if (m_dataSeen || c != '[') {
                    off();
                    return;
                }
                m_dataSeen = true;
                // Depth 2 counts the top object and the data array.
                m_depth = 2;
                m_state = State::Data;
                break;
            }
            m_state = State::Skip;
            // The value's first character is handled by Skip: '"' opens a string, and '{' or '['
            // raises the depth.
            [[fallthrough]];
        case State::Skip:
            if (c == '"') {
                m_inString = true;
            } else if (c == '{' || c == '[') {
                ++m_depth;
            } else if (c == '}' || c == ']') {
                if (--m_depth == 0)
                    m_state = State::End;
            } else if (c == ',' && m_depth == 1) {
                m_state = State::Top;
            }
            break;
        case State::Data:
        case State::Inner:
            if (c == '{') {
                // The depth before the brace is 2 directly in data and 3 in an inner array, and
                // the object is whole when the depth falls back to it.
                m_operationDepth = m_depth;
                ++m_depth;
                m_operation.clear();
                from = i;
                m_state = State::Operation;
            } else if (c == '[' && m_state == State::Data) {
                // Only one level of inner array is read; a '[' in Inner reaches the branch that
                // ends the scan.
                m_depth = 3;
                m_state = State::Inner;
            } else if (c == ']') {
                --m_depth;
                // In Data, ']' closes the data array itself, so the depth drops back to 1 and
                // members of the top object follow.
                m_state = m_state == State::Inner ? State::Data : State::Top;
            } else if (!isBlank(c) && c != ',') {
                off();
                return;
            }
            break;
        case State::Operation:
            if (c == '"') {
                m_inString = true;
            } else if (c == '{' || c == '[') {
                ++m_depth;
            } else if ((c == '}' || c == ']') && --m_depth == m_operationDepth) {
                // Text from earlier parts is already in m_operation, and this adds the rest up to
                // the closing brace.
                m_operation.append(part.substr(from, i + 1 - from));
                found(std::exchange(m_operation, {}));
                // found ends the scan when the queue is full.
                if (m_state == State::Off)
                    return;
                m_state = m_operationDepth == 2 ? State::Data : State::Inner;
            }
            break;
        case State::TopKey: // only inside its string
        case State::End:
        case State::Off:
            break;
        }
    }
    // The object continues into the next part, so its text so far is kept.
    if (m_state == State::Operation)
        m_operation.append(part.substr(from));
}

void ResponseScan::found(std::string text) {
    // This is set before the stop check, so that no later body is read even after a stop.
    m_anyFound = true;
    if (m_stopped.load(std::memory_order_relaxed))
        return;
    {
        const std::lock_guard lock(m_mutex);
        // With the 32 MiB limit, 31 MiB waiting plus a 2 MiB text goes over, and the scan ends
        // instead of holding more.
        if (m_waitingBytes + text.size() <= kMaxWaitingBytes) {
            m_waitingBytes += text.size();
            m_found.push_back(std::move(text));
            m_changed.notify_all();
            return;
        }
    }
    off();
}

void ResponseScan::off() {
    m_state = State::Off;
    // Swapping with an empty string frees the capacity, where clear would keep it.
    std::string().swap(m_operation);
    // Before any operation was found, another body (the answer after the login's, or after
    // an error page) is still read.
    if (!m_anyFound)
        return;
    const std::lock_guard lock(m_mutex);
    m_finished = true;
    m_changed.notify_all();
}

void ResponseScan::Finish() {
    const std::lock_guard lock(m_mutex);
    m_finished = true;
    m_changed.notify_all();
}

void ResponseScan::Stop() {
    m_stopped = true;
    const std::lock_guard lock(m_mutex);
    m_finished = true;
    // Swapping with an empty deque frees the queued texts' memory.
    std::deque<std::string>().swap(m_found);
    m_waitingBytes = 0;
    m_changed.notify_all();
}

ResponseScan::Found ResponseScan::Take(std::size_t count, std::size_t most,
                                       std::chrono::milliseconds patience) {
    std::unique_lock lock(m_mutex);
    // The first wait has no time limit: it lasts until at least one text is queued or the scan is
    // finished.
    m_changed.wait(lock, [&] { return m_finished || !m_found.empty(); });
    // For example, with count 10 and 3 queued, it returns those 3 once patience runs out.
    m_changed.wait_for(lock, patience, [&] { return m_finished || m_found.size() >= count; });
    Found found;
    while (!m_found.empty() && found.texts.size() < most) {
        // Lowering the byte count makes room in found for later texts.
        m_waitingBytes -= m_found.front().size();
        found.texts.push_back(std::move(m_found.front()));
        m_found.pop_front();
    }
    found.finished = m_finished;
    return found;
}

} // namespace ctavrin::reception
