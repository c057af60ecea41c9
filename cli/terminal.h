#pragma once

#include "core/session.h"

#include <chrono>
#include <string>

namespace ctavrin::cli {

// Shows a run's messages on standard error, each after the prefix (the tax number when a
// call receives several), and its progress there when it is a terminal.
class TerminalObserver : public ReceptionObserver {
public:
    TerminalObserver();

    std::string prefix;

    void showMessage(const std::string& text) override;
    void connecting() override;
    void receiving(std::uint64_t bytes) override;
    void retrying(int attempt, std::chrono::milliseconds wait) override;
    void writing(int number, int total) override;
    // Ends the progress line, if one is shown.
    void endProgress();

private:
    void show(const std::string& text, bool always);

    bool m_terminal;
    bool m_shown = false;
    std::chrono::steady_clock::time_point m_last{};
};

// The run's text for a terminal: its line breaks ("\r" in the window's messages) as "\n".
std::string forTerminal(std::string text);

} // namespace ctavrin::cli
