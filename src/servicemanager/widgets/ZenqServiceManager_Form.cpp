/*
 * Builds and runs the service manager window: a service tree above two grids, one for samples and
 * one for tests, held in nested splitters, with a footer of command labels, a Close button and a
 * three-panel status bar. The tree's focus changes drive the grids. A focused service opens both
 * grid models on the form's database, a folder or no node closes them, and a failed opening
 * switches both grid areas to a red "tables missing" page that stays until an opening succeeds.
 * TntFormCreate builds the widgets, wires the tree's and the test runner's callbacks, restores the
 * placement, splitter heights, last focused node and column settings, and then builds the tree.
 * TntFormClose saves all of these once, and TntFormDestroy deletes the grids before the database
 * connection their queries use. The command labels are QLabels that take Tab focus and run a
 * command, and an accessibility factory presents them to screen readers as push buttons.
 */
#include "ZenqServiceManager_Form.h"

#include "DocAndTestGridView.h"
#include "ServiceTreeView.h"
#include "dialogs/ProgramIcon.h"
#include "dialogs/ZenqMemoForm.h"
#include "framework/ZenqApplications.h"
#include "framework/ZenqDocAndTest.h"
#include "framework/ZenqInstallationChange.h"
#include "framework/ZenqMessages.h"
#include "framework/ZenqRegistry.h"
#include "framework/ZenqTrace.h"
#include "framework/ZenqUserInterface.h"
#include "framework/ZenqWindowClasses.h"
#include "framework/widgets/ResultLabel.h"
#include "framework/widgets/WindowPlacement.h"
#include "framework/widgets/ZenqDialogOwner.h"
#include "framework/widgets/ZenqFonts.h"
#include "platform/gui/WindowFrame.h"
#include "servicemanager/DocAndTestTableModel.h"
#include "servicemanager/DocumentationExport.h"
#include "servicemanager/ServiceManagerDatabase.h"
#include "servicemanager/ServiceOperations.h"
#include "servicemanager/ServiceTree.h"
#include "servicemanager/ZenqSampleRemoval.h"
#include "servicemanager/ZenqTestRunner.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QCheckBox>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QPushButton>
#include <QSlider>
#include <QSplitter>
#include <QStackedWidget>
#include <QStatusBar>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>

namespace {

// Both the window's object name and the key under which its placement is saved and restored.
const QString placementName = QStringLiteral("ZenqServiceManager_Form");
// Registry value names for the focused node and its parent, saved on close and passed to BuildTree
// on the next start.
const QString lastService = QStringLiteral("LastSelectedService");
const QString lastServiceParent = QStringLiteral("LastSelectedServiceParent");
// Pixel height used as the samples pane's height when none is stored, and as the lower bound of
// the tree pane's default share.
constexpr int defaultPanelHeight = 126;

// The pages of a grid area: the grid, the "No Service" label, the red label of missing tables.
enum AreaPage { GridPage = 0, NoServicePage = 1, MissingPage = 2 };

// Declared ahead because the label's constructor calls exposeAsButton, whose body needs
// CommandLabelAccessible, which in turn needs the complete label class.
class CommandLabel;
// Assistive technology is to see the label as a push button; called once it is built.
void exposeAsButton(CommandLabel *label);

// A label that acts as a command, as the window's footer and title bars have them. Tab reaches it (a click
// does not give it the focus, so it keeps the look of a link), Enter and Space run it, and a dotted frame
// in the highlight colour shows the focus in every style.
class CommandLabel final : public QLabel
{
    // Qt asks the accessibility factories by class name, and its own answers for a plain QLabel.
    Q_OBJECT
public:
    // The object name is what control() and the window's tab order look the label up by. The
    // description becomes the accessible description, and an empty one leaves it empty.
    CommandLabel(const QString &name, const QString &text, QWidget *parent, std::function<void()> command,
                 const QString &description = {})
        : QLabel(text, parent), m_command(std::move(command))
    {
        setObjectName(name);
        setAccessibleDescription(description);
        setCursor(Qt::PointingHandCursor);
        // Tab focus only: a mouse click runs the command without moving the focus, so the label
        // keeps its link look and no focus frame appears.
        setFocusPolicy(Qt::TabFocus);
        setMargin(1); // room for the focus frame around the text
        QFont underlined = font();
        underlined.setUnderline(true);
        setFont(underlined);
        // Called last, in the body, where the object already answers to qobject_cast as a
        // CommandLabel, so the factory accepts it.
        exposeAsButton(this);
    }

    // What a click, Enter or Space does; a disabled label does nothing.
    void run()
    {
        // The footer labels that ShowTablesMissing disables therefore ignore clicks and keys, and
        // a label built without a command does nothing.
        if (isEnabled() && m_command)
            m_command();
    }

protected:
    // QLabel's handling runs first. After it, the release of any mouse button runs the command.
    void mouseReleaseEvent(QMouseEvent *event) override
    {
        QLabel::mouseReleaseEvent(event);
        run();
    }
    void keyPressEvent(QKeyEvent *event) override
    {
        // Return, keypad Enter and Space all run the command.
        const bool runKey =
            event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter || event->key() == Qt::Key_Space;
        // The keypad modifier is masked out so that keypad Enter counts. Any other modifier, or an
        // auto-repeated press, passes to QLabel, so holding a key down runs the command only once.
        if (runKey && (event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier && !event->isAutoRepeat()) {
            event->accept();
            run();
            return;
        }
        QLabel::keyPressEvent(event);
    }
    void paintEvent(QPaintEvent *event) override
    {
        // The frame is drawn over the label after it has painted. The rectangle is shrunk by one
        // pixel on the right and bottom so that the 1-pixel dotted pen stays inside the widget,
        // and the margin of 1 keeps the frame off the text.
        QLabel::paintEvent(event);
        if (!hasFocus())
            return;
        QPainter painter(this);
        painter.setPen(QPen(palette().color(QPalette::Highlight), 1, Qt::DotLine));
        painter.drawRect(rect().adjusted(0, 0, -1, -1));
    }

private:
    // The command run by a click, Enter, Space or the accessible press action.
    std::function<void()> m_command;
};

// Assistive technology sees a command label as what it is, a push button, with the press action that runs
// its command, rather than as static text.
class CommandLabelAccessible final : public QAccessibleWidget
{
public:
    // Reports the Button role for the wrapped label, in place of the static-text role a plain
    // label gets.
    explicit CommandLabelAccessible(CommandLabel *label) : QAccessibleWidget(label, QAccessible::Button) {}

    // Without an explicit accessible name, the visible caption becomes the name, so a screen
    // reader announces, for example, "Run".
    QString text(QAccessible::Text t) const override
    {
        if (t == QAccessible::Name && widget()->accessibleName().isEmpty())
            return label()->text();
        return QAccessibleWidget::text(t);
    }
    // The press action is listed first, ahead of the widget's own actions.
    QStringList actionNames() const override { return QStringList(pressAction()) + QAccessibleWidget::actionNames(); }
    // For the press action, reports the same keys that keyPressEvent accepts.
    QStringList keyBindingsForAction(const QString &action) const override
    {
        if (action == pressAction())
            return { QStringLiteral("Return"), QStringLiteral("Space") };
        return QAccessibleWidget::keyBindingsForAction(action);
    }
    // With the label as the timer's context, the delayed call is dropped if the label is destroyed
    // before the event loop gets to it.
    void doAction(const QString &action) override
    {
        // Later, as Qt presses a push button: the command may open a modal box, and the screen reader that
        // asked waits for its answer meanwhile.
        if (action == pressAction())
            QTimer::singleShot(0, label(), [label = label()] { label->run(); });
        else
            QAccessibleWidget::doAction(action);
    }

private:
    // The cast holds because commandLabelFactory creates this interface only for objects that
    // qobject_cast accepts as CommandLabel.
    CommandLabel *label() const { return static_cast<CommandLabel *>(widget()); }
};

// Qt offers every object to each installed factory. Returning nullptr for anything other than a
// command label leaves those objects to the other factories and to Qt's defaults.
QAccessibleInterface *commandLabelFactory(const QString &, QObject *object)
{
    auto *label = qobject_cast<CommandLabel *>(object);
    return label ? new CommandLabelAccessible(label) : nullptr;
}

void exposeAsButton(CommandLabel *label)
{
    // The static local's initializer runs only once per process, when the first command label is
    // built, so the factory is installed a single time however many labels exist.
    static const bool installed = [] {
        QAccessible::installFactory(commandLabelFactory);
        return true;
    }();
    Q_UNUSED(installed)
    // With assistive technology on, Qt may have made a plain label's interface while the label was built,
    // before it was a command label; that one goes.
    if (QAccessible::isActive()) {
        // queryAccessibleInterface returns an interface that was cached earlier. If that interface
        // is not a CommandLabelAccessible, its deletion makes the next query go through the
        // factory.
        QAccessibleInterface *made = QAccessible::queryAccessibleInterface(label);
        if (made && !dynamic_cast<CommandLabelAccessible *>(made))
            QAccessible::deleteAccessibleInterface(QAccessible::uniqueId(made));
    }
}

// A plain named container. Its accessible name labels the region for assistive technology.
QWidget *panel(const QString &name, const QString &accessibleName, QWidget *parent)
{
    auto *widget = new QWidget(parent);
    widget->setObjectName(name);
    widget->setAccessibleName(accessibleName);
    return widget;
}

// A vertical splitter with a 3-pixel gray handle that resizes its panes while the handle is
// dragged. Its panes cannot be collapsed to zero height.
QSplitter *splitter(const QString &name, const QString &accessibleName, QWidget *parent)
{
    auto *s = new QSplitter(Qt::Vertical, parent);
    s->setObjectName(name);
    s->setAccessibleName(accessibleName);
    s->setHandleWidth(3);
    s->setOpaqueResize(true);         // live resize
    s->setChildrenCollapsible(false); // no snapping
    s->setStyleSheet(QStringLiteral("QSplitter::handle { background: gray; }"));
    return s;
}

// An 18-pixel bar with the title in bold on the left and the given widget pushed to the right by a
// stretch. The layout reparents that widget into the bar, and the bar's accessible name is the
// title followed by "title".
QWidget *titleBar(const QString &name, const QString &title, QWidget *mergeData, QWidget *parent)
{
    QWidget *bar = panel(name, QStringLiteral("%1 title").arg(title), parent);
    bar->setFixedHeight(18);
    auto *layout = new QHBoxLayout(bar);
    layout->setContentsMargins(4, 0, 4, 0);
    auto *label = new QLabel(title, bar);
    QFont bold = label->font();
    bold.setBold(true);
    label->setFont(bold);
    layout->addWidget(label);
    layout->addStretch();
    // The merge label is created with another parent, and this addWidget moves it into the bar.
    layout->addWidget(mergeData);
    return bar;
}

// Pages are added in the order of AreaPage (grid 0, "No Service" 1, missing tables 2), so the enum
// values index them directly. The area starts on the "No Service" page with a box frame, which is
// the same state SetServiceSelected(false) produces.
QStackedWidget *gridArea(const QString &frameName, const QString &accessibleName, const QString &noServiceName,
                         const QString &missingName, DocAndTestGridView *grid, QWidget *parent)
{
    auto *area = new QStackedWidget(parent);
    area->setObjectName(frameName);
    area->setAccessibleName(accessibleName);
    area->addWidget(grid);
    auto *noService = new QLabel(QStringLiteral("No Service"), area);
    noService->setObjectName(noServiceName);
    noService->setAlignment(Qt::AlignCenter);
    area->addWidget(noService);
    auto *missing = new QLabel(QStringLiteral("Tables D_XMLBEHAVIOUR / D_TESTS are not installed"), area);
    missing->setObjectName(missingName);
    missing->setAlignment(Qt::AlignCenter);
    missing->setStyleSheet(QStringLiteral("color: red; font-weight: bold;"));
    area->addWidget(missing);
    area->setCurrentIndex(NoServicePage);
    area->setFrameShape(QFrame::Box);
    return area;
}

} // namespace

// Everything else is built in TntFormCreate. The runner and the export are owned by unique_ptr and
// live as long as the window.
TZenqServiceManager_Form::TZenqServiceManager_Form(DestroyCallback onDestroy, QWidget *parent)
    // Dialog-type: only for those does Qt tell an X11 window manager which window they belong to
    // (WM_TRANSIENT_FOR), which keeps them above it. With the buttons of a main window.
    : QWidget(parent, Qt::Dialog | Qt::WindowMinMaxButtonsHint | Qt::WindowCloseButtonHint),
      m_onDestroy(std::move(onDestroy)), m_runner(std::make_unique<ZenqTestRunner>()),
      m_export(std::make_unique<DocumentationExport>())
{
    // Runner reports go to the status bar. Panel 1 takes the elapsed time, and the outcome goes
    // through showRunOutcome, which picks its colour. The panels exist before any run can start,
    // since TntFormCreate runs within this constructor.
    m_runner->elapsedTimeChanged = [this](const QString &text) { m_statusPanels[1]->setText(text); };
    m_runner->outcomeChanged = [this](const QString &text) { showRunOutcome(text); };
    // The application's error display: the run ends at the failing line.
    m_runner->errorOccurred = [](const QString &message) {
        JUserMessage(message, static_cast<int>(JMessageFlag::IconError));
    };
    // The object name set here is also the key that restoreWindowPlacement and saveWindowPlacement
    // use.
    setObjectName(placementName);
    setAttribute(Qt::WA_DeleteOnClose); // the window is freed when closed
    platform::omitResizeHandle(this);
    // Builds the widgets, menu, database and tree. Everything the handlers use exists once the
    // constructor returns.
    TntFormCreate();
}

// Clean-up is in TntFormDestroy, which runs before QWidget's destructor deletes the child widgets.
TZenqServiceManager_Form::~TZenqServiceManager_Form()
{
    TntFormDestroy();
}

// If the window is destroyed without having been closed, CloseGrids still runs, so the open grids
// save their user columns and close their queries. After a close the grids are already closed. The
// owner's callback receives the form while its grids still exist.
void TZenqServiceManager_Form::TntFormDestroy()
{
    if (!m_closed)
        CloseGrids();
    if (m_onDestroy)
        m_onDestroy(this);
    // The grids hold queries on the connection; they go first.
    delete m_samplesGrid;
    delete m_testsGrid;
    // The grids are deleted here rather than left to QWidget's child clean-up, because those
    // children would outlive m_database. The pointers are nulled, and so are the model pointers
    // that pointed into the deleted grids.
    m_samplesGrid = m_testsGrid = nullptr;
    m_samples = m_tests = nullptr;
    // The connection goes last, once nothing that queries through it remains.
    m_database.reset();
}

// The tree, its operations and the database below all belong to objects created in TntFormCreate,
// and are only valid after it has run.
ServiceTree &TZenqServiceManager_Form::tree()
{
    return m_services->tree();
}

ServiceOperations &TZenqServiceManager_Form::operations()
{
    return m_services->operations();
}

QSqlDatabase TZenqServiceManager_Form::database()
{
    return m_database->database(); // invalid when it cannot be opened: the tables are missing
}

// Lays out the grid section (which takes all extra height), the button bar and the status bar from
// top to bottom, without margins or spacing, and then sets the tab order.
void TZenqServiceManager_Form::buildLayout()
{
    setWindowTitle(QStringLiteral("Zenq - Service Manager"));
    setWindowIcon(programIcon());
    // The default position and size, used when restoreWindowPlacement in TntFormCreate finds
    // nothing stored.
    setGeometry(92, 88, 858, 611);
    setFont(QFont(QStringLiteral("Arial"), 8));
    // A white window background. It needs autoFillBackground, or the palette's Window colour would
    // not be painted.
    QPalette white = palette();
    white.setColor(QPalette::Window, Qt::white);
    setPalette(white);
    setAutoFillBackground(true);

    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    outer->addWidget(buildTreeAndGrids(), 1);
    outer->addWidget(buildButtonBar());
    outer->addWidget(buildStatusBar());

    // Tab goes as the window reads, top to bottom and left to right; hidden and disabled controls are
    // passed over.
    const QList<QWidget *> order = { m_services,
                                     control(QStringLiteral("TntLabelMergeDataXMLBehaviour")),
                                     m_samplesGrid,
                                     control(QStringLiteral("TntLabel3")),
                                     m_testsGrid,
                                     control(QStringLiteral("LabelRun")),
                                     control(QStringLiteral("CheckBoxStopOnError")),
                                     control(QStringLiteral("TrackBarDelay")),
                                     control(QStringLiteral("TntLabelScriptHelp")),
                                     control(QStringLiteral("LabelRemoveAllXML")),
                                     control(QStringLiteral("LabelExportDocumentation")),
                                     control(QStringLiteral("ButtonClose")) };
    // Chains each control to the next, so Tab follows the list. A name that matched no child would
    // give a null pointer here, so the list must keep the object names given by the builders.
    for (qsizetype i = 1; i < order.size(); ++i)
        setTabOrder(order.at(i - 1), order.at(i));
}

// Two nested splitters. The outer one divides the tree pane from the grid pane, and the inner one
// divides the samples from the tests. The stretch factor of 1 on each second pane gives extra
// height to the grids and, within them, to the tests.
QWidget *TZenqServiceManager_Form::buildTreeAndGrids()
{
    QWidget *panel1 = panel(QStringLiteral("TntPanel1"), QStringLiteral("Services, samples and tests"), this);
    auto *panel1Layout = new QVBoxLayout(panel1);
    panel1Layout->setContentsMargins(0, 0, 0, 0);
    m_treeSplitter = splitter(QStringLiteral("TntSplitter1"), QStringLiteral("Services and samples"), panel1);
    panel1Layout->addWidget(m_treeSplitter);

    m_panelApplications =
        panel(QStringLiteral("TntPanelApplications"), QStringLiteral("Services pane"), m_treeSplitter);
    auto *applicationsLayout = new QVBoxLayout(m_panelApplications);
    applicationsLayout->setContentsMargins(0, 0, 0, 0);
    m_services = new ServiceTreeView(m_panelApplications);
    m_services->setAccessibleName(QStringLiteral("Services"));
    applicationsLayout->addWidget(m_services);

    QWidget *serviceManager =
        panel(QStringLiteral("TntPanelServiceManager"), QStringLiteral("Samples and tests pane"), m_treeSplitter);
    auto *serviceManagerLayout = new QVBoxLayout(serviceManager);
    serviceManagerLayout->setContentsMargins(0, 0, 0, 0);
    m_gridSplitter = splitter(QStringLiteral("TntSplitter2"), QStringLiteral("Samples and tests"), serviceManager);
    serviceManagerLayout->addWidget(m_gridSplitter);

    // Must run before m_panelXMLBehaviour is added to the splitter, because this call creates that
    // panel.
    buildSamplesPanel();
    QWidget *testsPanel = buildTestsPanel();

    m_gridSplitter->addWidget(m_panelXMLBehaviour);
    m_gridSplitter->addWidget(testsPanel);
    m_gridSplitter->setStretchFactor(1, 1);
    m_treeSplitter->addWidget(m_panelApplications);
    m_treeSplitter->addWidget(serviceManager);
    m_treeSplitter->setStretchFactor(1, 1);
    return panel1;
}

void TZenqServiceManager_Form::buildSamplesPanel()
{
    m_panelXMLBehaviour = panel(QStringLiteral("TntPanelXMLBehaviour"), QStringLiteral("Samples pane"), m_gridSplitter);
    auto *samplesLayout = new QVBoxLayout(m_panelXMLBehaviour);
    samplesLayout->setContentsMargins(0, 0, 0, 0);
    samplesLayout->setSpacing(0);
    // The merge label is created with the form as its parent. titleBar's layout then moves it into
    // the title bar.
    samplesLayout->addWidget(
        titleBar(QStringLiteral("TntPanel4"), QStringLiteral("XML In- / Output - Behaviour"),
                 new CommandLabel(
                     QStringLiteral("TntLabelMergeDataXMLBehaviour"), QStringLiteral("Merge Data"), this,
                     [this] { TntLabelMergeDataXMLBehaviourClick(); }, QStringLiteral("Merge the samples' data")),
                 m_panelXMLBehaviour));
    m_samplesGrid = new DocAndTestGridView(DocAndTestTable::XMLBehaviour, m_panelXMLBehaviour);
    m_samplesGrid->setObjectName(QStringLiteral("DBGridXMLBehaviour"));
    m_samplesGrid->setAccessibleName(QStringLiteral("XML In- / Output - Behaviour"));
    // Points into the grid's own model. It stays valid until TntFormDestroy deletes the grid, and
    // is nulled there.
    m_samples = &m_samplesGrid->tableModel();
    // Each grid reports through callbacks instead of signals. Only the samples grid has a
    // before-delete hook, which removes the sample from the database.
    m_samplesGrid->beforeDelete = [this](int row) { DataSetXMLBehaviourBeforeDelete(row); };
    m_samplesGrid->dblClick = [this] { DBGridXMLBehaviourDblClick(); };
    m_samplesGrid->keyPress = [this](QKeyEvent *key) { return DBGridXMLBehaviourKeyPress(key); };
    m_samplesArea = gridArea(QStringLiteral("PanelXMLBehaviour"), QStringLiteral("Samples grid area"),
                             QStringLiteral("LabelNoServiceXMLBehaviour"), QStringLiteral("LabelXMLBehaviourNotFound"),
                             m_samplesGrid, m_panelXMLBehaviour);
    samplesLayout->addWidget(m_samplesArea);
}

// Built the same way as the samples panel, with the run footer below the grid area and without a
// delete hook.
QWidget *TZenqServiceManager_Form::buildTestsPanel()
{
    QWidget *testsPanel = panel(QStringLiteral("TntPanelTests"), QStringLiteral("Tests pane"), m_gridSplitter);
    auto *testsLayout = new QVBoxLayout(testsPanel);
    testsLayout->setContentsMargins(0, 0, 0, 0);
    testsLayout->setSpacing(0);
    testsLayout->addWidget(titleBar(QStringLiteral("TntPanel7"), QStringLiteral("Tests"),
                                    new CommandLabel(
                                        QStringLiteral("TntLabel3"), QStringLiteral("Merge Data"), this,
                                        [this] { TntLabel3Click(); }, QStringLiteral("Merge the tests' data")),
                                    testsPanel));
    m_testsGrid = new DocAndTestGridView(DocAndTestTable::Tests, testsPanel);
    m_testsGrid->setObjectName(QStringLiteral("DBGridTests"));
    m_testsGrid->setAccessibleName(QStringLiteral("Tests"));
    m_tests = &m_testsGrid->tableModel();
    m_testsGrid->dblClick = [this] { DBGridTestsDblClick(); };
    m_testsGrid->keyPress = [this](QKeyEvent *key) { return DBGridTestsKeyPress(key); };
    m_testsArea =
        gridArea(QStringLiteral("PanelTests"), QStringLiteral("Tests grid area"), QStringLiteral("LabelNoServiceTests"),
                 QStringLiteral("LabelTestsNotFound"), m_testsGrid, testsPanel);
    testsLayout->addWidget(m_testsArea);
    testsLayout->addWidget(buildTestsFooter(testsPanel));
    return testsPanel;
}

// The run footer. Run sits on the left, then four controls that are always disabled, a stretch,
// and the three command labels on the right.
QWidget *TZenqServiceManager_Form::buildTestsFooter(QWidget *testsPanel)
{
    QWidget *footer = panel(QStringLiteral("TntPanel5"), QStringLiteral("Test run"), testsPanel);
    footer->setFixedHeight(21);
    auto *footerLayout = new QHBoxLayout(footer);
    footerLayout->setContentsMargins(4, 0, 4, 0);
    footerLayout->addWidget(
        new CommandLabel(QStringLiteral("LabelRun"), QStringLiteral("Run"), footer, [this] { LabelRunClick(); }));
    auto *runAll = new QLabel(QStringLiteral("Run all"), footer);
    runAll->setObjectName(QStringLiteral("LabelRunAll"));
    auto *stopOnError = new QCheckBox(QStringLiteral("Stop on Error"), footer);
    stopOnError->setObjectName(QStringLiteral("CheckBoxStopOnError"));
    stopOnError->setAccessibleName(QStringLiteral("Stop on Error"));
    auto *delay = new QLabel(QStringLiteral("Delay:"), footer);
    delay->setObjectName(QStringLiteral("LabelDelay"));
    auto *trackBar = new QSlider(Qt::Horizontal, footer);
    trackBar->setObjectName(QStringLiteral("TrackBarDelay"));
    trackBar->setAccessibleName(QStringLiteral("Delay"));
    trackBar->setMaximumWidth(80);
    // These controls are disabled, so the tab chain passes over them.
    for (QWidget *disabled : std::initializer_list<QWidget *> { runAll, stopOnError, delay, trackBar }) {
        disabled->setEnabled(false); // offered, without behaviour yet
        footerLayout->addWidget(disabled);
    }
    footerLayout->addStretch();
    footerLayout->addWidget(new CommandLabel(QStringLiteral("TntLabelScriptHelp"), QStringLiteral("Script Mini-Help"),
                                             footer, [this] { TntLabelScriptHelpClick(); }));
    footerLayout->addWidget(new CommandLabel(QStringLiteral("LabelRemoveAllXML"),
                                             QStringLiteral("Remove all generated XML"), footer,
                                             [this] { LabelRemoveAllXMLClick(); }));
    footerLayout->addWidget(new CommandLabel(QStringLiteral("LabelExportDocumentation"),
                                             QStringLiteral("Export documentation"), footer,
                                             [this] { LabelExportDocumentationClick(); }));
    return footer;
}

// A fixed 31-pixel bar with the Close button pushed to the right. Escape also closes the window,
// through keyPressEvent.
QWidget *TZenqServiceManager_Form::buildButtonBar()
{
    QWidget *buttonBar = panel(QStringLiteral("TntPanel2"), QStringLiteral("Buttons"), this);
    buttonBar->setFixedHeight(31);
    auto *buttonLayout = new QHBoxLayout(buttonBar);
    buttonLayout->setContentsMargins(4, 3, 4, 3);
    buttonLayout->addStretch();
    auto *close = new QPushButton(QStringLiteral("Close"), buttonBar);
    close->setObjectName(QStringLiteral("ButtonClose"));
    connect(close, &QPushButton::clicked, this, &TZenqServiceManager_Form::ButtonCloseClick);
    buttonLayout->addWidget(close);
    return buttonBar;
}

// Panel 0 shows the focused node's name at a fixed 200 pixels, panel 1 the elapsed time of a run,
// and panel 2 the outcome. statusText and the runner callbacks address the panels by these
// indexes.
QStatusBar *TZenqServiceManager_Form::buildStatusBar()
{
    m_statusBar = new QStatusBar(this);
    m_statusBar->setObjectName(QStringLiteral("TntStatusBar"));
    m_statusBar->setSizeGripEnabled(false);
    m_statusBar->setAccessibleName(QStringLiteral("Status"));
    for (int i = 0; i < 2; ++i) {
        m_statusPanels[i] = new QLabel(m_statusBar);
        // The elapsed time may need more than its 50 pixels; it grows rather than being cut.
        if (i == 0)
            m_statusPanels[i]->setFixedWidth(200);
        else
            m_statusPanels[i]->setMinimumWidth(50);
        m_statusBar->addWidget(m_statusPanels[i]);
    }
    // The outcome takes the rest of the bar; a long reason is cut there rather than widening the window,
    // and its tooltip has all of it.
    m_runOutcome = new ResultLabel(QStringLiteral("Outcome of the last test run or command"), m_statusBar);
    m_statusPanels[2] = m_runOutcome;
    m_statusPanels[2]->setObjectName(QStringLiteral("LabelRunOutcome"));
    m_statusPanels[2]->setMinimumWidth(50);
    // The Ignored horizontal policy keeps the text's size hint from widening the window. The
    // stretch of 1 gives this panel the width that is left.
    m_statusPanels[2]->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    m_statusBar->addWidget(m_statusPanels[2], 1);
    return m_statusBar;
}

// The action is stored under its object name, so VSTPopupMenuPopup can enable it by that name. The
// member-function pointer is applied to operations() each time the action is triggered, and a null
// command leaves the action without a handler.
QAction *TZenqServiceManager_Form::popupItem(QMenu *menu, const QString &name, const QString &caption,
                                             const QKeySequence &shortcut, void (ServiceOperations::*command)())
{
    QAction *action = menu->addAction(caption);
    action->setObjectName(name);
    // Shown only: the tree handles the keys itself.
    action->setShortcut(shortcut);
    action->setShortcutContext(Qt::WidgetShortcut);
    if (command)
        connect(action, &QAction::triggered, this, [this, command] { (operations().*command)(); });
    m_popupItems.insert(name, action);
    return action;
}

// The submenu actions are stored by name as well, so a whole submenu can be disabled. The
// context-menu request focuses the node under the cursor, and aboutToShow then sets every entry's
// state just before the menu appears.
void TZenqServiceManager_Form::buildPopupMenu()
{
    m_popup = new QMenu(this);
    m_popup->setObjectName(QStringLiteral("VSTPopupMenu"));
    popupItem(m_popup, QStringLiteral("MENURefresh"), QStringLiteral("&Refresh"), Qt::Key_F5,
              &ServiceOperations::MENURefreshClick);
    m_popup->addSeparator();
    QMenu *newMenu = m_popup->addMenu(QStringLiteral("&New"));
    newMenu->menuAction()->setObjectName(QStringLiteral("MENUNew"));
    m_popupItems.insert(QStringLiteral("MENUNew"), newMenu->menuAction());
    popupItem(newMenu, QStringLiteral("MENUNewFolder"), QStringLiteral("New &Folder..."),
              QKeySequence(Qt::CTRL | Qt::Key_Insert), &ServiceOperations::MENUNewFolderClick);
    newMenu->addSeparator();
    popupItem(newMenu, QStringLiteral("MENUNewZenqApplication"), QStringLiteral("New Zenq-&Application..."),
              Qt::Key_Insert, &ServiceOperations::MENUNewZenqApplicationClick);
    popupItem(newMenu, QStringLiteral("MENUNewZenqWindowsExe"), QStringLiteral("New Zenq-&Windows-Exe..."), {},
              &ServiceOperations::MENUNewZenqWindowsExeClick);
    popupItem(m_popup, QStringLiteral("MENUCut"), QStringLiteral("Cu&t"), QKeySequence(Qt::CTRL | Qt::Key_X),
              &ServiceOperations::MENUCutClick);
    popupItem(m_popup, QStringLiteral("MENUCopy"), QStringLiteral("&Copy"), QKeySequence(Qt::CTRL | Qt::Key_C),
              &ServiceOperations::MENUCopyClick);
    popupItem(m_popup, QStringLiteral("MENUPaste"), QStringLiteral("&Paste"), QKeySequence(Qt::CTRL | Qt::Key_V),
              &ServiceOperations::MENUPasteClick);
    m_popup->addSeparator();
    popupItem(m_popup, QStringLiteral("MENURenameZenqApplication"), QStringLiteral("Rena&me"), Qt::Key_F2,
              &ServiceOperations::MENURenameZenqApplicationClick);
    popupItem(m_popup, QStringLiteral("MENUDeleteZenqApplication"), QStringLiteral("&Delete"), Qt::Key_Delete,
              &ServiceOperations::MENUDeleteZenqApplicationClick);
    m_popup->addSeparator();
    QMenu *edit = m_popup->addMenu(QStringLiteral("&Edit"));
    edit->menuAction()->setObjectName(QStringLiteral("MENUEdit"));
    m_popupItems.insert(QStringLiteral("MENUEdit"), edit->menuAction());
    popupItem(edit, QStringLiteral("MENUEditZenq"), QStringLiteral("Edit &Zenq-File..."), {},
              &ServiceOperations::MENUEditZenqClick);
    popupItem(edit, QStringLiteral("MENUEditZenqc"), QStringLiteral("Edit Zenq&c-File..."), {},
              &ServiceOperations::MENUEditZenqcClick);
    edit->addSeparator();
    popupItem(edit, QStringLiteral("MENUEditProject"), QStringLiteral("Edit &Project"), {},
              &ServiceOperations::MENUEditProjectClick);
    QMenu *compile = m_popup->addMenu(QStringLiteral("Compile / &Build"));
    compile->menuAction()->setObjectName(QStringLiteral("MENUCompileBuild"));
    m_popupItems.insert(QStringLiteral("MENUCompileBuild"), compile->menuAction());
    popupItem(compile, QStringLiteral("MENUCompileAll"), QStringLiteral("Compile &all"), {},
              &ServiceOperations::MENUCompileAllClick);
    popupItem(compile, QStringLiteral("MENUBuildAll"), QStringLiteral("&Build all"), {},
              &ServiceOperations::MENUBuildAllClick);
    compile->addSeparator();
    popupItem(compile, QStringLiteral("MENUCompile"), QStringLiteral("&Compile"), {},
              &ServiceOperations::MENUCompileClick);
    popupItem(compile, QStringLiteral("MENUBuild"), QStringLiteral("B&uild"), {}, &ServiceOperations::MENUBuildClick);
    connect(m_popup, &QMenu::aboutToShow, this, &TZenqServiceManager_Form::VSTPopupMenuPopup);

    m_services->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(m_services, &QWidget::customContextMenuRequested, this, &TZenqServiceManager_Form::VSTServicesGetPopupMenu);
}

// The order matters. The layout creates m_services, which tree() needs. The database is built on
// the tree, and the tree's grid callbacks and the operations' database source are wired in before
// BuildTree, whose focus change opens the grids. Column layouts are loaded after the tree exists.
void TZenqServiceManager_Form::TntFormCreate()
{
    JWaitCursorScope wait;
    buildLayout();
    buildPopupMenu();
    ServiceTree &serviceTree = tree();
    m_database = std::make_unique<ServiceManagerDatabase>(serviceTree);
    serviceTree.resetGrids = [this] { ResetGrids(); };
    serviceTree.closeGrids = [this] { CloseGrids(); };
    operations().database = [this] { return database(); };
    connect(&serviceTree, &ServiceTree::focusChanged, this, &TZenqServiceManager_Form::VSTServicesFocusChanged);

    restoreWindowPlacement(this, placementName);
    // The splitter's real height, before the window is shown; it fills its panel.
    layout()->setGeometry(rect());
    const int area = m_treeSplitter->parentWidget()->height();
    // Without a stored height the tree takes a third of its area: the design's height left it a sliver of
    // a large window. Never less than that height, nor more than half, which belongs to the grids.
    const int treeShare = std::clamp(area / 3, defaultPanelHeight, std::max(defaultPanelHeight, area / 2));
    const int applicationsHeight =
        JGetRegistryInt(ZenqConsoleRegistryKey, QStringLiteral("TntPanelApplications"), treeShare);
    const int samplesHeight =
        JGetRegistryInt(ZenqConsoleRegistryKey, QStringLiteral("TntPanelXMLBehaviour"), defaultPanelHeight);
    // The grid pane gets the rest of the area, with at least 1 pixel, so a stored tree height
    // larger than the area still leaves both panes a size.
    m_treeSplitter->setSizes({ applicationsHeight, std::max(1, area - applicationsHeight) });
    // The inner splitter has roughly the grid pane's height. With an area of 600, a tree of 200
    // and samples of 126, the tests get 274.
    m_gridSplitter->setSizes({ samplesHeight, std::max(1, area - applicationsHeight - samplesHeight) });
    const QString focusName = JGetRegistryString(ZenqConsoleRegistryKey, lastService);
    const QString parentName = JGetRegistryString(ZenqConsoleRegistryKey, lastServiceParent);
    m_services->readColumnSettings();
    ExchangeFonts(this);
    // The tree shows the installation as a finished change left it, never half of one.
    if (const QString finished = ZenqFinishInterruptedChange(); !finished.isEmpty()) {
        ZenqDS(finished, 0);
        QTimer::singleShot(0, this,
                           [finished] { JUserMessage(finished, static_cast<int>(JMessageFlag::IconWarning)); });
    }
    // Built last, with the saved focus names, so that the focus change it triggers finds the
    // grids, database and menu ready.
    serviceTree.BuildTree(focusName, parentName, false);
    m_samplesGrid->loadColumns();
    m_testsGrid->loadColumns();
}

void TZenqServiceManager_Form::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    TntFormShow();
}

// Only the first show moves the focus to the tree. A later show keeps whatever control had the
// focus.
void TZenqServiceManager_Form::TntFormShow()
{
    if (!m_shownOnce) {
        m_shownOnce = true;
        m_services->setFocus();
    }
}

// Escape closes the window whenever the key reaches the form without a child having taken it.
void TZenqServiceManager_Form::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Escape) {
        close();
        return;
    }
    QWidget::keyPressEvent(event);
}

// m_closed makes TntFormClose run only once, even if close events repeat. It also tells
// TntFormDestroy that the grids are already closed. The event is always accepted, and
// WA_DeleteOnClose then deletes the form.
void TZenqServiceManager_Form::closeEvent(QCloseEvent *event)
{
    if (!m_closed) {
        m_closed = true;
        TntFormClose();
    }
    QWidget::closeEvent(event);
}

// Saves the state that TntFormCreate restores. For each splitter, only the first pane's height is
// saved, and value(0) gives 0 if there are no sizes. CloseGrids comes last, because closing an
// open grid also saves its user columns.
void TZenqServiceManager_Form::TntFormClose()
{
    saveWindowPlacement(this, placementName);
    JSetRegistryInt(ZenqConsoleRegistryKey, QStringLiteral("TntPanelApplications"), m_treeSplitter->sizes().value(0));
    JSetRegistryInt(ZenqConsoleRegistryKey, QStringLiteral("TntPanelXMLBehaviour"), m_gridSplitter->sizes().value(0));
    const auto [focused, parent] = tree().GetFocusedNames();
    JRememberRegistryString(ZenqConsoleRegistryKey, lastService, focused);
    JRememberRegistryString(ZenqConsoleRegistryKey, lastServiceParent, parent);
    m_services->writeColumnSettings();
    m_samplesGrid->saveColumns();
    m_testsGrid->saveColumns();
    CloseGrids();
}

// Indexes 0 to 2 are the name, elapsed time and outcome panels. Any other index gives an empty
// string.
QString TZenqServiceManager_Form::statusText(int panel) const
{
    return panel >= 0 && panel < 3 ? m_statusPanels[panel]->text() : QString();
}

// A recursive findChild on the object name. It returns the first match, or null when nothing has
// that name.
QWidget *TZenqServiceManager_Form::control(const QString &name) const
{
    return findChild<QWidget *>(name);
}

// Empty when no node is focused or when the focused node is a folder.
QString TZenqServiceManager_Form::FocusedServiceName() const
{
    const TServiceNodeData *record = m_services->tree().focusedRecord();
    return record && record->IsService ? record->Name : QString();
}

// An empty service name means there is nothing to open: the result is true and the grid stays
// closed. A connection that is not open, or a failed open, switches to the missing-tables state
// without a message. A success clears that state.
bool TZenqServiceManager_Form::openGrid(DocAndTestTableModel *model, DocAndTestGridView *grid, const QString &service)
{
    Q_UNUSED(grid)
    if (service.isEmpty())
        return true;
    QSqlDatabase db = database();
    if (!db.isOpen() || !model->open(db, service)) {
        ShowTablesMissing(); // no message: the red label says it
        return false;
    }
    ShowTablesInstalled();
    return true;
}

// Always closes first, saving the user columns of the open grid, so an empty name just leaves the
// grid closed.
void TZenqServiceManager_Form::OpenSamples(const QString &service)
{
    CloseSamples();
    openGrid(m_samples, m_samplesGrid, service);
}

// Does nothing for a closed grid. The user's column layout is saved before the query closes.
void TZenqServiceManager_Form::CloseSamples()
{
    if (!m_samples->isOpen())
        return;
    m_samplesGrid->saveUserColumns();
    m_samples->close();
}

void TZenqServiceManager_Form::OpenTests(const QString &service)
{
    CloseTests();
    openGrid(m_tests, m_testsGrid, service);
}

void TZenqServiceManager_Form::CloseTests()
{
    if (!m_tests->isOpen())
        return;
    m_testsGrid->saveUserColumns();
    m_tests->close();
}

// Only areas that show the missing page go back to "No Service". An area on its grid page stays
// there, and SetServiceSelected then picks the grid. The two database commands in the footer are
// enabled again.
void TZenqServiceManager_Form::ShowTablesInstalled()
{
    m_tablesMissing = false;
    for (QStackedWidget *area : { m_samplesArea, m_testsArea })
        if (area->currentIndex() == MissingPage)
            area->setCurrentIndex(NoServicePage);
    for (const char *name : { "LabelRemoveAllXML", "LabelExportDocumentation" })
        control(QLatin1String(name))->setEnabled(true);
}

// Both areas switch to the red page even if only one grid failed, and the commands that need the
// tables are disabled.
void TZenqServiceManager_Form::ShowTablesMissing()
{
    m_tablesMissing = true;
    for (QStackedWidget *area : { m_samplesArea, m_testsArea })
        area->setCurrentIndex(MissingPage);
    for (const char *name : { "LabelRemoveAllXML", "LabelExportDocumentation" })
        control(QLatin1String(name))->setEnabled(false);
}

// Run is enabled only while a service is selected. Deselecting opens both grids with an empty
// name, which simply closes them.
void TZenqServiceManager_Form::SetServiceSelected(bool selected)
{
    control(QStringLiteral("LabelRun"))->setEnabled(selected);
    for (QStackedWidget *area : { m_samplesArea, m_testsArea }) {
        // The red label of missing tables stays until an opening succeeds; it hides the "No Service" one.
        area->setCurrentIndex(selected ? GridPage : (m_tablesMissing ? MissingPage : NoServicePage));
        area->setFrameShape(selected ? QFrame::NoFrame
                                     : QFrame::Box); // the frames are bordered while the grids are hidden
    }
    if (!selected) {
        OpenSamples(QString());
        OpenTests(QString());
    }
}

// Tests first, then samples. Each grid saves its user columns if it was open.
void TZenqServiceManager_Form::CloseGrids()
{
    CloseTests();
    CloseSamples();
}

// After closing each grid, its stored user column layout is reloaded. The grids stay closed until
// the next focus change opens them.
void TZenqServiceManager_Form::ResetGrids()
{
    CloseSamples();
    m_samplesGrid->loadUserColumns();
    CloseTests();
    m_testsGrid->loadUserColumns();
}

// The panel shows the record's name for any node and is cleared when there is no record. For a
// service, the samples open first: if their tables are missing, the tests are left untouched, and
// if the tests fail, the areas stay on the red page because SetServiceSelected is never reached.
void TZenqServiceManager_Form::VSTServicesFocusChanged(const QModelIndex &node)
{
    const TServiceNodeData *record = tree().record(node);
    m_statusPanels[0]->setText(record ? record->Name : QString());
    if (record && record->IsService) {
        // Missing tables end the handler silently: the tests are not opened and the elapsed time stays.
        OpenSamples(record->Name);
        if (m_tablesMissing)
            return;
        OpenTests(record->Name);
        if (m_tablesMissing)
            return;
        SetServiceSelected(true);
    } else {
        SetServiceSelected(false);
    }
    m_statusPanels[1]->clear();
    // Both the elapsed time and the outcome are cleared only when the handler reaches its end.
    showRunOutcome(QString()); // it belongs to the elapsed time beside it
}

void TZenqServiceManager_Form::VSTServicesGetPopupMenu(const QPoint &position)
{
    // Mapping to column 0 lets a right click on any column of a row find that row's node.
    const QModelIndex node = m_services->indexAt(position).siblingAtColumn(0);
    if (!node.isValid())
        return; // over empty space no menu opens
    // The node is focused before the menu opens, so the aboutToShow handler reads this node's
    // record.
    tree().FocusNode(node);
    m_popup->popup(m_services->viewport()->mapToGlobal(position));
}

// The framework counts as installed only when the call to that window class returns exactly 1.
// Folders, and nodes with an empty ProjectGroup, never get the project entries. The Edit submenu
// is enabled when either file is set.
void TZenqServiceManager_Form::VSTPopupMenuPopup()
{
    const TServiceNodeData *focused = tree().focusedRecord();
    if (!focused)
        return; // the entries keep their previous states
    const QString name = focused->Name;
    const QPersistentModelIndex node = tree().focusedNode();
    const bool installed =
        ZenqInterCommunicateWith_AllWindowsOfAWindowClass(QStringLiteral("WM_ZenqFrameworkInstalled"),
                                                          ZenqWindowClass::FrameworkEngine, {}, false, 0, QString())
        == 1;
    // The wait ran events: a parameter change may have rebuilt the tree and freed the record.
    const TServiceNodeData *record = tree().record(node);
    // The record is found again: first through the persistent index, and, if that index is gone or
    // now points to another name, by the saved name. If neither finds it, the entries keep their
    // states.
    if (!record || record->Name != name)
        record = tree().record(tree().FindNodeByName(name));
    if (!record)
        return;
    const bool project = installed && !record->IsFolder && !record->ProjectGroup.isEmpty();
    const ServiceOperations &ops = operations();
    const auto set = [this](const char *item, bool enabled) {
        // Every name passed to set is registered in buildPopupMenu. An unregistered name would
        // give a null action.
        m_popupItems.value(QLatin1String(item))->setEnabled(enabled);
    };
    set("MENURefresh", true);
    set("MENUNew", true);
    set("MENUNewFolder", true);
    set("MENUNewZenqApplication", installed);
    set("MENUNewZenqWindowsExe", installed);
    set("MENUCut", ServiceOperations::CanCut(record));
    set("MENUCopy", ServiceOperations::CanCopy());
    set("MENUPaste", ops.CanPaste(ops.clipboardNode(), ops.clipboardIsCopy(), tree().focusedNode()));
    set("MENURenameZenqApplication", ServiceOperations::CanRename(record));
    set("MENUDeleteZenqApplication", ServiceOperations::CanDelete(record));
    set("MENUEditZenq", !record->ZenqFile.isEmpty());
    set("MENUEditZenqc", !record->ZenqcFile.isEmpty());
    set("MENUEdit", !record->ZenqFile.isEmpty() || !record->ZenqcFile.isEmpty());
    set("MENUEditProject", project);
    set("MENUCompileBuild", true);
    set("MENUCompileAll", installed);
    set("MENUBuildAll", installed);
    set("MENUCompile", project);
    set("MENUBuild", project);
}

// Takes the application and sample names from the row's stored APPNAME_ and SAMPLENAME_ values and
// deletes the sample through the database before the grid removes the row.
void TZenqServiceManager_Form::DataSetXMLBehaviourBeforeDelete(int row)
{
    JWaitCursorScope wait;
    const QString application = m_samples->storedText(row, m_samples->columnOf(QStringLiteral("APPNAME_")));
    const QString sample = m_samples->storedText(row, m_samples->columnOf(QStringLiteral("SAMPLENAME_")));
    QString error;
    const bool deleted = m_database->deleteSample(application, sample, &error);
    // The reloaded grid still shows the row; the message says why it stayed.
    if (!deleted)
        JUserMessage(QStringLiteral("The sample %1 was not deleted: %2").arg(sample, error),
                     static_cast<int>(JMessageFlag::IconError));
}

// The cache is cleared before the refresh, so the rebuilt tree reads the changed parameters.
void TZenqServiceManager_Form::ParametersChanged()
{
    ZenqServices_ApplicationParameterChanged_ClearCache();
    tree().RefreshTree();
}

// Needs a focused service with both grids open. The current test row is used, or row 0 when there
// is none. An empty tests table has a rowCount of 0, so row 0 fails the bound check and nothing
// runs.
void TZenqServiceManager_Form::LabelRunClick()
{
    const QString service = FocusedServiceName();
    if (service.isEmpty() || !m_samples->isOpen() || !m_tests->isOpen())
        return;
    const int row = m_testsGrid->currentIndex().isValid() ? m_testsGrid->currentIndex().row() : 0;
    if (row >= m_tests->rowCount())
        return;
    // The script is the stored TESTSCRIPT_ value of that row, and the runner executes it for the
    // focused service on the form's database.
    const QString script = m_tests->storedText(row, m_tests->columnOf(QStringLiteral("TESTSCRIPT_")));
    m_runner->LabelRunClick(service, script, database());
}

// Red only when there is text and the runner reports a failed outcome. An empty text clears the
// panel and its colour.
void TZenqServiceManager_Form::showRunOutcome(const QString &text)
{
    showResult(text, !text.isEmpty() && m_runner->outcomeFailed());
}

// The tooltip holds the whole text, which the width-limited panel may cut. A style sheet that is
// not failed removes any earlier red.
void TZenqServiceManager_Form::showResult(const QString &text, bool failed)
{
    m_runOutcome->setToolTip(text);
    m_runOutcome->showResult(text);
    m_runOutcome->setStyleSheet(failed ? QStringLiteral("color: #b00000;") : QString());
}

// Both grids open their cell editor dialog for the service held by their own model.
void TZenqServiceManager_Form::DBGridXMLBehaviourDblClick()
{
    m_samplesGrid->EditCellInDialog(m_samples->serviceName(), 0, -1, std::nullopt);
}

// The grid's key handling answers for both grids, and its result is returned to the caller
// unchanged.
bool TZenqServiceManager_Form::DBGridXMLBehaviourKeyPress(QKeyEvent *key)
{
    return m_samplesGrid->GridKeyPress(key);
}

void TZenqServiceManager_Form::DBGridTestsDblClick()
{
    m_testsGrid->EditCellInDialog(m_tests->serviceName(), 0, -1, std::nullopt);
}

bool TZenqServiceManager_Form::DBGridTestsKeyPress(QKeyEvent *key)
{
    return m_testsGrid->GridKeyPress(key);
}

// "Merge Data" of either grid is announced but not built.
void TZenqServiceManager_Form::TntLabelMergeDataXMLBehaviourClick()
{
    JUserMessage(QStringLiteral("Not yet implemented"));
}

// The tests' "Merge Data" runs the same handler as the samples' one.
void TZenqServiceManager_Form::TntLabel3Click()
{
    TntLabelMergeDataXMLBehaviourClick();
}

// The text, caption, size and vertical scrolling come from the Zenq mini-help constants.
void TZenqServiceManager_Form::TntLabelScriptHelpClick()
{
    // Fixed pitch: the example's values line up behind their tabs.
    ShowTextDialog(ZenqScriptMiniHelpCaption, ZenqScriptMiniHelpLinkCaption, ZenqScriptMiniHelpText(), false,
                   ZenqScriptMiniHelpWidth, ZenqScriptMiniHelpHeight, ScrollStyle::ssVertical, MemoFont::FixedPitch);
}

// The form's parent is the owner's top-level window, or the application's dialog owner when there
// is no owner. The form deletes itself on close, so the caller must not keep the returned pointer
// past that.
TZenqServiceManager_Form *ShowServiceManager(bool stayOnTop, TZenqServiceManager_Form::DestroyCallback onDestroy,
                                             QWidget *owner)
{
    auto *form = new TZenqServiceManager_Form(std::move(onDestroy), owner ? owner->window() : ZenqDialogOwner());
    if (stayOnTop) {
        // Stay-on-top is set before the first show, and the window then opens without taking the
        // activation from the owner.
        form->setWindowFlag(Qt::WindowStaysOnTopHint, true);
        form->setAttribute(Qt::WA_ShowWithoutActivating);
    }
    form->show();
    return form;
}

// The callback receives the list of generated samples and asks Yes/No with the second button as
// the default, so Enter declines. A declined removal leaves the status bar and messages untouched.
void TZenqServiceManager_Form::LabelRemoveAllXMLClick()
{
    const ServiceManagerDatabase::Removal removal =
        m_database->removeGeneratedSamples([](const QList<ZenqSampleKey> &generated) {
            return JUserMessage(ZenqRemoveGeneratedSamplesQuestion(generated),
                                static_cast<int>(JMessageFlag::YesNo) | static_cast<int>(JMessageFlag::IconQuestion)
                                    | static_cast<int>(JMessageFlag::DefaultSecond))
                == JMessageResult::Yes;
        });
    if (removal.declined)
        return;
    // The count reached comes first, also after an error, which follows it.
    showResult(QStringLiteral("%1 generated samples removed").arg(removal.count), !removal.error.isEmpty());
    // The count box always follows the status text. An error box follows it only when an error was
    // reported, and that error also turns the status text red.
    JUserMessage(ZenqRemovedSamplesMessage(removal.count), 0);
    if (!removal.error.isEmpty())
        JUserMessage(removal.error, static_cast<int>(JMessageFlag::IconError));
}

// The two callbacks are set again on each export. The count from the similar-sample removal is
// discarded and only its success is passed on. While exporting, both grids suspend their layouts,
// and at the end the focus handler reopens the grids for the focused node.
void TZenqServiceManager_Form::LabelExportDocumentationClick()
{
    JWaitCursorScope wait;
    m_export->removeSimilarGeneratedSamples = [this](QString *error) {
        int count = 0;
        return m_database->removeSimilarGeneratedSamples(count, error);
    };
    m_export->exportFlag = [this](bool exporting) {
        m_samplesGrid->suspendLayouts = exporting;
        m_testsGrid->suspendLayouts = exporting;
        if (!exporting)
            VSTServicesFocusChanged(tree().focusedNode()); // the grids show the focused service again
    };
    // Painted directly, without running the event loop: a close, a refresh of the tree after a parameter
    // change or any other queued event would pull the tree and the window from under the export.
    QElapsedTimer sinceShown;
    // The first call always paints, because the timer is not yet valid. After that, progress
    // paints at most once every 100 ms, except for the final call where done equals total, which
    // always paints. Calls at 0, 30 and 120 ms paint at 0 and 120 ms.
    const auto showProgress = [this, &sinceShown](int done, int total) {
        if (sinceShown.isValid() && sinceShown.elapsed() < 100 && done < total)
            return;
        sinceShown.start();
        m_statusBar->showMessage(QStringLiteral("Exporting documentation: %1 of %2").arg(done).arg(total));
        // repaint paints synchronously, so the message appears without the event loop running.
        m_statusBar->repaint();
    };
    QString file;
    QString error;
    const DocumentationExport::Result result = m_export->Export(tree(), database(), &file, &error, {}, showProgress);
    // The progress message goes in every case, before the result is shown.
    m_statusBar->clearMessage();
    if (result == DocumentationExport::Result::Written) {
        showResult(QStringLiteral("Documentation exported to %1").arg(file), false);
        if (!ZenqUI().openWithDesktop(file))
            JUserMessage(QStringLiteral("The documentation was written to %1 but could not be opened.").arg(file),
                         static_cast<int>(JMessageFlag::IconWarning));
    } else if (result == DocumentationExport::Result::Failed) {
        JUserMessage(error, static_cast<int>(JMessageFlag::IconError));
    } else {
        // The focus reaction has just shown the focused node's state; with a folder that is "No Service",
        // which would hide why nothing was exported.
        ShowTablesMissing();
        // The third result comes when the samples cannot be read. The red page and the disabled
        // footer commands explain it, and the reason goes to ZenqDS.
        ZenqDS(QStringLiteral("The documentation was not exported: the samples cannot be read: ") + error, 0);
    }
}

#include "ZenqServiceManager_Form.moc"
