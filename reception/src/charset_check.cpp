/*
 * Finds the first character of an operation's text fields that the database's default character
 * set cannot hold, and describes it as a Portuguese sentence. unrepresentable reads the character
 * set name from rdb$database and maps it to an iconv converter name. It then checks the
 * operation's row, followed by each title's row in order. Each non-ASCII character of a string
 * value is converted on its own, and the first one that fails names the code point, the field, the
 * title and the operation. The result is empty when the set cannot be read, has no converter name,
 * cannot be opened by iconv, or holds every character.
 */
#include "charset_check.h"

#include "binding/records.h"
#include "common/text.h"
#include "database/connection.h"
#include "reception/rows.h"

#include <QRegularExpression>
#include <QSqlQuery>
#include <QString>
#include <QVariant>

#include <cstdio>
#include <optional>

#include <iconv.h>

namespace ctavrin::reception {

namespace {

// The name the C library's converter knows a Firebird character set by ("WIN1252" is
// "WINDOWS-1252"); empty for the sets that hold every character or take any octet.
QByteArray converterName(const QString& charset) {
    // "ISO8859_1" gives "ISO-8859-1". Any other name goes to iconv unchanged, and if iconv does
    // not know it, firstUnrepresentable finds nothing.
    static const QRegularExpression windows(QStringLiteral("^WIN(\\d+)$"));
    static const QRegularExpression iso(QStringLiteral("^ISO8859_(\\d+)$"));
    if (const auto m = windows.match(charset); m.hasMatch())
        return "WINDOWS-" + m.captured(1).toLatin1();
    if (const auto m = iso.match(charset); m.hasMatch())
        return "ISO-8859-" + m.captured(1).toLatin1();
    if (charset == QLatin1String("UTF8") || charset == QLatin1String("UNICODE_FSS") ||
        charset == QLatin1String("NONE") || charset == QLatin1String("OCTETS") || charset.isEmpty())
        return {};
    return charset.toLatin1();
}

// The first character of `value` that the character set `to` (a converter name) has no
// place for, or nothing.
std::optional<char32_t> firstUnrepresentable(const QString& value, const QByteArray& to) {
    // A converter that cannot be opened reports no character, so the check never blocks a message.
    iconv_t converter = iconv_open(to.constData(), "UTF-8");
    if (converter == reinterpret_cast<iconv_t>(-1))
        return std::nullopt;
    std::optional<char32_t> found;
    for (const char32_t c : value.toUcs4()) {
        // Characters below U+0080 are skipped, and only the others are tried.
        if (c < 0x80)
            continue;
        // Characters are converted one at a time so the failing one is known. A single character's
        // output fits the 16-byte buffer.
        QByteArray in = QString::fromUcs4(&c, 1).toUtf8();
        char out[16];
        char* inAt = in.data();
        size_t inLeft = static_cast<size_t>(in.size());
        char* outAt = out;
        size_t outLeft = sizeof out;
        // The conversion state is reset so that no shift state left by the previous character
        // affects this one.
        iconv(converter, nullptr, nullptr, nullptr, nullptr);
        // iconv returns (size_t)-1 when it cannot convert the input.
        if (iconv(converter, &inAt, &inLeft, &outAt, &outLeft) == static_cast<size_t>(-1)) {
            found = c;
            break;
        }
    }
    iconv_close(converter);
    return found;
}

} // namespace

std::string unrepresentable(TConnection& connection, const binding::TJSONResult& op,
                            const std::string& taxNumber) {
    QString charset;
    try {
        // An exception while reading the character set gives an empty result rather than a second
        // error.
        QSqlQuery query(connection.Database());
        if (query.exec(QStringLiteral("select trim(rdb$character_set_name) from rdb$database")) &&
            query.next())
            charset = query.value(0).toString().trimmed().toUpper();
    } catch (...) {
        return {};
    }
    const QByteArray to = converterName(charset);
    if (to.isEmpty())
        return {};
    auto look = [&](const FieldValues& row, const std::string& where) -> std::string {
        for (const FieldValue& field : row) {
            // Only string values are checked, so numbers, dates and nulls are never blamed.
            if (field.Value.typeId() != QMetaType::QString)
                continue;
            if (const auto c = firstUnrepresentable(field.Value.toString(), to)) {
                char code[16];
                // %04X pads to four hex digits: U+E9 gives "U+00E9".
                std::snprintf(code, sizeof code, "U+%04X", static_cast<unsigned>(*c));
                return "O caractere " + std::string(code) + " (" +
                       QString::fromUcs4(&*c, 1).toStdString() + ") do campo " +
                       field.Name.toStdString() + where + " não existe no conjunto de caracteres " +
                       charset.toStdString() +
                       " do banco de dados e não pode ser gravado. Peça ao responsável pelo "
                       "serviço que corrija o cadastro.";
            }
        }
        return {};
    };
    const std::string opWhere = " da operação " + printable(op.id());
    // The operation's own fields come first, then each title in order, and the first character
    // found ends the search.
    if (auto found = look(operationRow(op, taxNumber), opWhere); !found.empty())
        return found;
    if (const auto* titles = op.operations_titles())
        for (const binding::TItems* t : titles->Items())
            if (auto found = look(titleRow(op, *t), " do título " + printable(t->id()) + opWhere);
                !found.empty())
                return found;
    return {};
}

} // namespace ctavrin::reception
