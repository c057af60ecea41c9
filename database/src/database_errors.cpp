// The texts of database errors as the user reads them, and the SQLCODE a DatabaseError
// carries.

#include "database_errors.h"

#include "database/connection.h"

#include <QRegularExpression>
#include <QSqlError>
#include <QStringList>

#include <initializer_list>

namespace ctavrin {

QString engineText(const QSqlError& error) {
    const QString database = error.databaseText().trimmed();
    const QString driver = error.driverText().trimmed();
    if (database.isEmpty())
        return driver;
    if (driver.isEmpty())
        return database;
    return database + QLatin1Char('\n') + driver;
}

namespace {

bool containsAny(const QString& text, std::initializer_list<const char*> parts) {
    for (const char* part : parts)
        if (text.contains(QLatin1String(part), Qt::CaseInsensitive))
            return true;
    return false;
}

// The part after the one that says `what`, without the engine's leading "-": the name the
// engine's message is about ("Table unknown - OPERACOES_TITULOS", or on lines of their own).
QString nameAfter(const QString& text, const QString& what) {
    static const QRegularExpression kParts(QStringLiteral("\n| - "));
    const QStringList lines = text.split(kParts);
    for (qsizetype i = 0; i + 1 < lines.size(); ++i)
        if (lines[i].contains(what, Qt::CaseInsensitive)) {
            QString name = lines[i + 1].trimmed();
            while (name.startsWith(QLatin1Char('-')))
                name.remove(0, 1);
            return name.trimmed();
        }
    return {};
}

// A sentence in Portuguese for the engine's errors that a person can act on, naming the
// setting to fix; empty for the others.
QString explanation(const QString& engine) {
    if (containsAny(engine, {"Table unknown"})) {
        const QString table = nameAfter(engine, QStringLiteral("Table unknown")).toLower();
        return missingTableText(table.isEmpty() ? QStringLiteral("pedida") : table);
    }
    if (TConnection::ConnectionLost(engine))
        return QStringLiteral("A conexão com o banco de dados caiu: o servidor do Firebird parou "
                              "ou a rede falhou.");
    return {};
}

// The Firebird release whose embedded engine a file opened directly needs, when no engine
// here opens it: none at all (the client library went on to a server on this machine, which is
// not there either), or only another release's, which refuses the file's on-disk structure
// ("found 12.0, support 13.0": a Firebird 3 file). Empty for any other failure.
QString missingEngine(const QString& engine) {
    if (containsAny(engine,
                    {"Unable to complete network request", "Failed to establish a connection"}))
        return QStringLiteral("3.0");
    if (!containsAny(engine, {"unsupported on-disk structure"}))
        return {};
    static const QRegularExpression kFound(QStringLiteral("found (\\d+)\\."));
    const QString major = kFound.match(engine).captured(1);
    if (major == QLatin1String("12"))
        return QStringLiteral("3.0");
    if (major == QLatin1String("13"))
        return QStringLiteral("4.0");
    return {};
}

} // namespace

// The engine's text on one line: the client's and the driver's lines one after the other, so
// that every line of a message but the labelled one is in the person's words.
static QString oneLine(const QString& engine) {
    QString line;
    for (const QString& part : engine.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        const QString text = part.trimmed();
        if (text.isEmpty())
            continue;
        if (!line.isEmpty())
            line += line.endsWith(QLatin1Char('.')) ? QStringLiteral(" ") : QStringLiteral(". ");
        line += text;
    }
    return line;
}

// The sentence for the person first, then the engine's own text on a line of its own, for the
// administrator to search for. An error no sentence explains still gets one.
static QString withDetail(const QString& sentence, const QString& engine) {
    return (sentence.isEmpty() ? QStringLiteral("O banco de dados recusou o pedido do programa.")
                               : sentence) +
           QStringLiteral("\r\nDetalhe técnico: ") + oneLine(engine);
}

QString sentencesThenDetails(const QStringList& messages) {
    const QString mark = QStringLiteral("\r\nDetalhe técnico: ");
    QStringList sentences;
    QStringList details;
    for (const QString& message : messages) {
        const qsizetype at = message.indexOf(mark);
        sentences << (at < 0 ? message : message.left(at));
        if (at >= 0)
            details << message.mid(at + 2);
    }
    QString text = sentences.join(QStringLiteral("\r\n"));
    for (const QString& detail : details)
        text += QStringLiteral("\r\n") + detail;
    return text;
}

QString missingTableText(const QString& table) {
    return QStringLiteral("O banco de dados não tem a tabela %1, que o programa usa. Confira em "
                          "\"Banco Tavrin\" (BancoTavrin), na aba \"Configuração\", se este é o "
                          "banco da retaguarda.")
        .arg(table);
}

bool TConnection::ConnectionLost(const QString& engineText) {
    return containsAny(engineText, {"Error reading data from the connection",
                                    "Error writing data to the connection", "connection shutdown",
                                    "Connection lost to database", "connection lost"});
}

bool TConnection::ServerAway(const QString& text) {
    return ConnectionLost(text) ||
           containsAny(text, {"Unable to complete network request",
                              "Failed to establish a connection", "Connection refused",
                              "No route to host", "connection rejected by remote interface"});
}

bool TConnection::Cancelled(const QString& engineText) {
    return containsAny(engineText, {"operation was cancelled"});
}

QString errorText(const QSqlError& error) {
    const QString engine = engineText(error);
    const QString sentence = explanation(engine);
    return withDetail(sentence, engine);
}

QString openFailure(const QSqlError& error, const QString& host, const QString& path,
                    const QString& user) {
    const QString engine = engineText(error);
    QString sentence;
    const QString release = host.isEmpty() ? missingEngine(engine) : QString();
    if (!release.isEmpty())
        sentence = QStringLiteral("O banco \"%1\" é aberto diretamente (\"Host Name (Servidor)\" "
                                  "vazio), mas este computador não tem o motor do Firebird %2 "
                                  "que o abre: instale o pacote firebird%3-server-core (como "
                                  "root: apt-get install --no-install-recommends "
                                  "firebird%3-server-core), ou informe em \"Host Name "
                                  "(Servidor)\" o servidor Firebird que guarda o banco.")
                       .arg(path, release.left(1), release);
    else if (containsAny(engine,
                         {"Unable to complete network request", "Failed to establish a connection",
                          "Connection refused", "No route to host"}))
        sentence = QStringLiteral("O servidor do banco de dados não respondeu em \"%1\". Confira "
                                  "\"Host Name (Servidor)\" (HostTavrin) na aba \"Configuração\" e "
                                  "se o Firebird está no ar nesse servidor.")
                       .arg(host);
    else if (containsAny(engine, {"user name and password are not defined", "login"}))
        sentence = QStringLiteral("O servidor do banco de dados recusou o usuário \"%1\" ou a sua "
                                  "senha. Confira UserTavrin e PassTavrin no arquivo de "
                                  "configuração.")
                       .arg(user);
    else if (containsAny(engine, {"not a valid database", "unsupported on-disk structure"}))
        sentence = QStringLiteral("O arquivo \"%1\" não é um banco de dados do Firebird que este "
                                  "servidor abra. Confira \"Banco Tavrin\" (BancoTavrin) na aba "
                                  "\"Configuração\".")
                       .arg(path);
    else if (host.isEmpty() && containsAny(engine, {"already opened with engine instance",
                                                    "I/O error during \"lock\" operation"}))
        // The embedded engine opens the file for one program alone: another one holds it.
        sentence = QStringLiteral("O banco \"%1\" está aberto por outro programa neste "
                                  "computador (no modo embutido, só um programa por vez abre o "
                                  "arquivo). Feche-o, ou use um servidor Firebird em \"Host Name "
                                  "(Servidor)\".")
                       .arg(path);
    else if (containsAny(engine, {"I/O error", "No such file", "cannot find", "not found"}))
        sentence = QStringLiteral("O banco de dados \"%1\" não foi encontrado%2. Confira \"Banco "
                                  "Tavrin\" (BancoTavrin) na aba \"Configuração\".")
                       .arg(path, host.isEmpty() ? QString()
                                                 : QStringLiteral(" no servidor \"%1\"").arg(host));
    else
        sentence = explanation(engine);
    return withDetail(sentence, engine);
}

DatabaseError::DatabaseError(const QSqlError& error)
    : Error(errorText(error).toStdString()), m_sqlCode(error.nativeErrorCode().toInt()) {}

} // namespace ctavrin
