/*
 * Shows the program's information and error boxes under one title, gives a title from the
 * executable's name, and installs Qt's Brazilian Portuguese translations. Both boxes pass their
 * text through displayText, show it as plain text, and block in exec until closed.
 */
#include "app/dialogs.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QLibraryInfo>
#include <QMessageBox>
#include <QTranslator>

namespace ctavrin {

MessageBoxDialogs::MessageBoxDialogs(QWidget* parent, QString title)
    : m_parent(parent), m_title(std::move(title)) {}

void MessageBoxDialogs::showMessage(const QString& text) {
    QMessageBox box(QMessageBox::Information, m_title, displayText(text), QMessageBox::Ok,
                    m_parent);
    box.setTextFormat(Qt::PlainText);
    box.exec();
}

void MessageBoxDialogs::showError(const QString& text) {
    QMessageBox box(QMessageBox::Critical, m_title, displayText(text), QMessageBox::Ok, m_parent);
    box.setTextFormat(Qt::PlainText);
    box.exec();
}

// Keeps the file name up to its first dot, the first character as it is and the rest in lower
// case: "REPORT.EXE" gives "Report"; a name that starts with a dot gives an empty title.
QString programTitle(const QString& executablePath) {
    QString name = QFileInfo(executablePath).fileName();
    const qsizetype dot = name.indexOf(QLatin1Char('.'));
    if (dot >= 0)
        name.truncate(dot);
    if (name.isEmpty())
        return name;
    return name.left(1) + name.mid(1).toLower();
}

QTranslator* installTranslations() {
    // Parented to the application, so it lives as long as the application; on a failed load or
    // install it is deleted and nullptr is returned.
    auto* translator = new QTranslator(QCoreApplication::instance());
    if (translator->load(QStringLiteral("qtbase_pt_BR"),
                         QLibraryInfo::path(QLibraryInfo::TranslationsPath)) &&
        QCoreApplication::installTranslator(translator))
        return translator;
    delete translator;
    return nullptr;
}

QString displayText(const QString& text) {
    QString shown = text;
    // CRLF goes first so that it becomes one newline and not two: "a\r\nb" gives "a\nb".
    shown.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    shown.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    return shown;
}

} // namespace ctavrin
