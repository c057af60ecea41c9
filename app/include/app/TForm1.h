#pragma once

#include "app/dialogs.h"
#include "browse/browse_reader.h"
#include "browse/grid_columns.h"
#include "browse/grids.h"
#include "core/connection_check.h"
#include "core/inifile.h"
#include "core/session.h"
#include "core/settings.h"
#include "database/connection.h"
#include "database/errors.h"
#include "reception/run.h"
#include "service/service_client.h"

#include <QHash>
#include <QRect>
#include <QStringList>
#include <QWidget>

#include <functional>

#include <memory>

namespace Ui {
class TForm1;
}
namespace ctavrin {
class BackgroundWork;
class ReceptionProgress;
} // namespace ctavrin
class QCompleter;
class QStringListModel;
class QTableView;
class QTimer;

// The main window. It owns every component of the program and carries its logic as
// methods. The mode is chosen once, at start, by the first command-line argument: none
// (or an empty one) opens the full window with the "Processo" and "Configuração" tabs;
// a tax number opens the compact window with only "Inicia Recepção".
//
// One class in several files, by concern: TForm1.cpp (building, showing, events, thin
// calls), TForm1_layout.cpp (places, grids, remembered sizes), TForm1_settings.cpp (the
// settings file, "Testar conexão"), TForm1_run.cpp (the reception run),
// TForm1_history.cpp (the "Histórico" tab) and TForm1_outage.cpp (the grids while their
// database server is away). The window's
// geometry is the form file's, TForm1.ui.
class TForm1 : public QWidget {
    Q_OBJECT

public:
    static const QString kClientLibraryName; // the Firebird client beside the program

    // arguments: the command line, program first. programPath: the executable's full
    // path, whose directory holds the settings file. dialogs: the message boxes; the
    // real ones when null.
    TForm1(const QStringList& arguments, const QString& programPath,
           std::unique_ptr<ctavrin::Dialogs> dialogs = nullptr, QWidget* parent = nullptr);
    ~TForm1() override;

    const Ui::TForm1& controls() const { return *ui; }
    const QString& cnpjCedente() const { return m_cnpjCedente; }
    bool compactMode() const { return !m_cnpjCedente.isEmpty(); }
    // The program's directory with its trailing separator.
    const QString& programDir() const { return m_programDir; }
    const QString& settingsPath() const { return m_settingsPath; }
    // Where the Firebird client library is looked for first.
    const QString& clientLibraryPath() const { return m_clientLibraryPath; }

    // The database components behind the grids, for tests.
    ctavrin::TConnection& connection() { return Tavrin; }
    const ctavrin::TBrowseQuery& aditivos() const { return Aditivos; }
    const ctavrin::TBrowseQuery& titulos() const { return Titulos; }
    // Whether the grids are reading: a reading, a sort or a search, or pages they asked for.
    bool gridsReading() const;
    // Whether the grids found their database server away, and wait for it to answer again.
    bool databaseAway() const { return m_databaseAway; }

    // The tax numbers offered in "Cedente:", newest first.
    QStringList ultimosCedentes() const;

    // The runs the "Histórico" tab shows at most, newest first.
    static constexpr int kMaxHistoryRuns = 200;
    // Reads the journal of receptions into the "Histórico" tab (done each time it shows).
    void loadHistory();

    // The window's smallest size in its mode (its size at start unless one is remembered).
    QSize minimumLayoutSize() const;

    // What "Testar conexão" found, once it has ended; empty before.
    using ConnectionTestResult = ctavrin::ConnectionTestResult;
    bool isTesting() const { return m_test != nullptr; }
    const ConnectionTestResult& lastTest() const { return m_lastTest; }
    // Logs in to the service and opens the database with these settings, receiving
    // nothing; runs on any thread. Used by btnTestarClick off the window's thread.
    static ConnectionTestResult testConnection(const ctavrin::Settings& settings,
                                               const QString& clientLibraryPath);

    // The web-service components: RESTClient, RESTRequest, RESTResponse1 and
    // OAuth2Authenticator with its AccessToken.
    ctavrin::service::ServiceClient& Servico() { return m_service; }
    // What the last completed reception run did.
    const ctavrin::reception::RunSummary& lastReception() const { return m_lastRun; }
    // Whether a reception runs now, and its progress (its dialog) while it does.
    bool isReceiving() const { return m_session != nullptr; }
    // Of the last run: how long its dialog was shown, and the longest time the window's
    // thread went without turning its event loop.
    std::chrono::milliseconds lastDialogShown() const { return m_lastDialogShown; }
    std::chrono::milliseconds longestStall() const { return m_longestStall; }
    ctavrin::ReceptionProgress* receptionProgress() const { return m_progress; }
    // The settings a run starts with: the edit fields as they are now, and the rest as the
    // settings file gave them.
    ctavrin::Settings currentSettings() const;

    // Stops a run as "Cancelar" does, then closes the window; without a run, closes it.
    // For SIGINT and SIGTERM.
    void stopAndClose();

public Q_SLOTS:
    void btn1Click();
    void Tb03Click();
    void btnTestarClick();

protected:
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void FormCreate();
    void FormShow();
    void LerConf();
    void SalvaConf();
    // Reads both grids anew, off the window's thread. A failure is said in a box that begins
    // with `failurePrefix`.
    void AbreTabelas(const QString& failurePrefix = {});
    void ConectaBanco();
    void setUpGrids();
    void setUpHistory();
    // "Configuração" names the settings file in use, shortened in the middle to its place.
    void showSettingsFile();
    // Places the controls for the window's size: the grids and the fields take the space
    // beyond the smallest size.
    void adjustLayout();
    // Widens each column of a grid to its contents, never below the width it was given.
    // Measured on the rows held among the first page and those in view, never on every row.
    void fitColumns(QTableView* grid);
    static std::vector<int> measuredRows(const QTableView* grid);
    void keepColumnsInView(QTableView* grid);
    bool showWholeText(QTableView* grid, QEvent* event);
    // "60,39,110" as widths, each at least its minimum; the minimums where the text says less.
    static std::vector<int> columnWidths(const QString& line,
                                         const std::vector<int>& minimumWidths);
    // After a run: the first operation it recorded, or else the assignor's first one,
    // becomes current and is scrolled into view.
    void selectOperation(const ctavrin::reception::RunSummary& summary, const QString& cedente);
    void rememberTaxNumber(const QString& cedente);
    // The model a grid shows of its query: its columns, its order, its rows' map.
    static ctavrin::GridColumns* gridColumns(const QTableView* grid);
    // Writes the window's size and column widths into the settings file, if there is one.
    void saveWindow();
    // The "Configuração" tab's status line; the "Processo" tab's keeps the last run's.
    void showStatus(const QString& line);
    // While a grid sorts: the busy cursor over it and a word on the status line.
    void showGridWork(QTableView* grid, const ctavrin::TBrowseQuery& query, bool busy);
    // The grid's menu of orders, the column asked for first (the keyboard's way to sort).
    void showSortMenu(QTableView* grid, int column, const QPoint& at);
    // "Operações (50.000)" over the operations grid.
    void showPendingCount(int count);
    // What a grid could not read: said in a box, once for an outage of the server, which
    // the status line then tells until the probe finds the server back (TForm1_outage.cpp).
    void setUpOutage();
    void gridFailed(const QString& message, bool serverAway);
    void serverProbed(bool reachable);

    // Runs an event handler's work; an error that escapes it is shown in the error box,
    // a silent abort shows nothing. The window stays open either way.
    template <class Work> void handleEvent(Work&& work);

    std::unique_ptr<Ui::TForm1> ui;
    std::unique_ptr<ctavrin::Dialogs> m_dialogs;
    std::unique_ptr<ctavrin::IniFile> Ini;
    ctavrin::reception::RunSummary m_lastRun;
    ctavrin::ReceptionSession* m_session = nullptr; // while a run lasts
    ctavrin::ReceptionProgress* m_progress = nullptr;
    bool m_closeWhenDone = false;
    std::chrono::milliseconds m_lastDialogShown{0};
    std::chrono::milliseconds m_longestStall{0};
    ctavrin::service::ServiceClient m_service;
    QStringList m_arguments;
    QString m_cnpjCedente;
    QString m_programDir;
    ctavrin::SettingsFiles m_settingsFiles;
    QString m_settingsPath; // the file in use
    // The settings as read from the file at start (LerConf), with what "Salvar" and the
    // window changed since; the form's fields hold the five of the "Configuração" tab.
    ctavrin::Settings m_settings;
    // Why the settings file is not this program's (unreadable, another program's); empty
    // when it is, or is absent. No run starts while it says something.
    QString m_settingsProblem;
    QString m_clientLibraryPath;
    bool m_noSettingsFile = false; // no settings file at start
    QSize m_fittedSize;            // the remembered size fitted to this screen at start, if it was
    QSize m_fullSize;              // the smallest sizes, from the form file
    QSize m_compactSize;
    QHash<const QWidget*, QRect> m_formPlaces; // each control's place in the form file
    QCompleter* m_completer = nullptr;
    QStringListModel* m_recentModel = nullptr;
    // Each grid's columns are never made narrower than these by the fitting: the layout's
    // widths (setUpGrids), then the remembered ones and those the person sets.
    std::vector<int> m_operationWidths;
    std::vector<int> m_titleWidths;
    bool m_fitting = false;
    // The start of the box of a failure of the grids' reading under way (AbreTabelas).
    QString m_readFailurePrefix;
    bool m_databaseAway = false;               // the grids' server is away: said once, probed
    QTimer* m_outageProbe = nullptr;           // while it is away
    QString m_sortStatus;                      // the status line while a grid sorts
    QString m_statusBeforeSort;                // and the one it replaced
    ctavrin::BackgroundWork* m_test = nullptr; // "Testar conexão" while it runs
    ConnectionTestResult m_lastTest;

    // The database: the client library, the connection, the browse queries behind the two
    // grids with their data sources, and the working queries of the reception run. The
    // connection is opened at start, and again when "Salvar" names another database.
    ctavrin::ClientLibrary FBDriverLink1;
    ctavrin::TConnection Tavrin{&FBDriverLink1};
    // The grids read on a thread of their own, over a connection with Tavrin's parameters.
    ctavrin::BrowseReader m_reader{&FBDriverLink1};
    ctavrin::TBrowseQuery Aditivos{m_reader, ctavrin::aditivosGrid()};
    ctavrin::TBrowseQuery Titulos{m_reader, ctavrin::titulosGrid()};
    ctavrin::TDataSource dsAditivos{&Aditivos};
    ctavrin::TDataSource dstitulos{&Titulos};
    // The run's working queries, AddRegistros and IncTitulos, belong to its session: they
    // work on a connection of the run's own thread.
};

template <class Work> void TForm1::handleEvent(Work&& work) {
    try {
        work();
    } catch (const ctavrin::SilentAbort&) {
    } catch (const std::exception& e) {
        m_dialogs->showError(QString::fromUtf8(e.what()));
    }
}
