/*
 * Runs one reception for a tax number. It opens a database connection on the calling thread and
 * gives a ReceptionRun a fetch callback that asks the service client for the operations of each
 * key. SessionObserver sits between them: the run and the service's exchanges both report to it,
 * and it passes each report on to the caller's observer. A stop from the session or from the
 * caller's observer ends the work. The service client is either handed in or created and owned by
 * the session.
 */
#include "session.h"

#include "reception/writer.h"
#include "service/service_client.h"

namespace ctavrin {

namespace {

// Joins the session's stop request to the face's observer, for the run and for the
// service's exchanges.
class SessionObserver final : public reception::RunObserver, public service::ExchangeObserver {
public:
    // Holds references only, so the session and the face must outlive it; in Receive it lives on
    // the stack for the whole run.
    SessionObserver(const ReceptionSession& session, ReceptionObserver& face)
        : m_session(session), m_face(face) {}

    // A stop from either side is enough: the session's own request, or the one made on the face.
    bool stopRequested() const override {
        return m_session.StopRequested() || m_face.stopRequested();
    }
    void showMessage(const std::string& text) override { m_face.showMessage(text); }
    void connecting() override { m_face.connecting(); }
    void receiving(std::uint64_t bytes) override { m_face.receiving(bytes); }
    void writing(int number, int total) override { m_face.writing(number, total); }
    void progress(int done, int total) override { m_face.progress(done, total); }
    // The exchange's count of bytes received goes to the same face callback as the run's
    // receiving, so the face sees a single kind of byte report.
    void received(std::uint64_t bytes) override { m_face.receiving(bytes); }
    void retrying(int attempt, std::chrono::milliseconds wait) override {
        m_face.retrying(attempt, wait);
    }

private:
    const ReceptionSession& m_session;
    ReceptionObserver& m_face;
};

} // namespace

// A null servico makes the session create and own a client of its own, so m_servico is never null
// once the constructor returns.
ReceptionSession::ReceptionSession(Settings settings, QString clientLibraryPath,
                                   service::ServiceClient* servico)
    : m_settings(std::move(settings)), m_clientLibraryPath(std::move(clientLibraryPath)),
      m_servico(servico) {
    if (m_servico == nullptr) {
        m_ownServico = std::make_unique<service::ServiceClient>();
        m_servico = m_ownServico.get();
    }
}

ReceptionSession::~ReceptionSession() = default;

reception::RunSummary ReceptionSession::Receive(const std::string& taxNumber,
                                                ReceptionObserver& observer) {
    SessionObserver joined(*this, observer);
    joined.connecting();

    // The connection belongs to this thread: the database layer does not let a connection
    // cross threads.
    TClientLibrary FBDriverLink1;
    // The vendor library is set before the connection is built on it and opened.
    FBDriverLink1.SetVendorLib(m_clientLibraryPath);
    TConnection Tavrin(&FBDriverLink1);
    Tavrin.SetParam(QStringLiteral("User_Name"), m_settings.userTavrin);
    Tavrin.SetParam(QStringLiteral("Password"), m_settings.passTavrin);
    Tavrin.SetParam(QStringLiteral("Server"), m_settings.hostTavrin);
    Tavrin.SetParam(QStringLiteral("DataBase"), m_settings.bancoTavrin);
    Tavrin.Open();
    TAddRegistros AddRegistros(Tavrin);
    TIncTitulos IncTitulos(Tavrin);

    const service::Settings servicoSettings{m_settings.baseUrl.toStdString(),
                                            m_settings.emailAut.toStdString(),
                                            m_settings.passAut.toStdString()};
    // Checks for a stop before each request, so a stop between keys raises service::Cancelled
    // instead of sending another request.
    auto fetch = [&](const std::string& chave) {
        if (joined.stopRequested())
            throw service::Cancelled();
        // Passing joined lets the exchange report retries and bytes to the face and see stop
        // requests.
        m_servico->getOperacoes(servicoSettings, chave, &joined);
        // The run takes the text over; the holder keeps the status and headers.
        return std::move(m_servico->RESTResponse1.Content);
    };
    // Declared after the connection and its helpers, so it is destroyed before them.
    reception::ReceptionRun run(Tavrin, AddRegistros, IncTitulos);
    return run.Execute(taxNumber, fetch, joined);
}

} // namespace ctavrin
