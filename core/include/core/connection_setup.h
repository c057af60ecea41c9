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

// The embedded engine's root for a client library that has none of its own: Debian 13's
// client is Firebird 4's, whose root holds no engine, while the databases are Firebird 3's
// (their on-disk structure): the Firebird 3 server's root, with its engine, is named in
// FIREBIRD, as Debian's own tools name it, and the client's messages in FIREBIRD_MSG when that
// root has none. Nothing changes where FIREBIRD is set, or where the client's root is the
// Firebird 3 one (Debian 12).
void embeddedEngineRoot();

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
