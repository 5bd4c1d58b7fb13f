#pragma once

#include "RunReport.h"

#include <QByteArray>
#include <QList>
#include <QListView>
#include <QString>

#include <memory>
#include <optional>

class QMenu;

namespace klw {
class FolderRead;
}

// The file list: the regular files of one folder whose names match the mask, sorted without
// regard to case. Names are kept as the file system's bytes.
class TFileListBox : public QListView
{
    Q_OBJECT

public:
    explicit TFileListBox(QWidget* parent = nullptr);
    ~TFileListBox() override;

    // Absolute, "/" separated, no trailing "/" except for "/" itself.
    QByteArray directory() const;
    // Takes the folder and reads it when it differs from the present one (compared exactly:
    // folder names are case-sensitive), away from the window's thread (klw::readFolderAway).
    // Throws klw::EInOutError when the folder cannot be read; the folder, the entries and the
    // process's current directory then stay.
    void setDirectory(const QByteArray& directory);
    // Takes a folder read with this list's mask: its path, its files and its handle.
    void takeFolder(klw::FolderRead read);
    // The folder as a path that every entry's name can be appended to and opened: the folder
    // itself, or the link to its handle when its path is too long for the system to open.
    QByteArray openingDirectory() const;

    QString mask() const;
    // Patterns separated by ";". Reads the folder when the text differs (with regard to case);
    // the new mask stays even when that reading throws klw::EInOutError.
    void setMask(const QString& mask);

    // Reads the folder again with the present mask; throws klw::EInOutError.
    void readFolder();

    int count() const;
    QByteArray item(int index) const;
    // What a count run found for each entry, by index; its text (klw::fileAnswerText) is the
    // entry's tooltip and accessible description, made when asked for. An entry without an
    // answer has none. Every reading clears them.
    void setAnswers(const QList<std::optional<klw::FileAnswer>>& answers);
    // The selected entry, -1 when none; every reading leaves none selected. Ctrl+C copies its
    // name, and goes on to the window when there is none.
    int itemIndex() const;

    void setPopupMenu(QMenu* menu);

signals:
    // A double-click with the left button anywhere in the list, on an entry or not.
    void dblClick();

protected:
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    QItemSelectionModel::SelectionFlags selectionCommand(const QModelIndex& index,
                                                         const QEvent* event) const override;
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    struct Private;
    std::unique_ptr<Private> d;
};
