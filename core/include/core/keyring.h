#pragma once

#include <QString>

#include <map>
#include <optional>
#include <utility>
#include <vector>

namespace ctavrin {

// The passwords of a settings file kept outside it: systemd's credentials and the desktop's
// keyring (the Secret Service of the session bus: GNOME Keyring, KWallet, KeePassXC).
//
// A keyring entry belongs to one settings file: its attributes are the file's absolute path
// ("arquivo") and the key of the settings file it stands for ("chave"), so two settings files
// keep two sets of passwords.
namespace keyring {

// How long one call to the keyring may take, in milliseconds; past that it counts as a
// keyring that did not answer.
constexpr int kWaitMs = 5000;

// The text the settings file is known by in the keyring: its absolute path, cleaned.
QString keyringPath(const QString& settingsFile);

// Whether there is a session bus to ask: DBUS_SESSION_BUS_ADDRESS is set. Without it the
// keyring is never asked (nor a bus started for it).
bool hasSessionBus();

// The content of $CREDENTIALS_DIRECTORY/<key> (systemd's LoadCredential=), one final
// newline dropped; nothing when the variable is unset or the file cannot be read.
std::optional<QString> credential(const QString& key);

// The passwords the keyring holds for the settings file, by key; a key it holds nothing for,
// or a keyring that is locked (it is never unlocked here: nothing prompts), absent or slower
// than kWaitMs, gives nothing. Never fails.
struct StoredPasswords {
    // The password of each key the keyring holds one for.
    std::map<QString, QString> passwords;
    // Why the keyring could not be read now, in a Portuguese sentence (no session bus, no
    // answer, no Secret Service, an entry of the file locked); empty when it answered, even
    // with nothing for the file.
    QString problem;
};
StoredPasswords read(const QString& settingsFile);

// Stores each (key, password) in the keyring's default collection for the settings file,
// replacing what it held. Returns empty text when all were stored; otherwise why not, in a
// Portuguese sentence (no session bus, no Secret Service, a locked keyring, no answer within
// kWaitMs). It never holds a password.
QString store(const QString& settingsFile,
              const std::vector<std::pair<QString, QString>>& passwords);

// Forgets the settings file's passwords in the keyring (for tests and tidy administrators).
// Returns empty text when done.
QString erase(const QString& settingsFile);

} // namespace keyring
} // namespace ctavrin
