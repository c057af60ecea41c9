#include "browse/display_formats.h"

#include <QDate>
#include <QDateTime>
#include <QLocale>

namespace ctavrin {

namespace {

// Money and decimals are shown as the back office reads them, whatever the machine's
// locale: "5.340,00".
const QLocale& brazil() {
    static const QLocale locale(QLocale::Portuguese, QLocale::Brazil);
    return locale;
}

// The date a value holds: a date, a date and time, or either as ISO text. Invalid when it
// holds none.
QDate dateOf(const QVariant& value) {
    switch (value.typeId()) {
    case QMetaType::QDate:
        return value.toDate();
    case QMetaType::QDateTime:
        return value.toDateTime().date();
    case QMetaType::QString: {
        const QString text = value.toString().trimmed();
        const QDate date = QDate::fromString(text, Qt::ISODate);
        return date.isValid() ? date : QDateTime::fromString(text, Qt::ISODate).date();
    }
    default:
        return {};
    }
}

} // namespace

QString formatForDisplay(const QString& format, const QVariant& value) {
    if (value.isNull())
        return {};
    if (format == kDate)
        if (const QDate date = dateOf(value); date.isValid())
            return date.toString(format);
    const QLocale& locale = brazil();
    switch (value.typeId()) {
    case QMetaType::Double:
    case QMetaType::Float:
        if (format == kMoney)
            return locale.toString(value.toDouble(), 'f', 2);
        return locale.toString(value.toDouble(), 'g', 15);
    case QMetaType::Int:
    case QMetaType::LongLong:
    case QMetaType::Short:
        return QString::number(value.toLongLong());
    default:
        return value.toString();
    }
}

} // namespace ctavrin
