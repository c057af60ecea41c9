#pragma once

// The display formats a column of a grid may have (TFieldDef::DisplayFormat), and the text
// a grid shows for a value under one.

#include <QString>
#include <QVariant>

namespace ctavrin {

// Money: thousands grouped and two decimals, with Brazilian separators whatever the
// process's locale ("5.340,00").
inline const QString kMoney = QStringLiteral(",0.00");

// A date as the back office reads it, day first: "01/12/2026". The value may be a date, a
// date and time, or a text holding either in ISO form ("2026-12-01", "2026-12-01T10:00:00",
// as the run records the service's dates); any other text shows as it is.
inline const QString kDate = QStringLiteral("dd/MM/yyyy");

// The text a grid shows for a value under a display format (empty: numbers in full with
// Brazilian separators, everything else as its text). A null value shows nothing.
QString formatForDisplay(const QString& format, const QVariant& value);

} // namespace ctavrin
