// GLib's headers before Qt's: Qt's "signals" keyword would otherwise rename a member of GIO's.
#include <libsecret/secret.h>

#include "core/keyring.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>

namespace ctavrin::keyring {

namespace {

const char kAtributoArquivo[] = "arquivo";
const char kAtributoChave[] = "chave";

// The entries' schema: one password of one settings file.
const SecretSchema* esquema() {
    static const SecretSchema schema = [] {
        SecretSchema s{};
        s.name = "br.com.ctavrin.CTavrin.Senha";
        s.flags = SECRET_SCHEMA_NONE;
        s.attributes[0].name = kAtributoArquivo;
        s.attributes[0].type = SECRET_SCHEMA_ATTRIBUTE_STRING;
        s.attributes[1].name = kAtributoChave;
        s.attributes[1].type = SECRET_SCHEMA_ATTRIBUTE_STRING;
        return s;
    }();
    return &schema;
}

// The attributes of an entry, or of a search when `chave` is empty.
GHashTable* atributos(const QByteArray& arquivo, const QByteArray& chave = {}) {
    GHashTable* table = g_hash_table_new_full(g_str_hash, g_str_equal, nullptr, g_free);
    g_hash_table_insert(table, const_cast<char*>(kAtributoArquivo), g_strdup(arquivo.constData()));
    if (!chave.isEmpty())
        g_hash_table_insert(table, const_cast<char*>(kAtributoChave), g_strdup(chave.constData()));
    return table;
}

// One asynchronous call under way: the callback keeps its result. On the heap: a call that
// never ends (see Espera) is left to its callback, which then writes to it and nothing else.
struct Chamada {
    bool terminou = false;
    GAsyncResult* resultado = nullptr;

    static void pronta(GObject*, GAsyncResult* result, gpointer data) {
        auto* self = static_cast<Chamada*>(data);
        self->resultado = G_ASYNC_RESULT(g_object_ref(result));
        self->terminou = true;
    }
    ~Chamada() {
        if (resultado)
            g_object_unref(resultado);
    }
};

// The calls of one use of the keyring: run on a main context of their own (the window's
// event loop is not run meanwhile, and nothing of GLib's default context is touched), all
// of them within kWaitMs together.
class Espera {
public:
    Espera() : m_contexto(g_main_context_new()), m_cancelar(g_cancellable_new()) {
        g_main_context_push_thread_default(m_contexto);
        m_relogio.start();
    }
    ~Espera() {
        g_main_context_pop_thread_default(m_contexto);
        g_object_unref(m_cancelar);
        g_main_context_unref(m_contexto);
    }
    Espera(const Espera&) = delete;
    Espera& operator=(const Espera&) = delete;

    GCancellable* cancelar() const { return m_cancelar; }
    bool esgotou() const { return m_esgotou; }

    // Runs the context until the call ends or the time is up. The call then ends (true), or
    // is cancelled (false): a cancelled D-Bus call ends at once, and is waited for a
    // second more; one that still has not ended is left to itself with its Chamada.
    bool espera(Chamada*& chamada) {
        roda(*chamada, kWaitMs - m_relogio.elapsed());
        if (chamada->terminou)
            return true;
        m_esgotou = true;
        g_cancellable_cancel(m_cancelar);
        roda(*chamada, 1000);
        if (!chamada->terminou)
            chamada = nullptr; // left to its callback
        return false;
    }

private:
    void roda(const Chamada& chamada, qint64 ms) {
        if (chamada.terminou || ms <= 0)
            return;
        bool fim = false;
        GSource* relogio = g_timeout_source_new(static_cast<guint>(ms));
        g_source_set_callback(
            relogio,
            [](gpointer data) -> gboolean {
                *static_cast<bool*>(data) = true;
                return G_SOURCE_REMOVE;
            },
            &fim, nullptr);
        g_source_attach(relogio, m_contexto);
        while (!chamada.terminou && !fim)
            g_main_context_iteration(m_contexto, TRUE);
        g_source_destroy(relogio);
        g_source_unref(relogio);
    }

    GMainContext* m_contexto;
    GCancellable* m_cancelar;
    QElapsedTimer m_relogio;
    bool m_esgotou = false;
};

// A GError's message, taken and freed.
QString mensagem(GError* error) {
    const QString text = error ? QString::fromUtf8(error->message) : QString();
    if (error)
        g_error_free(error);
    return text;
}

// The session bus, within the wait; null when it cannot be had. GIO's shared connection
// would end the whole program when the bus goes away: this program's keeps running.
GDBusConnection* barramento(Espera& espera, QString& erro) {
    auto* chamada = new Chamada;
    g_bus_get(G_BUS_TYPE_SESSION, espera.cancelar(), &Chamada::pronta, chamada);
    if (!espera.espera(chamada)) {
        delete chamada;
        return nullptr;
    }
    GError* error = nullptr;
    GDBusConnection* connection = g_bus_get_finish(chamada->resultado, &error);
    delete chamada;
    if (!connection) {
        erro = mensagem(error);
        return nullptr;
    }
    g_dbus_connection_set_exit_on_close(connection, FALSE);
    return connection;
}

QString semBarramento() {
    return QStringLiteral("Não há chaveiro da sessão: não há barramento de sessão do D-Bus "
                          "(a variável DBUS_SESSION_BUS_ADDRESS está vazia).");
}

QString barramentoMudo(const QString& erro) {
    return QStringLiteral("O barramento de sessão do D-Bus não respondeu: %1").arg(erro);
}

QString semResposta() {
    return QStringLiteral("O chaveiro da sessão não respondeu em %1 segundos.").arg(kWaitMs / 1000);
}

} // namespace

QString keyringPath(const QString& arquivo) {
    return QDir::cleanPath(QFileInfo(arquivo).absoluteFilePath());
}

bool hasSessionBus() {
    return !qEnvironmentVariable("DBUS_SESSION_BUS_ADDRESS").trimmed().isEmpty();
}

std::optional<QString> credential(const QString& chave) {
    const QString pasta = qEnvironmentVariable("CREDENTIALS_DIRECTORY");
    if (pasta.isEmpty())
        return std::nullopt;
    const QString path = pasta + QLatin1Char('/') + chave;
    QFile file(path);
    if (!QFileInfo(path).isFile() || !file.open(QIODevice::ReadOnly))
        return std::nullopt;
    QByteArray content = file.read(1 << 20);
    if (content.endsWith('\n'))
        content.chop(1);
    return QString::fromUtf8(content);
}

StoredPasswords read(const QString& arquivo) {
    StoredPasswords lidas;
    if (!hasSessionBus()) {
        lidas.problem = semBarramento();
        return lidas;
    }
    Espera espera;
    QString erro;
    GDBusConnection* connection = barramento(espera, erro);
    if (!connection) {
        lidas.problem = espera.esgotou() ? semResposta() : barramentoMudo(erro);
        return lidas;
    }
    // Every entry of the file, locked ones too, without unlocking any: a locked one has no
    // secret to give, and counts as none.
    auto* chamada = new Chamada;
    GHashTable* attributes = atributos(keyringPath(arquivo).toUtf8());
    secret_service_search(
        nullptr, esquema(), attributes,
        static_cast<SecretSearchFlags>(SECRET_SEARCH_ALL | SECRET_SEARCH_LOAD_SECRETS),
        espera.cancelar(), &Chamada::pronta, chamada);
    g_hash_table_unref(attributes);
    if (espera.espera(chamada)) {
        GError* error = nullptr;
        GList* items = secret_service_search_finish(nullptr, chamada->resultado, &error);
        if (const QString falha = mensagem(error); !falha.isEmpty())
            lidas.problem = QStringLiteral("O chaveiro da sessão não respondeu: %1").arg(falha);
        for (GList* l = items; l; l = l->next) {
            auto* item = static_cast<SecretItem*>(l->data);
            SecretValue* value = secret_item_get_secret(item);
            if (!value) {
                // Locked: it is there, and is not unlocked here.
                lidas.problem = QStringLiteral("O chaveiro da sessão está trancado.");
                continue;
            }
            GHashTable* found = secret_item_get_attributes(item);
            const char* chave =
                static_cast<const char*>(g_hash_table_lookup(found, kAtributoChave));
            const QString senha = QString::fromUtf8(secret_value_get_text(value));
            if (chave)
                lidas.passwords.try_emplace(QString::fromUtf8(chave), senha);
            g_hash_table_unref(found);
            secret_value_unref(value);
        }
        g_list_free_full(items, g_object_unref);
    } else {
        lidas.problem = semResposta();
    }
    delete chamada;
    g_object_unref(connection);
    return lidas;
}

QString store(const QString& arquivo, const std::vector<std::pair<QString, QString>>& senhas) {
    if (!hasSessionBus())
        return semBarramento();
    Espera espera;
    QString erro;
    GDBusConnection* connection = barramento(espera, erro);
    if (!connection)
        return espera.esgotou() ? semResposta() : barramentoMudo(erro);
    const QString caminho = keyringPath(arquivo);
    for (const auto& [chave, senha] : senhas) {
        const QString rotulo =
            QStringLiteral("CTavrin: %1 de %2").arg(chave, QDir::toNativeSeparators(caminho));
        auto* chamada = new Chamada;
        GHashTable* attributes = atributos(caminho.toUtf8(), chave.toUtf8());
        secret_password_storev(esquema(), attributes, SECRET_COLLECTION_DEFAULT,
                               rotulo.toUtf8().constData(), senha.toUtf8().constData(),
                               espera.cancelar(), &Chamada::pronta, chamada);
        g_hash_table_unref(attributes);
        if (!espera.espera(chamada)) {
            delete chamada;
            erro = semResposta();
            break;
        }
        GError* error = nullptr;
        const bool ok = secret_password_store_finish(chamada->resultado, &error);
        delete chamada;
        if (!ok) {
            erro = QStringLiteral("O chaveiro da sessão não guardou as senhas: %1")
                       .arg(mensagem(error));
            break;
        }
    }
    g_object_unref(connection);
    return erro;
}

QString erase(const QString& arquivo) {
    if (!hasSessionBus())
        return QStringLiteral("Não há barramento de sessão do D-Bus.");
    Espera espera;
    QString erro;
    GDBusConnection* connection = barramento(espera, erro);
    if (!connection)
        return espera.esgotou() ? semResposta() : erro;
    auto* chamada = new Chamada;
    GHashTable* attributes = atributos(keyringPath(arquivo).toUtf8());
    secret_password_clearv(esquema(), attributes, espera.cancelar(), &Chamada::pronta, chamada);
    g_hash_table_unref(attributes);
    if (espera.espera(chamada)) {
        GError* error = nullptr;
        secret_password_clear_finish(chamada->resultado, &error);
        erro = mensagem(error);
    } else {
        erro = semResposta();
    }
    delete chamada;
    g_object_unref(connection);
    return erro;
}

} // namespace ctavrin::keyring
