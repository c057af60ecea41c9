/*
 * Shows a run's messages and progress on standard error. Progress is redrawn in place after
 * "\r\033[K", which returns to the line's start and clears it. A message first closes any open
 * progress line, so it starts on a fresh line.
 */
#include "terminal.h"

#include <cstdio>
#include <iostream>

#include <unistd.h>

namespace ctavrin::cli {

std::string forTerminal(std::string text) {
    // A line ends in "\r" or in "\r\n" in the messages: one line end on a terminal.
    std::string lines;
    lines.reserve(text.size());
    // "a\rb\r\n" gives "a\nb\n": a lone "\r" becomes "\n", and the one before "\n" is dropped.
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\r')
            lines += text[i];
        else if (i + 1 == text.size() || text[i + 1] != '\n')
            lines += '\n';
    }
    return lines;
}

TerminalObserver::TerminalObserver() : m_terminal(::isatty(STDERR_FILENO) == 1) {}

void TerminalObserver::showMessage(const std::string& text) {
    endProgress();
    std::cerr << prefix << forTerminal(text) << std::endl;
}

void TerminalObserver::connecting() {
    show("Conectando ao serviço", true);
}

void TerminalObserver::receiving(std::uint64_t bytes) {
    show("Recebendo operações: " + std::to_string(bytes / 1024) + " KB", false);
}

void TerminalObserver::retrying(int, std::chrono::milliseconds wait) {
    // Rounds up to whole seconds: 1500 ms shows 2 s, and 1 ms shows 1 s.
    show("Nova tentativa em " + std::to_string((wait.count() + 999) / 1000) + " s", true);
}

void TerminalObserver::writing(int number, int total) {
    // The last operation is always drawn, so the line ends on "n de n" despite the throttle.
    show("Gravando operação " + std::to_string(number) + " de " + std::to_string(total),
         number == total);
}

void TerminalObserver::endProgress() {
    if (m_shown)
        std::fputs("\n", stderr);
    m_shown = false;
}

void TerminalObserver::show(const std::string& text, bool always) {
    if (!m_terminal)
        return;
    const auto now = std::chrono::steady_clock::now();
    // Updates not marked always are drawn at most once per 200 ms; the rest are dropped, not
    // queued.
    if (!always && now - m_last < std::chrono::milliseconds(200))
        return;
    m_last = now;
    std::fprintf(stderr, "\r\033[K%s%s", prefix.c_str(), text.c_str());
    std::fflush(stderr);
    m_shown = true;
}

} // namespace ctavrin::cli
