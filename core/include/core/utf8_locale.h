#pragma once

namespace ctavrin {

// Makes the locale the environment names a UTF-8 one for the characters, before Qt starts: Qt
// depends on UTF-8 and, in a POSIX locale (no LANG, as under cron or a bare systemd unit),
// switches to one itself with a warning of several lines on every start. When the
// environment's character set is not UTF-8, LC_CTYPE is set to its locale's UTF-8 form
// (pt_BR.ISO-8859-1 becomes pt_BR.UTF-8) or else C.UTF-8; LC_ALL, which outranks it, is spread
// over the other categories first, so that they keep what they were (numbers, dates, messages).
// A category naming a locale this machine lacks, which the C library takes for "C", is set to
// "C", so that the environment as a whole is taken. Nothing changes in a UTF-8 locale. Only the
// environment is set: the process's own locale is left as it was, "C", for Qt to apply. Called
// first thing in main, before any thread starts.
void useUtf8Locale();

} // namespace ctavrin
