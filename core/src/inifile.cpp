#include "core/inifile.h"

#include "common/text.h"
#include "database/errors.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStringConverter>
#include <QStringDecoder>
#include <QStringEncoder>

#include <optional>
#include <vector>

#include <cerrno>
#include <cstring>

#include <sys/stat.h>

namespace ctavrin {

namespace {

enum class Encoding { Utf8, Utf8Bom, Utf16LE, Utf16BE, Windows1252 };

const char* const kWindows1252 = "windows-1252";

struct Line {
    QString text;
    QString end; // "\r\n", "\n" or empty for a last line without an end
};

struct Document {
    bool exists = false;
    Encoding encoding = Encoding::Utf8;
    std::vector<Line> lines;
};

QString decode(const QByteArray& bytes, Encoding& encoding) {
    if (bytes.startsWith("\xFF\xFE")) {
        encoding = Encoding::Utf16LE;
        return QStringDecoder(QStringConverter::Utf16LE)(bytes.mid(2));
    }
    if (bytes.startsWith("\xFE\xFF")) {
        encoding = Encoding::Utf16BE;
        return QStringDecoder(QStringConverter::Utf16BE)(bytes.mid(2));
    }
    if (bytes.startsWith("\xEF\xBB\xBF")) {
        encoding = Encoding::Utf8Bom;
        return QStringDecoder(QStringConverter::Utf8)(bytes.mid(3));
    }
    QStringDecoder utf8(QStringConverter::Utf8, QStringConverter::Flag::Stateless);
    QString text = utf8(bytes);
    if (!utf8.hasError()) {
        encoding = Encoding::Utf8;
        return text;
    }
    // Not UTF-8: a file written by a Windows program in its ANSI code page.
    encoding = Encoding::Windows1252;
    QStringDecoder ansi(kWindows1252);
    if (ansi.isValid())
        return ansi(bytes);
    return QString::fromLatin1(bytes);
}

QByteArray encode(const QString& text, Encoding encoding) {
    switch (encoding) {
    case Encoding::Utf16LE:
        return QByteArray("\xFF\xFE", 2)
            .append(QStringEncoder(QStringConverter::Utf16LE).encode(text));
    case Encoding::Utf16BE:
        return QByteArray("\xFE\xFF", 2)
            .append(QStringEncoder(QStringConverter::Utf16BE).encode(text));
    case Encoding::Utf8Bom:
        return QByteArray("\xEF\xBB\xBF").append(text.toUtf8());
    case Encoding::Windows1252: {
        QStringEncoder ansi(kWindows1252);
        if (ansi.isValid())
            return QByteArray(ansi.encode(text));
        return text.toLatin1();
    }
    case Encoding::Utf8:
        break;
    }
    return text.toUtf8();
}

Document load(const QString& path) {
    Document doc;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return doc;
    const QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError)
        return doc;
    doc.exists = true;
    const QString text = decode(bytes, doc.encoding);
    qsizetype start = 0;
    while (start < text.size()) {
        const qsizetype nl = text.indexOf(QLatin1Char('\n'), start);
        if (nl < 0) {
            doc.lines.push_back({text.mid(start), QString()});
            break;
        }
        const bool crlf = nl > start && text.at(nl - 1) == QLatin1Char('\r');
        const qsizetype lineEnd = crlf ? nl - 1 : nl;
        doc.lines.push_back({text.mid(start, lineEnd - start),
                             crlf ? QStringLiteral("\r\n") : QStringLiteral("\n")});
        start = nl + 1;
    }
    return doc;
}

// The line's text without the blanks around it (common/text.h: spaces, tabs, controls).
QString trimBlanks(QStringView s) {
    const std::u16string_view text = trimmed(std::u16string_view(s.utf16(), s.size()));
    return QString(reinterpret_cast<const QChar*>(text.data()),
                   static_cast<qsizetype>(text.size()));
}

// The section name of a "[name]" line, or nothing when the line is no section header.
std::optional<QString> sectionName(const QString& line) {
    const QString t = trimBlanks(line);
    if (!t.startsWith(QLatin1Char('[')))
        return std::nullopt;
    const qsizetype close = t.indexOf(QLatin1Char(']'));
    if (close < 0)
        return std::nullopt;
    return trimBlanks(QStringView(t).mid(1, close - 1));
}

bool isComment(const QString& line) {
    const QString t = trimBlanks(line);
    return t.startsWith(QLatin1Char(';'));
}

// Splits a "key=value" line; nothing for lines that hold no key.
std::optional<std::pair<QString, QString>> keyValue(const QString& line) {
    if (isComment(line))
        return std::nullopt;
    const qsizetype eq = line.indexOf(QLatin1Char('='));
    if (eq < 0)
        return std::nullopt;
    return std::make_pair(trimBlanks(QStringView(line).left(eq)),
                          trimBlanks(QStringView(line).mid(eq + 1)));
}

bool sameName(const QString& a, const QString& b) {
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

QString unquote(const QString& value) {
    if (value.size() >= 2) {
        const QChar first = value.front();
        if ((first == QLatin1Char('"') || first == QLatin1Char('\'')) && value.back() == first)
            return value.mid(1, value.size() - 2);
    }
    return value;
}

struct SectionRange {
    size_t header;
    size_t end; // one past the section's last line
};

std::optional<SectionRange> findSection(const Document& doc, const QString& section) {
    for (size_t i = 0; i < doc.lines.size(); ++i) {
        const auto name = sectionName(doc.lines[i].text);
        if (!name || !sameName(*name, section))
            continue;
        size_t end = i + 1;
        while (end < doc.lines.size() && !sectionName(doc.lines[end].text))
            ++end;
        return SectionRange{i, end};
    }
    return std::nullopt;
}

std::optional<size_t> findKey(const Document& doc, const SectionRange& range, const QString& key) {
    for (size_t i = range.header + 1; i < range.end; ++i) {
        const auto kv = keyValue(doc.lines[i].text);
        if (kv && sameName(kv->first, key))
            return i;
    }
    return std::nullopt;
}

const QString kCrLf = QStringLiteral("\r\n");

// Whether the path names a file: its entry is in its folder and leads somewhere, even where
// it cannot be followed (a loop of symbolic links). A symbolic link to nothing names no file.
// `cause` is errno of following it, 0 when it could be followed.
bool isThere(const QString& path, int& cause) {
    const QByteArray name = QFile::encodeName(path);
    struct stat status {};
    cause = 0;
    if (::stat(name.constData(), &status) == 0)
        return true;
    cause = errno;
    if (cause == ENOENT || cause == ENOTDIR)
        return false;
    return ::lstat(name.constData(), &status) == 0;
}

// Why a file that is there could not be read, for the user.
QString whyUnreadable(const QString& path, int cause, const QFile& file) {
    if (cause == ELOOP)
        return QStringLiteral("laço de links simbólicos");
    if (cause == EACCES || (cause == 0 && !QFileInfo(path).isReadable()))
        return QStringLiteral("sem permissão de leitura");
    if (cause != 0)
        return QString::fromLocal8Bit(std::strerror(cause));
    return file.errorString();
}

} // namespace

IniFile::IniFile(QString path) : m_path(std::move(path)) {}

QString IniFile::Problem(const QString& section) const {
    int cause = 0;
    if (!isThere(m_path, cause))
        return {};
    QFile file(m_path);
    bool readable = cause == 0 && file.open(QIODevice::ReadOnly);
    if (readable) {
        file.readAll();
        readable = file.error() == QFileDevice::NoError;
    }
    if (!readable)
        return QStringLiteral("O arquivo de configuração %1 existe, mas não pode ser lido (%2). "
                              "Peça ao administrador permissão de leitura nele.")
            .arg(QDir::toNativeSeparators(m_path), whyUnreadable(m_path, cause, file));
    file.close();
    const Document doc = load(m_path);
    bool blank = true;
    for (const Line& line : doc.lines) {
        if (const auto name = sectionName(line.text);
            name && name->compare(section, Qt::CaseInsensitive) == 0)
            return {};
        blank = blank && trimBlanks(line.text).isEmpty();
    }
    if (blank)
        return {};
    return QStringLiteral("O arquivo de configuração %1 não tem a seção [%2]: não é um arquivo de "
                          "configuração deste programa. Confira o arquivo, ou apague-o para "
                          "começar dos valores padrão.")
        .arg(QDir::toNativeSeparators(m_path), section);
}

QString IniFile::ReadString(const QString& section, const QString& key, const QString& def) const {
    if (key.isEmpty())
        return def;
    const Document doc = load(m_path);
    const auto range = findSection(doc, section);
    if (!range)
        return def;
    const auto index = findKey(doc, *range, key);
    if (!index)
        return def;
    return unquote(keyValue(doc.lines[*index].text)->second).left(kMaxValueLength);
}

void IniFile::WriteString(const QString& section, const QString& key, const QString& value) {
    Document doc = load(m_path);
    const QString line = key + QLatin1Char('=') + value;

    if (const auto range = findSection(doc, section)) {
        if (const auto index = findKey(doc, *range, key)) {
            doc.lines[*index].text = line;
        } else {
            // After the section's last line that is not blank.
            size_t at = range->end;
            while (at > range->header + 1 && trimBlanks(doc.lines[at - 1].text).isEmpty())
                --at;
            if (doc.lines[at - 1].end.isEmpty())
                doc.lines[at - 1].end = kCrLf;
            doc.lines.insert(doc.lines.begin() + static_cast<std::ptrdiff_t>(at), {line, kCrLf});
        }
    } else {
        if (!doc.lines.empty() && doc.lines.back().end.isEmpty())
            doc.lines.back().end = kCrLf;
        doc.lines.push_back({QLatin1Char('[') + section + QLatin1Char(']'), kCrLf});
        doc.lines.push_back({line, kCrLf});
    }

    QString text;
    for (const Line& l : doc.lines)
        text += l.text + l.end;
    const QByteArray bytes = encode(text, doc.encoding);

    const QString fullPath = QFileInfo(m_path).absoluteFilePath();
    auto fail = [&]() {
        throw Error(QStringLiteral("Unable to write to %1").arg(fullPath).toStdString());
    };

    const QFileInfo info(m_path);
    // A file that exists but could not be read is never replaced: its lines would be lost.
    // Nor is a loop of symbolic links replaced by a file.
    int cause = 0;
    if (isThere(m_path, cause) && (cause != 0 || !info.isWritable() || !doc.exists))
        fail();
    // Written to a temporary file beside it and renamed over it, so that a failed write
    // never leaves half a file.
    QSaveFile file(m_path);
    // A writable file in a directory where no temporary file can be made is written in place.
    file.setDirectWriteFallback(true);
    if (!file.open(QIODevice::WriteOnly))
        fail();
    if (!doc.exists)
        file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    if (file.write(bytes) != bytes.size())
        fail();
    if (!file.commit())
        fail();
}

} // namespace ctavrin
