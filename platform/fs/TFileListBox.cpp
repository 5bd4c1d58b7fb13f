#include "TFileListBox.h"

#include "Application.h"
#include "Exceptions.h"
#include "FolderListing.h"
#include "FolderReader.h"
#include "StartReading.h"

#include <QAbstractListModel>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QFile>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QStyledItemDelegate>

#include <climits>

namespace {

// Holds the names as bytes and decodes only the rows a view or a screen reader asks for, so a
// folder of many thousand files costs one reset and no per-row objects.
class FileListModel : public QAbstractListModel
{
public:
    using QAbstractListModel::QAbstractListModel;

    int rowCount(const QModelIndex& parent) const override
    {
        return parent.isValid() ? 0 : int(m_names.size());
    }

    QVariant data(const QModelIndex& index, int role) const override
    {
        if (!index.isValid() || index.row() >= m_names.size())
            return {};
        if (role == Qt::DisplayRole)
            return QFile::decodeName(m_names[index.row()]);
        if ((role == Qt::ToolTipRole || role == Qt::AccessibleDescriptionRole) &&
            index.row() < m_answers.size() && m_answers[index.row()])
            return klw::fileAnswerText(*m_answers[index.row()]);
        return {};
    }

    const QList<QByteArray>& names() const { return m_names; }

    void setNames(QList<QByteArray> names)
    {
        beginResetModel();
        m_names = std::move(names);
        m_answers.clear();
        endResetModel();
    }

    void setAnswers(QList<std::optional<klw::FileAnswer>> answers)
    {
        m_answers = std::move(answers);
        if (!m_names.isEmpty())
            emit dataChanged(index(0), index(int(m_names.size()) - 1),
                             {Qt::ToolTipRole, Qt::AccessibleDescriptionRole});
    }

private:
    QList<QByteArray> m_names;
    // By row; the texts are made only for the rows asked for, a few out of many thousand.
    QList<std::optional<klw::FileAnswer>> m_answers;
};

// Rows as high as the window's 13-pixel line, or the font's line when that is taller.
class RowDelegate : public QStyledItemDelegate
{
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        QSize size = QStyledItemDelegate::sizeHint(option, index);
        size.setHeight(qMax(13, option.fontMetrics.height()));
        return size;
    }
};

const QString startMask = QStringLiteral("*.mid;*.wav;*.mp3");

} // namespace

struct TFileListBox::Private
{
    FileListModel* model = nullptr;
    QByteArray folder;
    klw::FolderRead read; // the last reading, for its handle on the folder
    QString mask = startMask;
    QMenu* menu = nullptr;
};

TFileListBox::TFileListBox(QWidget* parent) : QListView(parent), d(std::make_unique<Private>())
{
    d->model = new FileListModel(this);
    setModel(d->model);
    setItemDelegate(new RowDelegate(this));
    setUniformItemSizes(true);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setAccessibleName(QStringLiteral("Dateien"));
    if (klw::startReading() == klw::StartReading::WhenShown) {
        // The folder list reads the start folder for both lists and says what goes wrong.
        try {
            d->folder = klw::currentDirectory();
        } catch (const klw::EInOutError&) {
        }
        return;
    }
    klw::runHandler([this] {
        d->folder = klw::currentDirectory();
        readFolder();
    });
}

TFileListBox::~TFileListBox() = default;

QByteArray TFileListBox::directory() const
{
    return d->folder;
}

void TFileListBox::setDirectory(const QByteArray& directory)
{
    if (klw::cleanPath(directory, d->folder) == d->folder)
        return;
    takeFolder(klw::readFolderAway(directory, d->mask));
}

void TFileListBox::takeFolder(klw::FolderRead read)
{
    d->folder = read.folder;
    d->model->setNames(std::move(read.contents.files));
    d->read = std::move(read);
}

QByteArray TFileListBox::openingDirectory() const
{
    // A name is at most NAME_MAX bytes; past PATH_MAX the kernel refuses the whole path, but
    // takes the folder through the link /proc keeps for the handle.
    if (d->folder.size() + 1 + NAME_MAX < PATH_MAX || d->read.fd() < 0)
        return d->folder;
    return "/proc/self/fd/" + QByteArray::number(d->read.fd());
}

QString TFileListBox::mask() const
{
    return d->mask;
}

void TFileListBox::setMask(const QString& mask)
{
    if (mask == d->mask)
        return;
    d->mask = mask;
    readFolder();
}

void TFileListBox::readFolder()
{
    takeFolder(klw::readFolderAway(d->folder, d->mask));
}

int TFileListBox::count() const
{
    return int(d->model->names().size());
}

QByteArray TFileListBox::item(int index) const
{
    return d->model->names().value(index);
}

void TFileListBox::setAnswers(const QList<std::optional<klw::FileAnswer>>& answers)
{
    d->model->setAnswers(answers);
}

int TFileListBox::itemIndex() const
{
    const QModelIndexList selected = selectionModel()->selectedIndexes();
    return selected.isEmpty() ? -1 : selected.first().row();
}

void TFileListBox::setPopupMenu(QMenu* menu)
{
    d->menu = menu;
}

void TFileListBox::mouseDoubleClickEvent(QMouseEvent* event)
{
    QListView::mouseDoubleClickEvent(event);
    if (event->button() == Qt::LeftButton)
        emit dblClick();
}

QItemSelectionModel::SelectionFlags TFileListBox::selectionCommand(const QModelIndex& index,
                                                                   const QEvent* event) const
{
    // A selection lasts until the next reading: a click beside the entries or a Ctrl+click on
    // the selected one leaves it.
    if (!index.isValid() || selectionModel()->isSelected(index))
        return QItemSelectionModel::NoUpdate;
    return QListView::selectionCommand(index, event);
}

void TFileListBox::keyPressEvent(QKeyEvent* event)
{
    // Ctrl+C copies the selected entry's name; without one it goes on to the window. Qt would
    // copy the entry under the cursor, which is there before anything is selected.
    if (event->matches(QKeySequence::Copy)) {
        const int index = itemIndex();
        if (index < 0) {
            event->ignore();
            return;
        }
        QGuiApplication::clipboard()->setText(QFile::decodeName(item(index)));
        event->accept();
        return;
    }
    // Qt puts the cursor on the first entry without selecting it, so Down would skip it.
    if (event->key() == Qt::Key_Down && event->modifiers() == Qt::NoModifier &&
        !selectionModel()->hasSelection() && count() > 0) {
        setCurrentIndex(model()->index(0, 0));
        event->accept();
        return;
    }
    QListView::keyPressEvent(event);
}

void TFileListBox::contextMenuEvent(QContextMenuEvent* event)
{
    if (!d->menu) {
        QListView::contextMenuEvent(event);
        return;
    }
    d->menu->popup(event->globalPos());
    event->accept();
}
