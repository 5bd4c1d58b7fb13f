#include "TDirectoryListBox.h"

#include "Application.h"
#include "Exceptions.h"
#include "FilePath.h"
#include "FolderListing.h"
#include "FolderReader.h"
#include "Pictures.h"
#include "StartReading.h"
#include "TFileListBox.h"

#include <QAbstractListModel>
#include <QFile>
#include <QHash>
#include <QKeyEvent>
#include <QPointer>
#include <QStyledItemDelegate>
#include <cerrno>

namespace {

constexpr int levelRole = Qt::UserRole + 1;
constexpr int indentStep = 8;

struct FolderEntry
{
    QByteArray path;
    QByteArray name;
    klw::FolderPicture picture;
    int level;
};

class FolderModel : public QAbstractListModel
{
public:
    using QAbstractListModel::QAbstractListModel;

    int rowCount(const QModelIndex& parent) const override
    {
        return parent.isValid() ? 0 : int(m_entries.size());
    }

    QVariant data(const QModelIndex& index, int role) const override
    {
        if (!index.isValid() || index.row() >= m_entries.size())
            return {};
        const FolderEntry& entry = m_entries[index.row()];
        switch (role) {
        case Qt::DisplayRole:
            return QFile::decodeName(entry.name);
        case Qt::DecorationRole:
            return klw::folderPicture(entry.picture);
        case Qt::ToolTipRole:
            return QFile::decodeName(entry.path);
        case Qt::AccessibleDescriptionRole:
            // The pictures tell the entries apart on screen; a screen reader says it in words.
            switch (entry.picture) {
            case klw::FolderPicture::Open:
                return QStringLiteral("geöffneter Ordner");
            case klw::FolderPicture::Current:
                return QStringLiteral("aktueller Ordner");
            case klw::FolderPicture::Closed:
                return QStringLiteral("Unterordner");
            }
            return {};
        case levelRole:
            return entry.level;
        default:
            return {};
        }
    }

    const QList<FolderEntry>& entries() const { return m_entries; }

    void setEntries(QList<FolderEntry> entries)
    {
        beginResetModel();
        m_entries = std::move(entries);
        endResetModel();
    }

private:
    QList<FolderEntry> m_entries;
};

// Indents each entry by its depth below the drive's root, as a tree would, and keeps rows at
// least as high as the 16-pixel pictures.
class FolderDelegate : public QStyledItemDelegate
{
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override
    {
        QStyleOptionViewItem indented(option);
        indented.rect.setLeft(option.rect.left() + indentStep * index.data(levelRole).toInt());
        QStyledItemDelegate::paint(painter, indented, index);
    }

    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        QSize size = QStyledItemDelegate::sizeHint(option, index);
        size.setWidth(size.width() + indentStep * index.data(levelRole).toInt());
        size.setHeight(qMax(16, option.fontMetrics.height()));
        return size;
    }
};

// The root "/", the folders down to the folder and the folder itself, whatever volumes the
// chain crosses (one tree holds them all), then its subfolders; the row of the folder's own
// entry comes back in currentRow.
QList<FolderEntry> buildEntries(const QByteArray& folder, const QList<QByteArray>& subfolders,
                                int& currentRow)
{
    const QByteArray root("/");
    QList<FolderEntry> entries;
    const QByteArray below = folder.mid(1);
    const QList<QByteArray> chain = below.isEmpty() ? QList<QByteArray>() : below.split('/');
    entries.append(
        {root, root, chain.isEmpty() ? klw::FolderPicture::Current : klw::FolderPicture::Open, 0});
    QByteArray path = root;
    for (qsizetype i = 0; i < chain.size(); ++i) {
        path = klw::joinPath(path, chain[i]);
        entries.append(
            {path, chain[i],
             i + 1 == chain.size() ? klw::FolderPicture::Current : klw::FolderPicture::Open,
             int(i) + 1});
    }
    currentRow = int(entries.size()) - 1;
    const int subLevel = int(chain.size()) + 1;
    for (const QByteArray& name : subfolders)
        entries.append({klw::joinPath(folder, name), name, klw::FolderPicture::Closed, subLevel});
    return entries;
}

} // namespace

struct TDirectoryListBox::Private
{
    FolderModel* model = nullptr;
    QByteArray folder;
    QList<QByteArray> subfolders;
    QList<klw::Drive> drives;
    // The last folder shown on each drive in this run.
    QHash<QByteArray, QByteArray> driveFolders;
    QPointer<TFileListBox> fileList;
    bool startRead = false; // the start folder has been asked for since the list was shown
};

TDirectoryListBox::TDirectoryListBox(QWidget* parent)
    : QListView(parent), d(std::make_unique<Private>())
{
    d->model = new FolderModel(this);
    setModel(d->model);
    setItemDelegate(new FolderDelegate(this));
    setIconSize(QSize(16, 16));
    setSelectionMode(QAbstractItemView::SingleSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setAccessibleName(QStringLiteral("Ordner"));
    connect(this, &QAbstractItemView::doubleClicked, this,
            [this](const QModelIndex& index) { openEntry(index.row()); });
    d->drives = klw::systemDrives();
    // The file list reads the same folder at start and reports what goes wrong there, so a
    // folder that cannot be read only shows no subfolders here.
    try {
        d->folder = klw::currentDirectory();
        if (klw::startReading() == klw::StartReading::WhenMade)
            d->subfolders = klw::readFolderAway(d->folder, QString()).contents.subfolders;
    } catch (const klw::Exception&) {
    }
    if (!d->folder.isEmpty())
        showEntries();
}

void TDirectoryListBox::showEvent(QShowEvent* event)
{
    QListView::showEvent(event);
    if (d->startRead || klw::startReading() != klw::StartReading::WhenShown)
        return;
    d->startRead = true;
    // Once the window is on screen, so that a start folder that does not answer keeps no one
    // from seeing it, and the error box stands over it.
    QMetaObject::invokeMethod(
        this, [this] { klw::runHandler([this] { readStartFolder(); }); }, Qt::QueuedConnection);
}

void TDirectoryListBox::readStartFolder()
{
    // A start folder that is gone has no path: the system says why.
    const QByteArray folder = d->folder.isEmpty() ? klw::currentDirectory() : d->folder;
    klw::FolderRead read =
        klw::readFolderAway(folder, d->fileList ? d->fileList->mask() : QString());
    d->folder = read.folder;
    d->subfolders = std::move(read.contents.subfolders);
    if (d->fileList)
        d->fileList->takeFolder(std::move(read));
    showEntries();
}

TDirectoryListBox::~TDirectoryListBox() = default;

QByteArray TDirectoryListBox::directory() const
{
    return d->folder;
}

void TDirectoryListBox::setDirectory(const QByteArray& directory)
{
    if (directory.isEmpty() || klw::cleanPath(directory, d->folder) == d->folder)
        return;
    // One reading for both lists.
    klw::FolderRead read =
        klw::readFolderAway(directory, d->fileList ? d->fileList->mask() : QString());
    if (read.folder == d->folder)
        return;
    d->folder = read.folder;
    d->subfolders = std::move(read.contents.subfolders);
    if (d->fileList)
        d->fileList->takeFolder(std::move(read));
    showEntries();
    emit directoryChanged();
}

QByteArray TDirectoryListBox::drive() const
{
    return klw::driveOfPath(d->drives, d->folder);
}

void TDirectoryListBox::setDrive(const QByteArray& mountPoint)
{
    if (mountPoint.isEmpty() || mountPoint == drive())
        return;
    const QByteArray last = d->driveFolders.value(mountPoint, mountPoint);
    try {
        setDirectory(last);
    } catch (const klw::EInOutError& error) {
        // A volume that does not answer would not answer for its mount point either.
        if (last == mountPoint || error.errorCode() == ETIMEDOUT)
            throw;
        setDirectory(mountPoint);
    }
}

void TDirectoryListBox::setDrives(const QList<klw::Drive>& drives)
{
    d->drives = drives;
    if (!d->folder.isEmpty())
        d->driveFolders.insert(drive(), d->folder);
}

void TDirectoryListBox::setFileList(TFileListBox* fileList)
{
    d->fileList = fileList;
}

void TDirectoryListBox::keyPressEvent(QKeyEvent* event)
{
    // Qt copies the current entry's name for Ctrl+C but lets the key go on to the window, which
    // would copy its own text over it.
    if (event->matches(QKeySequence::Copy)) {
        if (!currentIndex().isValid()) {
            event->ignore();
            return;
        }
        QListView::keyPressEvent(event);
        event->accept();
        return;
    }
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        openEntry(currentIndex().row());
        event->accept();
        return;
    }
    QListView::keyPressEvent(event);
}

void TDirectoryListBox::showEntries()
{
    int currentRow = 0;
    d->model->setEntries(buildEntries(d->folder, d->subfolders, currentRow));
    const QModelIndex current = d->model->index(currentRow);
    selectionModel()->setCurrentIndex(current, QItemSelectionModel::ClearAndSelect);
    scrollTo(current);
    d->driveFolders.insert(drive(), d->folder);
}

void TDirectoryListBox::openEntry(int row)
{
    if (row < 0 || row >= d->model->entries().size())
        return;
    const FolderEntry entry = d->model->entries()[row];
    if (entry.picture == klw::FolderPicture::Current)
        return;
    klw::runHandler([&] { setDirectory(entry.path); });
}
