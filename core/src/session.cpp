#include "core/session.h"

#include "core/connection_setup.h"

#include "binding/conversor.h"
#include "common/text.h"
#include "database/errors.h"
#include "reception/writer.h"
#include "service/service_client.h"

#include <QString>

#include <atomic>
#include <thread>

#include <algorithm>

namespace ctavrin {

// Joins the session's stop request to the face's observer, for the run and for the
// service's exchanges.
class SessionObserver final : public reception::RunObserver, public service::ExchangeObserver {
public:
    SessionObserver(ReceptionSession& session, ReceptionObserver& face)
        : m_session(session), m_face(face) {}

    bool stopRequested() const override {
        return m_session.StopRequested() || m_face.stopRequested();
    }
    void showMessage(const std::string& text) override { m_face.showMessage(text); }
    void connecting() override { m_face.connecting(); }
    void receiving(std::uint64_t bytes) override { m_face.receiving(bytes); }
    void writing(int number, int total) override { m_face.writing(number, total); }
    void progress(int done, int total) override { m_face.progress(done, total); }
    void kept(const reception::RunSummary& soFar) override {
        {
            const std::lock_guard lock(m_session.m_lock);
            m_session.m_kept = soFar;
        }
        m_face.kept(soFar);
    }
    void commitStarts() override {
        m_session.m_commit.lock();
        if (m_session.m_ended.load()) {
            m_session.m_commit.unlock();
            throw Error("Recepção interrompida");
        }
        try {
            m_face.commitStarts();
        } catch (...) {
            m_session.m_commit.unlock();
            throw;
        }
    }
    void commitEnds() override {
        m_face.commitEnds();
        m_session.m_commit.unlock();
    }
    void received(std::uint64_t bytes) override { m_face.receiving(bytes); }
    void retrying(int attempt, std::chrono::milliseconds wait) override {
        m_face.retrying(attempt, wait);
    }
    // The body, as it arrives, goes on to the run (for its writes ahead).
    void listen(reception::BodyTap* tap) override { m_tap.store(tap); }
    void bodyPart(std::string_view part, std::uint64_t offset) override {
        if (reception::BodyTap* tap = m_tap.load())
            tap->Part(part, offset);
    }

private:
    ReceptionSession& m_session;
    ReceptionObserver& m_face;
    std::atomic<reception::BodyTap*> m_tap{nullptr};
};

namespace {

// What the journal and the line say when the program ends while a commit's outcome is not
// known, and when a stop left uncommitted rows to the server.
const char kOutcomeUnknown[] =
    "O resultado da última gravação não é conhecido; a próxima recepção completa o que faltar.";
const char kLeftToServer[] =
    "O que não estava confirmado no banco é desfeito pelo próprio servidor do Firebird; a "
    "próxima recepção grava o que faltou.";

// What a message about the response can name once its text has gone to the binder.
struct ResponseHead {
    int status = 0;
    std::string contentType;
    std::string start; // the first 200 characters
};

ResponseHead headOf(const service::TRESTResponse& response) {
    ResponseHead head{response.StatusCode, response.ContentType, {}};
    // 800 bytes hold 200 characters however they are written; the body may be huge.
    const std::size_t taken = std::min<std::size_t>(response.Content.size(), 800);
    const QString text = QString::fromUtf8(response.Content.data(), static_cast<qsizetype>(taken));
    // An error page may carry terminal controls: they are shown as escapes.
    head.start = printable(text.left(200).toStdString());
    if (text.size() > 200 || response.Content.size() > taken)
        head.start += "…";
    return head;
}

} // namespace

ReceptionSession::ReceptionSession(Settings settings, QString clientLibraryPath,
                                   service::ServiceClient* sharedClient)
    : m_settings(std::move(settings)), m_clientLibraryPath(std::move(clientLibraryPath)),
      m_service(sharedClient) {
    if (m_service == nullptr) {
        m_ownService = std::make_unique<service::ServiceClient>();
        m_service = m_ownService.get();
    }
}

ReceptionSession::~ReceptionSession() = default;

void ReceptionSession::SetJournal(Journal journal, QString programa) {
    m_journal = std::move(journal);
    m_program = std::move(programa);
}

void ReceptionSession::recordEntry(JournalEntry entry, const reception::RunSummary& summary,
                                   const QString& resultado, const QString& mensagem) {
    const std::lock_guard lock(m_lock);
    if (!m_running)
        return; // EndNow ended it
    m_running = false;
    entry.tally(summary);
    entry.resultado = resultado;
    entry.mensagem = mensagem;
    entry.fim = QDateTime::currentDateTime();
    m_entry = entry;
    if (m_journal)
        m_journalProblem = m_journal->append(entry);
}

JournalEntry ReceptionSession::LastEntry() const {
    const std::lock_guard lock(m_lock);
    return m_entry;
}

std::optional<JournalEntry> ReceptionSession::EndNow() {
    // A commit under way is let end, so that the entry counts what it kept; none starts
    // after. A database that does not answer is not waited for long: then what that commit
    // did is not known, and the entry says so instead of a count.
    bool known = false;
    {
        std::unique_lock commit(m_commit, std::defer_lock);
        known = commit.try_lock_for(std::chrono::seconds(2));
        m_ended.store(true);
    }
    const std::lock_guard lock(m_lock);
    if (!m_running)
        return std::nullopt;
    m_running = false;
    m_entry.tally(m_kept);
    if (!known) {
        m_entry.outcomeUnknown = true;
        m_entry.mensagem = QString::fromUtf8(kOutcomeUnknown);
    }
    m_entry.resultado = JournalEntry::Interrompida;
    m_entry.fim = QDateTime::currentDateTime();
    if (m_journal)
        m_journalProblem = m_journal->append(m_entry);
    return m_entry;
}

reception::RunSummary ReceptionSession::Receive(const std::string& taxNumber,
                                                ReceptionObserver& observer) {
    JournalEntry entry;
    entry.inicio = QDateTime::currentDateTime();
    entry.programa = m_program;
    entry.cedente = QString::fromStdString(taxNumber);
    {
        const std::lock_guard lock(m_lock);
        m_kept = {};
        m_journalProblem.clear();
        m_entry = entry;
        m_running = true;
        m_ended.store(false);
    }
    const auto interrupted = [this] {
        return StopRequested() && m_stopCause.load() == static_cast<int>(StopCause::Interrupted);
    };
    const auto kept = [this] {
        const std::lock_guard lock(m_lock);
        return m_kept;
    };
    m_aborted = false;
    std::atomic<bool> ended{false};
    std::thread watcher([this, &ended] { watchStop(ended); });
    struct Join {
        std::thread& watcher;
        std::atomic<bool>& ended;
        ~Join() {
            ended = true;
            watcher.join();
        }
    } join{watcher, ended};
    try {
        reception::RunSummary summary = runReception(taxNumber, observer);
        if (summary.stopped && m_aborted.load())
            summary.leftToServer = true;
        recordEntry(entry, summary,
                    !summary.stopped ? JournalEntry::Concluida
                    : interrupted()  ? JournalEntry::Interrompida
                                     : JournalEntry::Cancelada,
                    summary.leftToServer ? QString::fromUtf8(kLeftToServer) : QString());
        return summary;
    } catch (const SilentAbort&) {
        recordEntry(entry, kept(), JournalEntry::CedenteNaoLocalizado);
        throw;
    } catch (const std::exception& e) {
        if (StopRequested() && m_aborted.load()) {
            // The stop let the connection go while the run waited in a statement: it ends as
            // a stop does, with what it had committed; the server rolls back the rest.
            reception::RunSummary summary = kept();
            summary.stopped = true;
            summary.leftToServer = true;
            recordEntry(entry, summary,
                        interrupted() ? JournalEntry::Interrompida : JournalEntry::Cancelada,
                        QString::fromUtf8(kLeftToServer));
            return summary;
        }
        recordEntry(entry, kept(), interrupted() ? JournalEntry::Interrompida : JournalEntry::Erro,
                    QString::fromUtf8(e.what()));
        throw;
    }
}

void ReceptionSession::watchStop(const std::atomic<bool>& ended) {
    using Clock = std::chrono::steady_clock;
    // A stop is acted on at the run's next step; only a run still at it after this long is
    // taken to wait in a statement (another run's uncommitted rows of the same ids).
    constexpr auto patience = std::chrono::milliseconds(300);
    std::optional<Clock::time_point> asked;
    while (!ended.load()) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        if (!StopRequested() || m_aborted.load())
            continue;
        const Clock::time_point now = Clock::now();
        if (!asked)
            asked = now;
        if (now - *asked < patience)
            continue;
        // A commit under way is let end: it decides what stays.
        const std::unique_lock commit(m_commit, std::try_to_lock);
        if (!commit.owns_lock())
            continue;
        // Once: the connection goes, with the statement it waits in and its open
        // transaction, which the server rolls back without the run waiting for it.
        const std::lock_guard lock(m_cancelLock);
        if (m_runConnection && ClientLibrary::AbortAttachment(m_runConnection->Attachment()))
            m_aborted = true;
    }
}

reception::RunSummary ReceptionSession::runReception(const std::string& taxNumber,
                                                     ReceptionObserver& observer) {
    SessionObserver joined(*this, observer);
    // A password the keyring keeps and cannot give now is said as such: an empty one sent
    // would only be refused, and would name the wrong cause.
    if (const QString outOfReach = m_settings.passwordsOutOfReach(); !outOfReach.isEmpty())
        throw Error(outOfReach.toStdString());
    joined.connecting();

    // The connection belongs to this thread: the database layer does not let a connection
    // cross threads.
    ClientLibrary FBDriverLink1;
    FBDriverLink1.SetVendorLib(m_clientLibraryPath);
    TConnection Tavrin(&FBDriverLink1);
    openConnection(Tavrin, m_settings);
    // watchStop may cancel what it runs, until it is closed.
    {
        const std::lock_guard lock(m_cancelLock);
        m_runConnection = &Tavrin;
    }
    struct Forget {
        ReceptionSession& session;
        ~Forget() {
            const std::lock_guard lock(session.m_cancelLock);
            session.m_runConnection = nullptr;
        }
    } forget{*this};
    TAddRegistros AddRegistros(Tavrin);
    TIncTitulos IncTitulos(Tavrin);

    const service::Settings serviceOptions = m_settings.serviceSettings();
    ResponseHead head;
    auto fetch = [&](const std::string& taxNumber) {
        if (joined.stopRequested())
            throw service::Cancelled();
        m_service->getOperacoes(serviceOptions, taxNumber, &joined);
        head = headOf(m_service->RESTResponse1);
        // The run takes the text over; the holder keeps the status and headers.
        return std::move(m_service->RESTResponse1.Content);
    };
    reception::ReceptionRun run(Tavrin, AddRegistros, IncTitulos);
    run.writeAhead = writeAhead;
    try {
        return run.Execute(taxNumber, fetch, joined);
    } catch (const binding::EInvalidJSON&) {
        // An HTML page, an empty body, a cut-off text: say what came, so that the person
        // can tell a wrong "Base URL" from a service out of order.
        throw Error(
            "A resposta do serviço não é JSON (HTTP " + std::to_string(head.status) +
            (head.contentType.empty() ? std::string() : ", " + printable(head.contentType)) +
            "): " + head.start +
            "\rConfira \"Base URL\" na aba \"Configuração\"; se estiver certo, avise "
            "o responsável pelo serviço.");
    }
}

} // namespace ctavrin
