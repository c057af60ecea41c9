#pragma once

#include <QString>

namespace ctavrin {

// A settings file of sections and key=value lines, read and written one key at a time.
//
// Creating it neither reads nor creates the file; each ReadString or WriteString is a
// complete operation on the file by itself.
//  - Section and key names match without regard to case.
//  - Blanks around keys and values are ignored on reading, and one pair of quotation
//    marks (single or double) enclosing the whole value is removed.
//  - A value is read up to 2047 characters.
//  - A key present with an empty value gives empty text; an absent key, section or file
//    gives the default. A file that cannot be read behaves as an absent file.
//  - Writing replaces the key's line in place, or adds it after the last line of its
//    section, or appends the section at the end of the file; all other lines stay as
//    they were, with their own line ends. New lines end in CR LF.
//  - UTF-16 files with a byte-order mark stay UTF-16, UTF-8 files stay UTF-8, and a file
//    that is not valid UTF-8 is read and written as Windows-1252. A new file is UTF-8 and
//    readable and writable by its owner only.
class IniFile {
public:
    static constexpr int kMaxValueLength = 2047;

    explicit IniFile(QString path);

    const QString& path() const { return m_path; }

    QString ReadString(const QString& section, const QString& key, const QString& def) const;

    // What stands in the way of reading the file as one that holds `section`: an empty text
    // when nothing does (the file holds it, or is absent, or holds nothing but blanks);
    // otherwise a message in Portuguese that names the file: it cannot be read, or it is
    // some other file (it has no such section).
    QString Problem(const QString& section) const;

    // Throws ctavrin::Error("Unable to write to <path>") when the file cannot be written.
    void WriteString(const QString& section, const QString& key, const QString& value);

private:
    QString m_path;
};

} // namespace ctavrin
