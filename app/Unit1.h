#pragma once

#include "ui_Unit1.h"

#include <QWidget>

class QMenu;

namespace klw {
class ElapsedClock;
class LengthProbe;
} // namespace klw

// The main window. Its controls come from Unit1.ui, in the order of creation; the handlers
// below are wired to them in the constructor.
class TForm1 : public QWidget, public Ui::TForm1
{
    Q_OBJECT

public:
    // Throws klw::EOleSysError when the media player cannot be created.
    explicit TForm1(QWidget* parent = nullptr);
    ~TForm1() override;

    QMenu* PopupMenu1 = nullptr;
    // The panel's context menu.
    QMenu* PanelMenu = nullptr;
    QAction* mnuCopyTotal = nullptr;

    // The count run measures with MediaPlayer1 and the steady clock unless told otherwise.
    void setLengthProbe(klw::LengthProbe* probe);
    void setClock(klw::ElapsedClock* clock);

public slots:
    void FormCreate();
    void Label2Click();
    void Button1Click();
    void Button2Click();
    void DriveComboBox1Change();
    void FileListBox1DblClick();
    void mnuRefreshClick();
    void FormResize();
    void PopupMenu1Popup();
    void PanelMenuPopup();
    // Puts the panel's total on the clipboard; only a finished run's total is copied.
    void mnuCopyTotalClick();

protected:
    void resizeEvent(QResizeEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    // Shift+F10 asks for the context menu as the Menu key does. Ctrl+C that no control takes
    // copies the total, as "Gesamtspielzeit kopieren" does.
    void keyPressEvent(QKeyEvent* event) override;
    // A context menu asked for from the keyboard by a control that has none of its own is the
    // panel's, which takes no focus and so could not be reached from the keyboard otherwise.
    void contextMenuEvent(QContextMenuEvent* event) override;
    // A folder dragged onto the window, or a file's folder, is gone to as a double-click in
    // the folder list would; not during a run.
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    // The panel's accessible description follows its tooltip.
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void goToDropped(const QByteArray& path);

    klw::LengthProbe* m_probe;
    klw::ElapsedClock* m_clock;
    std::unique_ptr<klw::ElapsedClock> m_steadyClock;
    bool m_built = false;
    bool m_totalShown = false; // the panel shows the total of a finished run
    QString m_panelDescription; // the form's, while the panel has no summary
};

namespace klw {

// The maker's web address: the caption of Label2 and what a click on it opens.
inline constexpr char kMakerWebAddress[] = "klangwaage.example";

// The face of every control: the classic dialog face where it is installed, otherwise
// Liberation Sans, at an 11-pixel character height.
QFont windowFont();

// The program's picture in every size the build renders.
QIcon windowIcon();

} // namespace klw
