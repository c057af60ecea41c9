// GLib's headers before Qt's: Qt's "signals" keyword would otherwise rename a member of GIO's.
#include <libsecret/secret.h>

#include "core/keyring.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>

namespace ctavrin::keyring {

namespace {

const char kFileAttribute[] = "arquivo";
const char kKeyAttribute[] = "chave";

// The entries' schema: one password of one settings file.
const SecretSchema* passwordSchema() {
    static const SecretSchema schema = [] {
        SecretSchema s{};
        s.name = "br.com.ctavrin.CTavrin.Senha";
        s.flags = SECRET_SCHEMA_NONE;
        s.attributes[0].name = kFileAttribute;
        s.attributes[0].type = SECRET_SCHEMA_ATTRIBUTE_STRING;
        s.attributes[1].name = kKeyAttribute;
        s.attributes[1].type = SECRET_SCHEMA_ATTRIBUTE_STRING;
        return s;
    }();
    return &schema;
}

// The attributes of an entry, or of a search when `key` is empty.
GHashTable* attributesOf(const QByteArray& settingsFile, const QByteArray& key = {}) {
    GHashTable* table = g_hash_table_new_full(g_str_hash, g_str_equal, nullptr, g_free);
    g_hash_table_insert(table, const_cast<char*>(kFileAttribute),
                        g_strdup(settingsFile.constData()));
    if (!key.isEmpty())
        g_hash_table_insert(table, const_cast<char*>(kKeyAttribute), g_strdup(key.constData()));
    return table;
}

// One asynchronous call under way: the callback keeps its result. On the heap: a call that
// never ends (see Wait) is left to its callback, which then writes to it and nothing else.
struct Call {
    bool done = false;
    GAsyncResult* result = nullptr;

    static void ready(GObject*, GAsyncResult* result, gpointer data) {
        auto* self = static_cast<Call*>(data);
        self->result = G_ASYNC_RESULT(g_object_ref(result));
        self->done = true;
    }
    ~Call() {
        if (result)
            g_object_unref(result);
    }
};

// The calls of one use of the keyring: run on a main context of their own (the window's
// event loop is not run meanwhile, and nothing of GLib's default context is touched), all
// of them within kWaitMs together.
class Wait {
public:
    Wait() : m_context(g_main_context_new()), m_cancellable(g_cancellable_new()) {
        g_main_context_push_thread_default(m_context);
        m_clock.start();
    }
    ~Wait() {
        g_main_context_pop_thread_default(m_context);
        g_object_unref(m_cancellable);
        g_main_context_unref(m_context);
    }
    Wait(const Wait&) = delete;
    Wait& operator=(const Wait&) = delete;

    GCancellable* cancellable() const { return m_cancellable; }
    bool timedOut() const { return m_timedOut; }

    // Runs the context until the call ends or the time is up. The call then ends (true), or
    // is cancelled (false): a cancelled D-Bus call ends at once, and is waited for a
    // second more; one that still has not ended is left to itself with its Call.
    bool finish(Call*& call) {
        iterate(*call, kWaitMs - m_clock.elapsed());
        if (call->done)
            return true;
        m_timedOut = true;
        g_cancellable_cancel(m_cancellable);
        iterate(*call, 1000);
        if (!call->done)
            call = nullptr; // left to its callback
        return false;
    }

private:
    void iterate(const Call& call, qint64 ms) {
        if (call.done || ms <= 0)
            return;
        bool over = false;
        GSource* timer = g_timeout_source_new(static_cast<guint>(ms));
        g_source_set_callback(
            timer,
            [](gpointer data) -> gboolean {
                *static_cast<bool*>(data) = true;
                return G_SOURCE_REMOVE;
            },
            &over, nullptr);
        g_source_attach(timer, m_context);
        while (!call.done && !over)
            g_main_context_iteration(m_context, TRUE);
        g_source_destroy(timer);
        g_source_unref(timer);
    }

    GMainContext* m_context;
    GCancellable* m_cancellable;
    QElapsedTimer m_clock;
    bool m_timedOut = false;
};

// A GError's message, taken and freed.
QString takeMessage(GError* error) {
    const QString text = error ? QString::fromUtf8(error->message) : QString();
    if (error)
        g_error_free(error);
    return text;
}

// The session bus, within the wait; null when it cannot be had. GIO's shared connection
// would end the whole program when the bus goes away: this program's keeps running.
GDBusConnection* sessionBus(Wait& wait, QString& problem) {
    auto* call = new Call;
    g_bus_get(G_BUS_TYPE_SESSION, wait.cancellable(), &Call::ready, call);
    if (!wait.finish(call)) {
        delete call;
        return nullptr;
    }
    GError* error = nullptr;
    GDBusConnection* connection = g_bus_get_finish(call->result, &error);
    delete call;
    if (!connection) {
        problem = takeMessage(error);
        return nullptr;
    }
    g_dbus_connection_set_exit_on_close(connection, FALSE);
    return connection;
}

QString noSessionBus() {
    return QStringLiteral("Não há chaveiro da sessão: não há barramento de sessão do D-Bus "
                          "(a variável DBUS_SESSION_BUS_ADDRESS está vazia).");
}

QString silentBus(const QString& problem) {
    return QStringLiteral("O barramento de sessão do D-Bus não respondeu: %1").arg(problem);
}

QString noAnswer() {
    return QStringLiteral("O chaveiro da sessão não respondeu em %1 segundos.").arg(kWaitMs / 1000);
}

} // namespace

QString keyringPath(const QString& settingsFile) {
    return QDir::cleanPath(QFileInfo(settingsFile).absoluteFilePath());
}

bool hasSessionBus() {
    return !qEnvironmentVariable("DBUS_SESSION_BUS_ADDRESS").trimmed().isEmpty();
}

std::optional<QString> credential(const QString& key) {
    const QString folder = qEnvironmentVariable("CREDENTIALS_DIRECTORY");
    if (folder.isEmpty())
        return std::nullopt;
    const QString path = folder + QLatin1Char('/') + key;
    QFile file(path);
    if (!QFileInfo(path).isFile() || !file.open(QIODevice::ReadOnly))
        return std::nullopt;
    QByteArray content = file.read(1 << 20);
    if (content.endsWith('\n'))
        content.chop(1);
    return QString::fromUtf8(content);
}

StoredPasswords read(const QString& settingsFile) {
    StoredPasswords stored;
    if (!hasSessionBus()) {
        stored.problem = noSessionBus();
        return stored;
    }
    Wait wait;
    QString problem;
    GDBusConnection* connection = sessionBus(wait, problem);
    if (!connection) {
        stored.problem = wait.timedOut() ? noAnswer() : silentBus(problem);
        return stored;
    }
    // Every entry of the file, locked ones too, without unlocking any: a locked one has no
    // secret to give, and counts as none.
    auto* call = new Call;
    GHashTable* attributes = attributesOf(keyringPath(settingsFile).toUtf8());
    secret_service_search(
        nullptr, passwordSchema(), attributes,
        static_cast<SecretSearchFlags>(SECRET_SEARCH_ALL | SECRET_SEARCH_LOAD_SECRETS),
        wait.cancellable(), &Call::ready, call);
    g_hash_table_unref(attributes);
    if (wait.finish(call)) {
        GError* error = nullptr;
        GList* items = secret_service_search_finish(nullptr, call->result, &error);
        if (const QString failure = takeMessage(error); !failure.isEmpty())
            stored.problem = QStringLiteral("O chaveiro da sessão não respondeu: %1").arg(failure);
        for (GList* l = items; l; l = l->next) {
            auto* item = static_cast<SecretItem*>(l->data);
            SecretValue* value = secret_item_get_secret(item);
            if (!value) {
                // Locked: it is there, and is not unlocked here.
                stored.problem = QStringLiteral("O chaveiro da sessão está trancado.");
                continue;
            }
            GHashTable* found = secret_item_get_attributes(item);
            const char* key = static_cast<const char*>(g_hash_table_lookup(found, kKeyAttribute));
            const QString password = QString::fromUtf8(secret_value_get_text(value));
            if (key)
                stored.passwords.try_emplace(QString::fromUtf8(key), password);
            g_hash_table_unref(found);
            secret_value_unref(value);
        }
        g_list_free_full(items, g_object_unref);
    } else {
        stored.problem = noAnswer();
    }
    delete call;
    g_object_unref(connection);
    return stored;
}

QString store(const QString& settingsFile,
              const std::vector<std::pair<QString, QString>>& passwords) {
    if (!hasSessionBus())
        return noSessionBus();
    Wait wait;
    QString problem;
    GDBusConnection* connection = sessionBus(wait, problem);
    if (!connection)
        return wait.timedOut() ? noAnswer() : silentBus(problem);
    const QString path = keyringPath(settingsFile);
    for (const auto& [key, password] : passwords) {
        const QString label =
            QStringLiteral("CTavrin: %1 de %2").arg(key, QDir::toNativeSeparators(path));
        auto* call = new Call;
        GHashTable* attributes = attributesOf(path.toUtf8(), key.toUtf8());
        secret_password_storev(passwordSchema(), attributes, SECRET_COLLECTION_DEFAULT,
                               label.toUtf8().constData(), password.toUtf8().constData(),
                               wait.cancellable(), &Call::ready, call);
        g_hash_table_unref(attributes);
        if (!wait.finish(call)) {
            delete call;
            problem = noAnswer();
            break;
        }
        GError* error = nullptr;
        const bool ok = secret_password_store_finish(call->result, &error);
        delete call;
        if (!ok) {
            problem = QStringLiteral("O chaveiro da sessão não guardou as senhas: %1")
                          .arg(takeMessage(error));
            break;
        }
    }
    g_object_unref(connection);
    return problem;
}

QString erase(const QString& settingsFile) {
    if (!hasSessionBus())
        return QStringLiteral("Não há barramento de sessão do D-Bus.");
    Wait wait;
    QString problem;
    GDBusConnection* connection = sessionBus(wait, problem);
    if (!connection)
        return wait.timedOut() ? noAnswer() : problem;
    auto* call = new Call;
    GHashTable* attributes = attributesOf(keyringPath(settingsFile).toUtf8());
    secret_password_clearv(passwordSchema(), attributes, wait.cancellable(), &Call::ready, call);
    g_hash_table_unref(attributes);
    if (wait.finish(call)) {
        GError* error = nullptr;
        secret_password_clear_finish(call->result, &error);
        problem = takeMessage(error);
    } else {
        problem = noAnswer();
    }
    delete call;
    g_object_unref(connection);
    return problem;
}

} // namespace ctavrin::keyring
