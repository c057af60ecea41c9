/*
 * Runs formatForDisplay on each case in a table, with the process's default locale set to that
 * case's locale first, and compares the result with the expected text. The default locale is saved
 * before the loop and restored after it.
 */
#include "browse/display_formats.h"

#include <QDate>
#include <QDateTime>
#include <QLocale>

#include <gtest/gtest.h>

namespace ctavrin::test {
namespace {

// Each format against the process's locale: money and numbers keep Brazilian separators
// whatever it is; dates show day first; a null shows nothing.
TEST(DisplayFormat, BrazilianInEveryLocale) {
    const QLocale brazil(QLocale::Portuguese, QLocale::Brazil);
    const QLocale us(QLocale::English, QLocale::UnitedStates);
    // An empty format is the no-format case: the value is shown as it stands, even a date-like
    // string.
    struct Case {
        QLocale locale;
        QString format;
        QVariant value;
        const char* shown;
    } cases[] = {
        {brazil, kMoney, 1234.5, "1.234,50"},
        {brazil, kMoney, 1234567.891, "1.234.567,89"},
        {brazil, kMoney, 0.0, "0,00"},
        {brazil, kMoney, -5.005, "-5,00"},
        {QLocale::c(), kMoney, 1234.5, "1.234,50"},
        {us, kMoney, 5340.0, "5.340,00"},
        {brazil, kMoney, QVariant(QMetaType(QMetaType::Double)), ""},
        {us, {}, 0.25, "0,25"},
        {us, {}, 7101, "7101"},
        {us, {}, QStringLiteral("12345678000195"), "12345678000195"},
        {us, kDate, QDate(2026, 12, 1), "01/12/2026"},
        {us, kDate, QDateTime(QDate(2027, 1, 9), QTime(23, 30)), "09/01/2027"},
        {us, kDate, QStringLiteral("2026-12-01"), "01/12/2026"},
        {us, kDate, QStringLiteral("2026-12-01T10:15:00"), "01/12/2026"},
        {us, kDate, QStringLiteral("2026-02-30"), "2026-02-30"},
        {us, kDate, QStringLiteral("a vista"), "a vista"},
        {us, kDate, QVariant(QMetaType(QMetaType::QString)), ""},
        {us, {}, QStringLiteral("2026-12-01"), "2026-12-01"},
    };
    // A default-constructed QLocale holds the current default. Restoring it keeps later tests in
    // this process from running under the last case's US locale.
    const QLocale saved;
    for (const Case& c : cases) {
        // Names the locale, format and value, so a failure points to its row.
        SCOPED_TRACE(c.locale.name().toStdString() + " " + c.format.toStdString() + " " +
                     c.value.toString().toStdString());
        QLocale::setDefault(c.locale);
        EXPECT_EQ(formatForDisplay(c.format, c.value), QString::fromUtf8(c.shown));
    }
    // Only EXPECT checks run in the loop, so this restore is always reached.
    QLocale::setDefault(saved);
}

} // namespace
} // namespace ctavrin::test
