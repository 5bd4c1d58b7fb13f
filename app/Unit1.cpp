#include "Unit1.h"

#include "Application.h"
#include "CountRun.h"
#include "Exceptions.h"
#include "FilePath.h"
#include "FolderListing.h"
#include "PlayTime.h"
#include "RunRecorder.h"
#include "Shell.h"
#include "SteadyClock.h"

#include <QAccessible>
#include <QClipboard>
#include <QCloseEvent>
#include <QContextMenuEvent>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QElapsedTimer>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMenu>
#include <QMimeData>
#include <QPointer>
#include <QWindow>

#include <algorithm>
#include <optional>
#include <span>
#include <utility>

namespace klw {

QFont windowFont()
{
    const QString classic = QStringLiteral("MS Sans Serif");
    QFont font(QFontDatabase::hasFamily(classic) ? classic : QStringLiteral("Liberation Sans"));
    font.setPixelSize(11);
    font.setStyleHint(QFont::SansSerif);
    // Whole-pixel glyph positions, as the classic dialog face had: Label2 stands at a whole
    // pixel over the address in Label1, which would otherwise lay out its glyphs at fractional
    // positions and show lime beside the red.
    font.setHintingPreference(QFont::PreferFullHinting);
    return font;
}

QIcon windowIcon()
{
    QIcon icon;
    for (int size : {16, 22, 24, 32, 48, 64, 128, 256})
        icon.addFile(QStringLiteral(":/icons/%1/klangwaage.png").arg(size), QSize(size, size));
    return icon;
}

} // namespace klw

namespace {

const char kVersion[] = KLW_VERSION;
// Label1's first line names the address right after these words.
const char kInvitationStart[] = "Besuchen Sie ";
const char kInvitationEnd[] = "für Programme und mehr!";

// The player is told the run's list while the run lasts, so that it can measure ahead, and
// each file's place in it; a probe put in its place is told nothing.
class PlayerRun
{
public:
    PlayerRun(TWinMediaPlayer* player, const TFileListBox& files) : m_player(player)
    {
        if (!m_player)
            return;
        QByteArrayList entries;
        entries.reserve(files.count());
        for (int i = 0; i < files.count(); ++i)
            entries.append(files.item(i));
        m_player->expectRun(files.openingDirectory(), entries);
    }
    ~PlayerRun()
    {
        if (m_player)
            m_player->endRun();
    }
    PlayerRun(const PlayerRun&) = delete;
    PlayerRun& operator=(const PlayerRun&) = delete;

    void handingOver(int index)
    {
        if (m_player)
            m_player->expectEntry(index);
    }

private:
    TWinMediaPlayer* m_player;
};

// Switching a control off or on switches the widgets inside it with it, and Qt tells assistive
// technology of each: a list's viewport, its scroll bars and their frames, a combo box's list and
// the same inside that. A screen reader cannot reach any of them (Qt's accessible tree leaves the
// inner parts out, and a combo box's list is closed while the box is off), but it answers each
// event with calls the window's thread serves, and asking a list where in it such a part is only
// earns a warning: a count sent 113 events, 16 of them of the controls. While a ControlStates
// lives, being switched off or on is told only of the controls it was given; every other event
// passes as before, and the inner parts' states still read true when asked.
class ControlStates
{
public:
    explicit ControlStates(std::span<QWidget* const> controls) : m_controls(controls)
    {
        s_current = this;
        m_previous = QAccessible::installUpdateHandler(&pass);
    }
    ~ControlStates()
    {
        QAccessible::installUpdateHandler(m_previous);
        s_current = nullptr;
    }
    ControlStates(const ControlStates&) = delete;
    ControlStates& operator=(const ControlStates&) = delete;

private:
    // Qt calls it only while assistive technology is on.
    static void pass(QAccessibleEvent* event)
    {
        const ControlStates* const self = s_current;
        if (event->type() == QAccessible::StateChanged &&
            static_cast<QAccessibleStateChangeEvent*>(event)->changedStates().disabled &&
            std::find(self->m_controls.begin(), self->m_controls.end(), event->object()) ==
                self->m_controls.end())
            return;
        if (self->m_previous) {
            self->m_previous(event);
            return;
        }
        // On to the platform's bridge, as without a handler. Qt itself acts on a table's model
        // change before it hands the event on, and would again here; switching controls off or
        // on changes no model.
        QAccessible::installUpdateHandler(nullptr);
        QAccessible::updateAccessibility(event);
        QAccessible::installUpdateHandler(&pass);
    }

    static inline ControlStates* s_current = nullptr;
    std::span<QWidget* const> m_controls;
    QAccessible::UpdateHandler m_previous = nullptr;
};

// The count run's view of the window.
class FormCountHost : public klw::CountHost
{
public:
    FormCountHost(TForm1& form, PlayerRun& playerRun, klw::RunRecorder& recorder,
                  klw::ElapsedClock& clock)
        : m_form(form), m_playerRun(playerRun), m_recorder(recorder), m_clock(clock),
          m_focus(form.focusWidget())
    {
    }
    ~FormCountHost() override { showLatestText(); }

    void setLockedControlsEnabled(bool enabled) override
    {
        // The run is over: its last text, the total on success, is set, painted and told at
        // once.
        if (enabled) {
            showLatestText();
            m_form.Panel1->repaint();
            announce(m_form.Panel1->text(), true);
        }
        QWidget* const locked[] = {m_form.DriveComboBox1, m_form.DirectoryListBox1,
                                   m_form.FilterComboBox1, m_form.Button1};
        // Switching off the control with the focus would move it on to the next in tab order,
        // from "Zählen" to "Beenden", where a second Space or Enter during the run would end
        // the program. The file list stays on and can neither end nor start anything.
        if (!enabled && m_focus &&
            std::any_of(std::begin(locked), std::end(locked), [this](QWidget* control) {
                return control == m_focus || control->isAncestorOf(m_focus);
            }))
            m_form.FileListBox1->setFocus(Qt::OtherFocusReason);
        {
            const ControlStates told(locked);
            for (QWidget* control : locked)
                control->setEnabled(enabled);
        }
        // Back to where it was, before any error box.
        if (enabled && m_focus && m_focus->isEnabled())
            m_focus->setFocus(Qt::OtherFocusReason);
    }
    int fileCount() override { return m_form.FileListBox1->count(); }
    QByteArray fileListFolder() override { return m_form.FileListBox1->openingDirectory(); }
    QByteArray fileEntry(int index) override { return m_form.FileListBox1->item(index); }
    void handingOver(int index) override
    {
        m_playerRun.handingOver(index);
        m_firstPoll = true;
    }
    void fileDone(int index, double seconds, double cutMinutes, bool counted) override
    {
        m_recorder.fileDone(index, seconds, cutMinutes, counted);
    }
    // The panel takes the latest text at most once a frame, and the progress text is made only
    // then: a text per file would cost more than measuring a small file and show what no one
    // can see.
    void setProgress(int percent, double sumMinutes) override
    {
        m_percent = percent;
        m_sumMinutes = sumMinutes;
        m_latestIsProgress = true;
        m_waiting = true;
        if (frameIsDue())
            showLatestText();
    }
    void setStatusText(const QString& text) override
    {
        m_latest = text;
        m_latestIsProgress = false;
        m_waiting = true;
        if (frameIsDue())
            showLatestText();
    }
    // The loop is pumped on every poll that follows one without the answer, so that a window
    // waiting for a file is served as ever; the first poll after a hand-over only once kPumpMs
    // has passed on the run's clock since the last pump. From a warm cache most files are
    // answered at their first poll, over 20,000 a second, and a pass of the event loop with
    // nothing to do takes about 2.3 us of CPU time, 3% of what the count spends on a file.
    void processMessages() override
    {
        if (std::exchange(m_firstPoll, false) && m_pumped &&
            m_clock.elapsedMs() - *m_pumped < kPumpMs)
            return;
        if (m_waiting && frameIsDue())
            showLatestText();
        else
            announce(m_form.Panel1->text(), false);
        klw::TApplication::instance()->processMessages();
        m_pumped = m_clock.elapsedMs();
    }

private:
    static constexpr qint64 kPumpMs = 1;
    static constexpr qint64 kFrameMs = 16;
    // A screen reader that is told of every frame's text falls behind and reads texts long
    // gone (over 40 texts a second on a slow medium); twice a second it can keep up.
    static constexpr qint64 kAnnounceMs = 500;

    bool frameIsDue() const { return !m_shown.isValid() || m_shown.elapsed() >= kFrameMs; }

    void showLatestText()
    {
        if (!m_waiting)
            return;
        if (m_latestIsProgress)
            m_latest = klw::progressText(m_percent, m_sumMinutes);
        // Told before it is set: once the panel has an accessible name of its own, Qt's label
        // no longer tells assistive technology of each new text by itself.
        announce(m_latest, false);
        m_form.Panel1->setText(m_latest);
        m_waiting = false;
        m_shown.start();
    }

    // Gives the panel the text as its accessible name, which tells assistive technology of it:
    // a text it was told last is not told again, and another only once the last is kAnnounceMs
    // old, unless `now`.
    void announce(const QString& text, bool now)
    {
        if (text == m_form.Panel1->accessibleName())
            return;
        if (!now && m_announced.isValid() && m_announced.elapsed() < kAnnounceMs)
            return;
        m_form.Panel1->setAccessibleName(text);
        m_announced.start();
    }

    TForm1& m_form;
    PlayerRun& m_playerRun;
    klw::RunRecorder& m_recorder;
    klw::ElapsedClock& m_clock;
    QPointer<QWidget> m_focus;
    QElapsedTimer m_shown;
    QElapsedTimer m_announced;
    QString m_latest;
    // The latest is progressText(m_percent, m_sumMinutes), not yet made into m_latest.
    bool m_latestIsProgress = false;
    int m_percent = 0;
    double m_sumMinutes = 0;
    bool m_waiting = false;
    // On the run's clock, when the loop was pumped last; none before the first pump.
    std::optional<qint64> m_pumped;
    // The next poll is the first since a hand-over.
    bool m_firstPoll = false;
};

} // namespace

TForm1::TForm1(QWidget* parent) : QWidget(parent)
{
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                   Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                   Qt::WindowCloseButtonHint);
    setFont(klw::windowFont());
    setupUi(this);
    // The window's outer corner, frame included.
    move(230, 148);
    setWindowIcon(klw::windowIcon());

    const QString address = QString::fromLatin1(klw::kMakerWebAddress);
    Label1->setText(QString::fromUtf8(kInvitationStart) + address + QLatin1Char('\n') +
                    QString::fromUtf8(kInvitationEnd));
    Label2->setText(address);
    QFont underlined = font();
    underlined.setUnderline(true);
    Label2->setFont(underlined);
    Label2->adjustSize();
    // Over the address in Label1's first line, glyph for glyph, in the face really used.
    Label2->move(Label1->x() + Label1->contentsRect().left() +
                     QFontMetrics(font()).horizontalAdvance(QString::fromUtf8(kInvitationStart)),
                 Label1->y() + Label1->contentsRect().top());

    PopupMenu1 = new QMenu(this);
    // A menu is a window of its own and takes no font from the window by itself.
    PopupMenu1->setFont(font());
    PopupMenu1->addAction(mnuRefresh);
    FileListBox1->setPopupMenu(PopupMenu1);
    DirectoryListBox1->setFileList(FileListBox1);
    FilterComboBox1->setFileList(FileListBox1);
    FilterComboBox1->setFilter(QStringLiteral(
        "Alle Sounddateien|*.mid;*.wav;*.mp3|MIDI-Dateien (*.mid)|*.mid|"
        "Wave-Dateien (*.wav)|*.wav|MP3-Dateien (*.mp3)|*.mp3"));

    m_probe = MediaPlayer1;
    m_steadyClock = std::make_unique<klw::SteadyClock>();
    m_clock = m_steadyClock.get();

    connect(Label2, &TLabel::clicked, this, &TForm1::Label2Click);
    connect(Button1, &QPushButton::clicked, this, &TForm1::Button1Click);
    connect(Button2, &QPushButton::clicked, this, &TForm1::Button2Click);
    connect(DriveComboBox1, &TDriveComboBox::changed, this, &TForm1::DriveComboBox1Change);
    // The drive box always names the volume the folder list shows, also after the folder list
    // has crossed onto another volume by itself.
    connect(DirectoryListBox1, &TDirectoryListBox::directoryChanged, this,
            [this] { DriveComboBox1->showDrive(DirectoryListBox1->drive()); });
    connect(FileListBox1, &TFileListBox::dblClick, this, &TForm1::FileListBox1DblClick);
    connect(mnuRefresh, &QAction::triggered, this, &TForm1::mnuRefreshClick);
    connect(PopupMenu1, &QMenu::aboutToShow, this, &TForm1::PopupMenu1Popup);

    PanelMenu = new QMenu(this);
    PanelMenu->setFont(font());
    mnuCopyTotal = PanelMenu->addAction(QString::fromUtf8("Gesamtspielzeit kopieren"));
    Panel1->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(Panel1, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& pos) { PanelMenu->popup(Panel1->mapToGlobal(pos)); });
    connect(PanelMenu, &QMenu::aboutToShow, this, &TForm1::PanelMenuPopup);
    connect(mnuCopyTotal, &QAction::triggered, this, &TForm1::mnuCopyTotalClick);
    m_panelDescription = Panel1->accessibleDescription();
    Panel1->installEventFilter(this);
    setAcceptDrops(true);
    m_built = true;

    FormCreate();
}

TForm1::~TForm1() = default;

void TForm1::setLengthProbe(klw::LengthProbe* probe)
{
    m_probe = probe ? probe : MediaPlayer1;
}

void TForm1::setClock(klw::ElapsedClock* clock)
{
    m_clock = clock ? clock : m_steadyClock.get();
}

void TForm1::FormCreate()
{
    setWindowTitle(windowTitle() + QLatin1Char(' ') + QLatin1String(kVersion));
}

void TForm1::Label2Click()
{
    klw::runHandler([] {
        klw::shellOpen(QUrl::fromUserInput(QString::fromLatin1(klw::kMakerWebAddress)));
    });
}

void TForm1::Button1Click()
{
    klw::runHandler([this] {
        TWinMediaPlayer* player = m_probe == MediaPlayer1 ? MediaPlayer1 : nullptr;
        m_totalShown = false;
        Panel1->setToolTip(QString());
        FileListBox1->setAnswers({});
        klw::RunRecorder recorder(player, FileListBox1->count());
        double total;
        {
            PlayerRun playerRun(player, *FileListBox1);
            FormCountHost host(*this, playerRun, recorder, *m_clock);
            try {
                total = klw::runCount(host, *m_probe, *m_clock);
            } catch (...) {
                FileListBox1->setAnswers(recorder.answers());
                throw;
            }
        }
        FileListBox1->setAnswers(recorder.answers());
        Panel1->setToolTip(klw::runSummaryText(recorder.summary(total)));
        m_totalShown = true;
    });
}

void TForm1::Button2Click()
{
    close();
}

void TForm1::DriveComboBox1Change()
{
    klw::runHandler([this] {
        try {
            DirectoryListBox1->setDrive(DriveComboBox1->drive());
        } catch (const std::exception&) {
            // A drive that cannot be entered: back to the one the folder list still shows.
            DriveComboBox1->setDrive(DirectoryListBox1->drive());
        }
    });
}

void TForm1::FileListBox1DblClick()
{
    klw::runHandler([this] {
        const int index = FileListBox1->itemIndex();
        if (index < 0)
            return;
        klw::shellOpen(klw::urlFromLocalPath(
            klw::joinPath(FileListBox1->directory(), FileListBox1->item(index))));
    });
}

void TForm1::mnuRefreshClick()
{
    klw::runHandler([this] { FileListBox1->readFolder(); });
}

void TForm1::FormResize()
{
    // Both right edges stay 8 pixels inside the client area.
    FileListBox1->resize(width() - FileListBox1->x() - 8, FileListBox1->height());
    FilterComboBox1->resize(width() - FilterComboBox1->x() - 8, FilterComboBox1->height());
}

void TForm1::PopupMenu1Popup()
{
    mnuRefresh->setEnabled(Button1->isEnabled());
}

void TForm1::PanelMenuPopup()
{
    mnuCopyTotal->setEnabled(m_totalShown);
}

void TForm1::mnuCopyTotalClick()
{
    // The panel indents its text by a space, which is no part of the total.
    if (m_totalShown)
        QGuiApplication::clipboard()->setText(Panel1->text().trimmed());
}

void TForm1::goToDropped(const QByteArray& path)
{
    klw::runHandler([&] {
        try {
            DirectoryListBox1->setDirectory(path);
        } catch (const klw::EInOutError& error) {
            // A file: its folder.
            if (error.errorCode() != ENOTDIR)
                throw;
            const QByteArray file = klw::cleanPath(path, DirectoryListBox1->directory());
            const qsizetype slash = file.lastIndexOf('/');
            DirectoryListBox1->setDirectory(slash > 0 ? file.left(slash) : QByteArray("/"));
        }
    });
}

namespace {

// The first local path among the dropped URLs; empty when there is none.
QByteArray droppedPath(const QMimeData* mime)
{
    if (!mime || !mime->hasUrls())
        return {};
    for (const QUrl& url : mime->urls()) {
        QByteArray path = klw::localPathFromUrl(url);
        if (!path.isEmpty())
            return path;
    }
    return {};
}

} // namespace

void TForm1::dragEnterEvent(QDragEnterEvent* event)
{
    // A run keeps the folder it counts.
    if (Button1->isEnabled() && !droppedPath(event->mimeData()).isEmpty())
        event->acceptProposedAction();
    else
        event->ignore();
}

void TForm1::dragMoveEvent(QDragMoveEvent* event)
{
    if (Button1->isEnabled() && !droppedPath(event->mimeData()).isEmpty())
        event->acceptProposedAction();
    else
        event->ignore();
}

void TForm1::dropEvent(QDropEvent* event)
{
    const QByteArray path = droppedPath(event->mimeData());
    if (!Button1->isEnabled() || path.isEmpty()) {
        event->ignore();
        return;
    }
    event->acceptProposedAction();
    // The program the folder was dragged from waits until the drop has returned, so the folder
    // is gone to, and any error box shown, only after it; a run begun meanwhile keeps its folder.
    QMetaObject::invokeMethod(
        this,
        [this, path] {
            if (Button1->isEnabled())
                goToDropped(path);
        },
        Qt::QueuedConnection);
}

void TForm1::keyPressEvent(QKeyEvent* event)
{
    // Linux desktops offer Shift+F10 beside the Menu key. Qt turns only the Menu key into a
    // request for the focused control's menu; the same request goes through the window here.
    if (event->key() == Qt::Key_F10 && event->modifiers() == Qt::ShiftModifier && windowHandle()) {
        QContextMenuEvent request(QContextMenuEvent::Keyboard, QPoint(), QPoint());
        QCoreApplication::sendEvent(windowHandle(), &request);
        event->accept();
        return;
    }
    if (event->matches(QKeySequence::Copy) && m_totalShown) {
        mnuCopyTotalClick();
        event->accept();
        return;
    }
    QWidget::keyPressEvent(event);
}

bool TForm1::eventFilter(QObject* watched, QEvent* event)
{
    // The summary lives in the panel's tooltip, which a screen reader does not read; as its
    // description it is read without a mouse. With no summary the form's description stays.
    if (watched == Panel1 && event->type() == QEvent::ToolTipChange)
        Panel1->setAccessibleDescription(Panel1->toolTip().isEmpty() ? m_panelDescription
                                                                     : Panel1->toolTip());
    return QWidget::eventFilter(watched, event);
}

void TForm1::contextMenuEvent(QContextMenuEvent* event)
{
    if (event->reason() != QContextMenuEvent::Keyboard) {
        event->ignore();
        return;
    }
    PanelMenu->popup(Panel1->mapToGlobal(Panel1->rect().center()));
    event->accept();
}

void TForm1::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    if (m_built)
        klw::runHandler([this] { FormResize(); });
}

void TForm1::closeEvent(QCloseEvent* event)
{
    // Closing the main window ends the program, but only once the running handler is done;
    // until then the window stays and keeps working.
    event->ignore();
    if (klw::TApplication* app = klw::TApplication::instance())
        app->terminate();
}
