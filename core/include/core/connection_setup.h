#pragma once

#include "core/settings.h"

#include <QString>

namespace ctavrin {

class TConnection;

// The database as the settings name it: the login, the server (empty for the embedded
// engine) and the path (Settings::userTavrin, passTavrin, hostTavrin, bancoTavrin). The window,
// the reception session (ctavrin-receive's too) and the connection check all set their
// connections up here.

// The folder where the embedded engine (an empty server) keeps its lock files, set in
// FIREBIRD_LOCK before the engine starts. Unless the person set FIREBIRD_LOCK, it is one of
// the user's own: $XDG_RUNTIME_DIR/ctavrin-firebird, else ctavrin-firebird-<uid> in the
// temporary folder, made with mode 0700. The engine's default, /tmp/firebird, belongs to the
// machine's Firebird: an ordinary user cannot write there, and root would share it with the
// server. Empty when no such folder can be had safely (one that is not a folder of the
// user's own, say); the engine's default then stands.
QString embeddedLockFolder();

// The major version of a Firebird database file's on-disk structure, read from its header
// page: 12 for a file of Firebird 3, 13 for one of Firebird 4 or 5. Each engine opens the files
// of its own structure only ("unsupported on-disk structure"). 0 when the file cannot be read
// or holds no Firebird database.
int onDiskStructure(const QString& path);
// The structure of the back office's databases (Firebird 3's).
inline constexpr int kFirebird3Structure = 12;

// The Firebird root, among the releases' roots under `libraries` (<libraries>/<arch>/firebird/
// <release>, as Debian installs them), whose embedded engine opens files of that structure
// (plugins/libEngine<structure>.so); the newest release's when several do. Empty when no
// engine installed here opens them.
QString engineRootFor(int structure, const QString& libraries = QStringLiteral("/usr/lib"));

// The embedded engine's root for the database file opened directly: the root of the engine that
// reads the file's structure (engineRootFor), named in FIREBIRD, whatever release the client
// library is. Debian 13's client is Firebird 4's, whose root holds no engine or Firebird 4's,
// while the back office's files are Firebird 3's; on Debian 12 both are Firebird 3's. When that
// root has no messages of its own, the client's are named in FIREBIRD_MSG. A file that cannot
// be read is taken for Firebird 3's. Nothing changes where FIREBIRD is set, nor where no engine
// installed opens the file (the open then fails, naming the package to install). The client
// reads its root once: only the first call of the program chooses.
void embeddedEngineRoot(const QString& database);

// Gives the connection the settings' login, server and database; for the embedded engine,
// a lock folder of the user's own (embeddedLockFolder) and its root (embeddedEngineRoot)
// first. Opens nothing.
void configureConnection(TConnection& connection, const Settings& settings);
// configureConnection, then opens the connection. Throws Error with the cause.
void openConnection(TConnection& connection, const Settings& settings);
// Whether the connection is set for the server and database the settings name (a new host
// or path makes the window open the database anew).
bool sameDatabase(const TConnection& connection, const Settings& settings);

// Keeps the Qt database driver's notes that are nothing for a person to act on off standard
// error: Qt 6.8's Firebird driver looks for the engine's time zones in every database and
// warns, on every start, when a Firebird 3 database has none ("RDB$TIME_ZONES"). Every other
// message goes on as before. Called once, at the program's start.
void quietDriverNoise();

} // namespace ctavrin
