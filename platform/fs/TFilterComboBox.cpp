#include "TFilterComboBox.h"

#include "Application.h"
#include "TFileListBox.h"

TFilterComboBox::TFilterComboBox(QWidget* parent) : TCustomComboBox(parent)
{
    // Qt on Linux gives a screen reader a combo box's text as its name; the purpose goes with
    // the description.
    setAccessibleName(QStringLiteral("Dateityp"));
    setAccessibleDescription(QStringLiteral("Dateityp"));
    connect(this, &QComboBox::activated, this, [this](int index) {
        if (!m_fileList || index < 0 || index >= m_masks.size())
            return;
        // The box shows the picked type even when the folder cannot be read any more.
        const QString mask = m_masks[index];
        klw::runHandler([&] { m_fileList->setMask(mask); });
    });
}

void TFilterComboBox::setFilter(const QString& filter)
{
    m_filter = filter;
    clear();
    m_masks.clear();
    // Pairs of shown text and mask; a text without its mask is left out.
    const QStringList pieces = filter.split(u'|');
    for (qsizetype i = 0; i + 1 < pieces.size(); i += 2) {
        addItem(pieces[i]);
        m_masks.append(pieces[i + 1]);
    }
    setCurrentIndex(count() > 0 ? 0 : -1);
}

QString TFilterComboBox::mask() const
{
    const int index = currentIndex();
    return index < 0 ? QString() : m_masks.value(index);
}

void TFilterComboBox::setFileList(TFileListBox* fileList)
{
    m_fileList = fileList;
}
