#pragma once
// The service manager window: the service tree above, the samples and tests of the focused service
// below, the tree's popup menu and the settings kept between openings. A top-level window owned by the
// window that opens it (its parent); GUI thread only.
#include <QHash>
#include <QSqlDatabase>
#include <QWidget>

#include <functional>
#include <memory>

class QKeyEvent;
class QLabel;
class ResultLabel;
class QMenu;
class QSplitter;
class QStackedWidget;
class QStatusBar;
class QPushButton;
class DocAndTestGridView;
class DocAndTestTableModel;
class ServiceManagerDatabase;
class ServiceOperations;
class ServiceTree;
class ServiceTreeView;
class ZenqTestRunner;
class DocumentationExport;
struct TServiceNodeData;

class TZenqServiceManager_Form final : public QWidget
{
    Q_OBJECT
public:
    // Called with the window when it is destroyed.
    using DestroyCallback = std::function<void(TZenqServiceManager_Form *)>;

    explicit TZenqServiceManager_Form(DestroyCallback onDestroy = {}, QWidget *parent = nullptr);
    ~TZenqServiceManager_Form() override;

    ServiceTreeView *services() const { return m_services; }
    ServiceTree &tree();
    ServiceOperations &operations();
    QMenu *popupMenu() const { return m_popup; }
    DocAndTestGridView *samplesGrid() const { return m_samplesGrid; }
    DocAndTestGridView *testsGrid() const { return m_testsGrid; }
    DocAndTestTableModel *samples() const { return m_samples; }
    DocAndTestTableModel *tests() const { return m_tests; }
    QStatusBar *statusBar() const { return m_statusBar; }
    // The text of status panel 0 (focused node), 1 (elapsed time of a test run) or 2 (that run's outcome).
    QString statusText(int panel) const;
    // A control by its name ("LabelRun", "LabelNoServiceXMLBehaviour", ...).
    QWidget *control(const QString &name) const;

    // The focused node's name when it is a service, else empty.
    QString FocusedServiceName() const;
    void OpenSamples(const QString &service);
    void CloseSamples();
    void OpenTests(const QString &service);
    void CloseTests();
    void ShowTablesInstalled();
    void ShowTablesMissing();
    void SetServiceSelected(bool selected);
    void CloseGrids();
    void ResetGrids();
    // The focus reaction of the tree: status bar and grids follow the focused node.
    void VSTServicesFocusChanged(const QModelIndex &node);
    // Sets the popup entries' enabled states for the focused record (the engine is asked once).
    void VSTPopupMenuPopup();
    // The popup request over `position` of the tree's viewport: only over a node, which is focused first.
    void VSTServicesGetPopupMenu(const QPoint &position);
    void DataSetXMLBehaviourBeforeDelete(int row);
    // The grids' double-click on a data cell (edit it in the dialog) and key press (GridKeyPress).
    void DBGridXMLBehaviourDblClick();
    bool DBGridXMLBehaviourKeyPress(QKeyEvent *key);
    void DBGridTestsDblClick();
    bool DBGridTestsKeyPress(QKeyEvent *key);
    void TntLabelMergeDataXMLBehaviourClick();
    void TntLabel3Click();
    // Runs the test of the tests grid's current row against the focused service.
    void LabelRunClick();
    void TntLabelScriptHelpClick();
    // Deletes every generated sample of the installation and says how many.
    void LabelRemoveAllXMLClick();
    // Removes similar generated samples, writes the documentation page and opens it in the browser.
    void LabelExportDocumentationClick();
    void ButtonCloseClick() { close(); }
    // The framework announced changed application parameters.
    Q_INVOKABLE void ParametersChanged();

    // The window's database connection (the documentation-and-test database), opened on first use.
    QSqlDatabase database();

protected:
    void showEvent(QShowEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    void TntFormCreate();
    void TntFormShow();
    void TntFormClose();
    void TntFormDestroy();
    void buildLayout();
    // The areas of the layout, top to bottom: the service tree beside the sample and test grids (the
    // tests with their command footer), the button bar, the status bar.
    QWidget *buildTreeAndGrids();
    void buildSamplesPanel();
    QWidget *buildTestsPanel();
    QWidget *buildTestsFooter(QWidget *testsPanel);
    QWidget *buildButtonBar();
    QStatusBar *buildStatusBar();
    void buildPopupMenu();
    QAction *popupItem(QMenu *menu, const QString &name, const QString &caption, const QKeySequence &shortcut,
                       void (ServiceOperations::*command)());
    bool openGrid(DocAndTestTableModel *model, DocAndTestGridView *grid, const QString &service);
    void showRunOutcome(const QString &text);
    // The status bar's result panel: a test's outcome, or what the last command did.
    void showResult(const QString &text, bool failed);

    DestroyCallback m_onDestroy;
    std::unique_ptr<ZenqTestRunner> m_runner;
    std::unique_ptr<DocumentationExport> m_export;      // keeps the location line between exports
    std::unique_ptr<ServiceManagerDatabase> m_database; // the connection and the changes of the samples table
    ServiceTreeView *m_services = nullptr;
    QSplitter *m_treeSplitter = nullptr;
    QSplitter *m_gridSplitter = nullptr;
    QWidget *m_panelApplications = nullptr;
    QWidget *m_panelXMLBehaviour = nullptr;
    QStackedWidget *m_samplesArea = nullptr;
    QStackedWidget *m_testsArea = nullptr;
    DocAndTestGridView *m_samplesGrid = nullptr;
    DocAndTestGridView *m_testsGrid = nullptr;
    DocAndTestTableModel *m_samples = nullptr;
    DocAndTestTableModel *m_tests = nullptr;
    QStatusBar *m_statusBar = nullptr;
    QLabel *m_statusPanels[3] = { nullptr, nullptr, nullptr };
    ResultLabel *m_runOutcome = nullptr; // the third of them
    QMenu *m_popup = nullptr;
    QHash<QString, QAction *> m_popupItems;
    bool m_tablesMissing = false;
    bool m_shownOnce = false;
    bool m_closed = false;
};

// Creates the service manager window, keeps the callback for its end and shows it; with `stayOnTop` it
// stays above other windows without being moved or activated. It is owned by `owner`'s window (null:
// ZenqDialogOwner()), so it stacks above that window, also above a console that stays on top, and is
// destroyed with it at the latest; the callback then runs while the owner is being destroyed.
TZenqServiceManager_Form *ShowServiceManager(bool stayOnTop, TZenqServiceManager_Form::DestroyCallback onDestroy,
                                             QWidget *owner = nullptr);
