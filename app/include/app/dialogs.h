#pragma once

#include <QString>

class QTranslator;
class QWidget;

namespace ctavrin {

// The message boxes the window shows. Tests put their own in place so that nothing
// waits on a modal box.
class Dialogs {
public:
    virtual ~Dialogs() = default;
    // Information box: information icon, one OK button.
    virtual void showMessage(const QString& text) = 0;
    // Error box: error icon, one OK button.
    virtual void showError(const QString& text) = 0;
};

// The real boxes, captioned with the program's title.
class MessageBoxDialogs : public Dialogs {
public:
    MessageBoxDialogs(QWidget* parent, QString title);
    void showMessage(const QString& text) override;
    void showError(const QString& text) override;

private:
    QWidget* m_parent;
    QString m_title;
};

// The program's title: the executable's file name cut at its first dot, every letter
// after the first in lower case ("CTavrin.exe" gives "Ctavrin").
QString programTitle(const QString& executablePath);

// Loads Qt's own texts in Brazilian Portuguese (the fields' context menus, the standard
// dialogs' buttons), whatever the machine's locale; call once the application exists.
// The translator, owned by the application; null when the translations are not installed,
// and Qt then speaks English.
QTranslator* installTranslations();

// A message text as a box shows it: a carriage return, alone or before a line feed,
// starts a new line. The text itself is not changed anywhere else.
QString displayText(const QString& text);

} // namespace ctavrin
